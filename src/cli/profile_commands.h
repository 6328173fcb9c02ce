// `profile show|select|set|reset|import|export` and `assign`.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/model_profiles.h"

namespace merovane::cli {

int RunProfileCommand(CliContext& ctx, const std::vector<std::string>& args);
int RunAssignCommand(CliContext& ctx, const std::vector<std::string>& args);

// Before a record changes: false (and the message printed) when the change could not be kept,
// that is the active profile of a device that is not connected (the device's own copy is read
// back into that profile when it connects).
bool CheckChangeable(CliContext& ctx, ModelProfiles& m, int profile);
// Keeps a changed record: written to the device as Apply does when it is the device's active
// profile, else saved to its file. Exit status.
int StoreProfile(CliContext& ctx, ModelProfiles& m, int profile, bool* applied);

extern const char kProfileUsage[];
extern const char kAssignUsage[];

}  // namespace merovane::cli
