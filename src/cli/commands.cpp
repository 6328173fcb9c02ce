#include "cli/commands.h"

#include <exception>

#include "cli/device_list.h"
#include "cli/firmware_commands.h"
#include "cli/lightsync_commands.h"
#include "cli/macro_commands.h"
#include "cli/profile_commands.h"
#include "cli/serve_command.h"
#include "help/merovane-cli_help.h"

namespace merovane::cli {

// The text lives in resources/help/merovane-cli.txt, which also makes the manual page.
const char kUsage[] = MEROVANE_CLI_HELP_TEXT;

namespace {

int List(CliContext& ctx, const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError(ctx, "unexpected argument " + args[0], "list");
  std::string out = ctx.json ? FormatDeviceListJson(ctx.program.Devices()) : FormatDeviceListText(ctx.program.Devices());
  std::fputs(out.c_str(), ctx.out);
  return kExitOk;
}

struct CommandEntry {
  const char* word;
  int (*run)(CliContext&, const std::vector<std::string>&);
};

const CommandEntry kCommands[] = {
    {"list", List},
    {"profile", RunProfileCommand},
    {"assign", RunAssignCommand},
    {"macro", RunMacroCommand},
    {"lightsync", RunLightSyncCommand},
    {"firmware", RunFirmwareCommand},
    {"serve", RunServeCommand},
};

}  // namespace

std::vector<std::string> CommandWords() {
  std::vector<std::string> words;
  for (auto& c : kCommands) words.push_back(c.word);
  return words;
}

bool IsCommand(const std::string& word) {
  for (auto& c : kCommands)
    if (word == c.word) return true;
  return false;
}

std::string NamedDevice(const std::vector<std::string>& w) {
  if (w.size() >= 3 && w[0] == "profile") return w[2];
  if (w.size() >= 2 && w[0] == "assign") return w[1];
  if (w.size() >= 3 && w[0] == "firmware" && w[1] == "update")
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "--file") ++i;
      else if (!w[i].empty() && w[i][0] != '-') return w[i];
    }
  return "";
}

int RunCommand(CliContext& ctx, const std::vector<std::string>& words) {
  if (words.empty()) return UsageError(ctx, "no command given", "COMMAND [ARGUMENTS]");
  std::vector<std::string> args(words.begin() + 1, words.end());
  // Whatever a command meets (a name the system cannot take, memory running out), it ends that
  // command only: in the tray program a handed-over command runs inside the program that owns the
  // devices, and must never take it down.
  ctx.failedStoresBefore = ctx.program.Storage().FailedStores();
  ctx.saveFailureSaid = false;
  try {
    for (auto& c : kCommands)
      if (words[0] == c.word) {
        int rc = c.run(ctx, args);
        // A command that stored something the disk did not take has not done what it said.
        if (rc == kExitOk && SaveFailed(ctx)) rc = kExitFailed;
        return rc;
      }
  } catch (const std::exception& e) {
    return Fail(ctx, words[0] + " could not be completed: " + e.what());
  } catch (...) {
    return Fail(ctx, words[0] + " could not be completed");
  }
  return UsageError(ctx, "unknown command " + words[0], "COMMAND [ARGUMENTS]");
}

}  // namespace merovane::cli
