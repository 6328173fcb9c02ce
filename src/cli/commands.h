// The command words of merovane-cli and the dispatch to each command group.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace merovane::cli {

extern const char kUsage[];

// The command words the tool knows, in the order of its help.
std::vector<std::string> CommandWords();
// True when `word` is a command the tool knows.
bool IsCommand(const std::string& word);
// The device word a command acts on ("mouse" in `profile set mouse ...`), or empty.
std::string NamedDevice(const std::vector<std::string>& words);
// Runs one command (`words` starts with the command word); the exit status.
int RunCommand(CliContext& ctx, const std::vector<std::string>& words);

}  // namespace merovane::cli
