// `merovane-cli serve`: the lighting server for machines without a desktop.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace merovane::cli {

// Serves lighting clients on the devices of this run until SIGINT or SIGTERM; the exit status.
int RunServeCommand(CliContext& ctx, const std::vector<std::string>& args);

}  // namespace merovane::cli
