// merovane-emulator: puts emulated devices on a running program's hid socket, one connection per
// interface, so the program sees them as if they had been plugged in. Each device has its
// bootloader (the mouse and the keyboard a second interface, the hub its bootloader reports), so
// a firmware update runs against it and the device comes back under a new connection; with
// --stuck a device comes up running only its bootloader, as after an interrupted update. Runs
// until SIGINT or SIGTERM, or until the program has closed every connection.
//
//   merovane-emulator --hid-socket PATH [--stuck px2201|px2202|px2203]... [px2201|px2202|px2203]...
//
// A device named after --stuck is connected too, stuck; without a plain model name all three devices
// are connected.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/emulated_bootloader.h"
#include "sim/emulated_models.h"
#include "sim/hid_socket_port.h"

using namespace merovane;

namespace {

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s --hid-socket PATH [--stuck px2201|px2202|px2203]... [px2201|px2202|px2203]...\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::vector<EmulatedModel> models, stuck, named;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--stuck" && i + 1 < argc) {
      auto m = ParseEmulatedModel(argv[++i]);
      if (!m) {
        std::fprintf(stderr, "%s: unknown device \"%s\" after --stuck\n", argv[0], argv[i]);
        return Usage(argv[0]);
      }
      stuck.push_back(*m);
      named.push_back(*m);
    } else if (arg == "--hid-socket" && i + 1 < argc) {
      path = argv[++i];
    } else if (arg.rfind("--hid-socket=", 0) == 0) {
      path = arg.substr(std::strlen("--hid-socket="));
    } else if (auto m = ParseEmulatedModel(arg)) {
      models.push_back(*m);
      named.push_back(*m);
    } else {
      std::fprintf(stderr, "%s: unknown argument \"%s\"\n", argv[0], arg.c_str());
      return Usage(argv[0]);
    }
  }
  if (path.empty()) return Usage(argv[0]);
  if (models.empty()) {
    models = {EmulatedModel::Px2202, EmulatedModel::Px2201, EmulatedModel::Px2203};
  } else {
    // Every device named, in the order named, each once: "--stuck px2201 px2202" is a stuck mouse
    // and a keyboard.
    models.clear();
    for (EmulatedModel m : named)
      if (std::find(models.begin(), models.end(), m) == models.end()) models.push_back(m);
  }

  // The signals are taken by sigtimedwait below; blocked before any peer thread exists, so every
  // thread inherits the mask and none is interrupted by them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Every device gets its own bus number, distinct from another emulator's too.
  const uint32_t busBase = (static_cast<uint32_t>(::getpid()) & 0xFFFFFFu) << 8;
  HidSocketPort port(path);
  std::vector<std::unique_ptr<EmulatedFirmwareDevice>> devices;
  for (size_t i = 0; i < models.size(); ++i) {
    devices.push_back(
        std::make_unique<EmulatedFirmwareDevice>(port, models[i], busBase | static_cast<uint32_t>(i + 1)));
    bool isStuck = false;
    for (EmulatedModel m : stuck) isStuck = isStuck || m == models[i];
    if (isStuck) devices.back()->StickInBootloader();
    devices.back()->Plug();
    if (port.Failed()) {
      std::fprintf(stderr, "%s: cannot connect to the hid socket \"%s\"\n", argv[0], path.c_str());
      return 1;
    }
    std::printf("%s connected (bus number 0x%X)%s\n", EmulatedModelName(models[i]), devices.back()->BusNumber(),
                isStuck ? ", stuck in its bootloader" : "");
  }
  std::fflush(stdout);

  for (;;) {
    timespec wait{0, 200 * 1000 * 1000};
    int sig = sigtimedwait(&signals, nullptr, &wait);
    if (sig == SIGINT || sig == SIGTERM) break;
    // A device restarting after an update is away for a moment; it counts as still there.
    if (port.Connected() == 0 && !port.Pending()) {
      std::printf("the program closed every connection\n");
      break;
    }
  }
  port.Stop();
  return 0;
}
