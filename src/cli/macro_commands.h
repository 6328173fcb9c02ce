// `macro list|show|import|export|delete|rename` over the macro library ("macro.yor", 100 at most).
#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace merovane::cli {

int RunMacroCommand(CliContext& ctx, const std::vector<std::string>& args);

}  // namespace merovane::cli
