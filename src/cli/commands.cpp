/*
 * Holds the help text, the table that maps each command word to its handler, and RunCommand, which
 * every command goes through. RunCommand resets the context's save tracking, finds the first word
 * in the table and hands the remaining words to that handler. A handler that reports success is
 * then checked with SaveFailed. An exception from a handler becomes a failure message for that
 * command only. IsCommand and NamedDevice read the same words without running anything.
 */
#include "cli/commands.h"

#include <exception>

#include "cli/device_list.h"
#include "cli/firmware_commands.h"
#include "cli/lightsync_commands.h"
#include "cli/macro_commands.h"
#include "cli/profile_commands.h"
#include "cli/serve_command.h"

namespace merovane::cli {

// Printed as it stands. The exit statuses it lists are kExitOk, kExitFailed and kExitUsage from
// the context header.
const char kUsage[] =
    "usage: merovane-cli [options] COMMAND [ARGUMENTS]\n"
    "\n"
    "Devices: a model word (mouse, keyboard, hub), a product code (PX-2201) or a catalogue index\n"
    "(0 keyboard, 1 mouse, 2 hub). Profiles are numbered 0..4; without one, the active profile.\n"
    "\n"
    "commands:\n"
    "  list                                 the devices: connection, firmware, readiness\n"
    "  profile show DEVICE [PROFILE]        every setting of a profile by name\n"
    "  profile select DEVICE PROFILE        make a profile active on the device\n"
    "  profile set DEVICE [PROFILE] NAME=VALUE...\n"
    "                                       change settings (checked as the pages check them),\n"
    "                                       save, and write to the device when it holds the profile\n"
    "  profile reset DEVICE [PROFILE]       back to the defaults\n"
    "  profile import DEVICE [PROFILE] FILE read a profile file into a profile\n"
    "  profile export DEVICE [PROFILE] FILE write a profile to a file\n"
    "  assign DEVICE [PROFILE] button|key N FUNCTION [ARGUMENTS]\n"
    "                                       store a function: a function menu item (Copy,\n"
    "                                       MouseBtnLeft, DpiInc, KeyDisabled, ...) or launch PATH,\n"
    "                                       text TEXT, hotkey ctrl+shift+KEY, fire BUTTON SPEED\n"
    "                                       SHOTS, key-fire KEY SPEED COUNT, macro NAME\n"
    "  macro list                           the macro library (100 macros at most)\n"
    "  macro show MACRO                     a macro's events (MACRO: its name or number)\n"
    "  macro import FILE                    read a .macro file into the library\n"
    "  macro export MACRO FILE              write a macro to a .macro file\n"
    "  macro delete MACRO                   remove a macro from the library\n"
    "  macro rename MACRO NEWNAME           rename a macro (15 characters at most)\n"
    "  lightsync show                       the Light Sync settings\n"
    "  lightsync set NAME=VALUE...          change them (effect, colour-mode, brightness, speed,\n"
    "                                       devices, colour, palette.N), save and apply\n"
    "  lightsync apply                      show the saved Light Sync on the devices again\n"
    "  firmware check                       versions, built-in images, updates offered\n"
    "  firmware update DEVICE [--file HEX] [--yes] [--allow-older]\n"
    "                                       update from the built-in image or a HEX file (also\n"
    "                                       repairs a device whose firmware is unsupported and\n"
    "                                       recovers one that runs only its bootloader); an image\n"
    "                                       older than the running firmware needs --allow-older\n"
    "  serve                                a lighting server for OpenRGB SDK clients, on\n"
    "                                       127.0.0.1 port 6742 unless config_main.ini says\n"
    "                                       otherwise, until Ctrl+C or SIGTERM\n"
    "\n"
    "options:\n"
    "  --json               print the answer as JSON\n"
    "  --simulate           emulated PX-2202, PX-2201 and PX-2203 plugged in at start\n"
    "  --simulate-state DIR keep the emulated devices' memory in DIR from run to run\n"
    "  --simulate-stuck DEVICES\n"
    "                       those emulated devices (mouse,keyboard,hub) come up stuck in their\n"
    "                       bootloader, as after an interrupted update\n"
    "  --hid-socket PATH    take devices from other processes through a socket at PATH\n"
    "  --wait MS            wait this long for devices to connect before acting\n"
    "  --config-dir DIR     keep the settings in DIR\n"
    "  --sdk-server[=PORT]  serve: listen on PORT (0: any free port; the port is printed)\n"
    "  --lock-wait MS       wait this long for another run using the same settings (default 30000)\n"
    "  --help               this text\n"
    "\n"
    "While the tray program merovane runs, it runs the command on its own devices and settings\n"
    "(not with --simulate or --hid-socket, whose devices are the tool's own).\n"
    "\n"
    "exit status: 0 done, 1 the operation failed (the reason on stderr), 2 usage error\n";

namespace {

// The answer is written with fputs straight to ctx.out, not through Emit, so the JSON form gets no
// warnings and the stream is not flushed here.
int List(CliContext& ctx, const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError(ctx, "unexpected argument " + args[0], "list");
  std::string out = ctx.json ? FormatDeviceListJson(ctx.program.Devices()) : FormatDeviceListText(ctx.program.Devices());
  std::fputs(out.c_str(), ctx.out);
  return kExitOk;
}

// One command word, and the handler that receives the words after it.
struct CommandEntry {
  const char* word;
  int (*run)(CliContext&, const std::vector<std::string>&);
};

// IsCommand and RunCommand search this table in order. Each word appears once, so at most one
// entry matches.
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

bool IsCommand(const std::string& word) {
  for (auto& c : kCommands)
    if (word == c.word) return true;
  return false;
}

// Finds the device word by its position. `profile set mouse 2` gives w[2], "mouse"; `assign mouse
// 0 button ...` gives w[1]. For `firmware update`, options and the word after --file are skipped,
// so `firmware update --file x.hex mouse` gives "mouse". Every other command, and a profile
// command shorter than three words, gives empty.
std::string NamedDevice(const std::vector<std::string>& w) {
  if (w.size() >= 3 && w[0] == "profile") return w[2];
  if (w.size() >= 2 && w[0] == "assign") return w[1];
  if (w.size() >= 3 && w[0] == "firmware" && w[1] == "update")
    for (size_t i = 2; i < w.size(); ++i) {
      // Stepping the index skips the file name, so it is not taken for the device.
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
    // e.what() reaches the terminal only through Fail, which escapes it with Printable.
    return Fail(ctx, words[0] + " could not be completed: " + e.what());
  } catch (...) {
    return Fail(ctx, words[0] + " could not be completed");
  }
  // Reached only when no table entry matched. This line is outside the try block and uses the
  // generic usage line.
  return UsageError(ctx, "unknown command " + words[0], "COMMAND [ARGUMENTS]");
}

}  // namespace merovane::cli
