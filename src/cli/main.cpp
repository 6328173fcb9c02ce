// merovane-cli: the headless tool. Finds the devices as the tray program does (hidraw, the hid
// socket, or emulated devices) and acts on them without a window.
#include <cstdio>

#include "cli/commands.h"
#include "cli/session.h"
#include "merovane_version.h"

using namespace merovane::cli;

int main(int argc, char** argv) {
  GlobalOptions options;
  std::string error = ParseGlobalOptions(argc, argv, options);
  if (options.version) {
    std::printf("merovane-cli %s\n", merovane::kMerovaneVersion);
    return kExitOk;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "merovane-cli: %s\n\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  return RunSession(options);
}
