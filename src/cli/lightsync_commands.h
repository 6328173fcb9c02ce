// `lightsync show|set|apply`: the Light Sync record ("lightSyncData.bin") and the devices that
// take part in it.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace merovane::cli {

int RunLightSyncCommand(CliContext& ctx, const std::vector<std::string>& args);

}  // namespace merovane::cli
