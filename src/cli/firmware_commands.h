// `firmware check` and `firmware update DEVICE [--file HEX] [--yes]`.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace merovane::cli {

int RunFirmwareCommand(CliContext& ctx, const std::vector<std::string>& args);

}  // namespace merovane::cli
