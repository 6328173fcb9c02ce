// One run of merovane-cli: the options before and around the command, the configuration folder's
// lock, the program with its devices (hidraw, the hid socket or emulated ones), the command, and
// the emulated devices' memory kept for the next run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace merovane::cli {

struct GlobalOptions {
  bool help = false;
  bool version = false;  // --version: print the version and end
  bool json = false;
  bool simulate = false;
  std::string simulateState;
  // Emulated devices that come up stuck in their bootloader (model words).
  std::vector<std::string> simulateStuck;
  std::string hidSocket;
  int waitMs = -1;
  std::string configDir;
  uint32_t lockWaitMs = 30000;
  // --sdk-server[=PORT]: the lighting server's port for `serve` (-1 not given, 0 any free port;
  // given without a port: the settings' port, kept as -2).
  int sdkServerPort = -1;
  std::vector<std::string> words;  // the command and its arguments, in order
};

// Takes the global options wherever they stand; every other word goes to `words`. Returns the
// usage error message, empty when the line is good.
std::string ParseGlobalOptions(int argc, char** argv, GlobalOptions& options);

// Lets the devices arrive and the models read them: done as soon as every model is ready, or the
// device the command names is, else after `waitMs`.
void WaitForDevices(Program& program, const CliContext::RunUntil& runUntil, const std::vector<std::string>& words,
                    uint32_t waitMs);

// The whole run: handed to the running tray program when there is one, else run here with the
// configuration folder's lock held throughout. The exit status.
int RunSession(const GlobalOptions& options);

}  // namespace merovane::cli
