// merovane-emulator: puts emulated devices on a running program's hid socket, one connection per
// device, so the program sees them as if they had been plugged in. Runs until SIGINT or SIGTERM,
// or until the program has closed every connection.
//
//   merovane-emulator --hid-socket PATH [px2201|px2202|px2203]...
//
// Without a model name all three devices are connected.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/emulated_models.h"
#include "sim/hid_socket_peer.h"

using namespace merovane;

namespace {

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s --hid-socket PATH [px2201|px2202|px2203]...\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::vector<EmulatedModel> models;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hid-socket" && i + 1 < argc) {
      path = argv[++i];
    } else if (arg.rfind("--hid-socket=", 0) == 0) {
      path = arg.substr(std::strlen("--hid-socket="));
    } else if (auto m = ParseEmulatedModel(arg)) {
      models.push_back(*m);
    } else {
      std::fprintf(stderr, "%s: unknown argument \"%s\"\n", argv[0], arg.c_str());
      return Usage(argv[0]);
    }
  }
  if (path.empty()) return Usage(argv[0]);
  if (models.empty())
    models = {EmulatedModel::Px2202, EmulatedModel::Px2201, EmulatedModel::Px2203};

  // The signals are taken by sigtimedwait below; blocked before any peer thread exists, so every
  // thread inherits the mask and none is interrupted by them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Every device gets its own bus number, distinct from another emulator's too.
  const uint32_t busBase = (static_cast<uint32_t>(::getpid()) & 0xFFFFFFu) << 8;
  std::vector<std::unique_ptr<CommandDevice>> devices;
  std::vector<std::unique_ptr<HidSocketPeer>> peers;
  for (size_t i = 0; i < models.size(); ++i) {
    devices.push_back(CreateEmulatedDevice(models[i], busBase | static_cast<uint32_t>(i + 1)));
    peers.push_back(std::make_unique<HidSocketPeer>(*devices.back()));
    if (!peers.back()->Start(path)) {
      std::fprintf(stderr, "%s: cannot connect to the hid socket \"%s\"\n", argv[0], path.c_str());
      return 1;
    }
    std::printf("%s connected (bus number 0x%X)\n", EmulatedModelName(models[i]), devices.back()->Identity().busNumber);
  }
  std::fflush(stdout);

  for (;;) {
    timespec wait{0, 200 * 1000 * 1000};
    int sig = sigtimedwait(&signals, nullptr, &wait);
    if (sig == SIGINT || sig == SIGTERM) break;
    bool any = false;
    for (auto& p : peers) any = any || p->Connected();
    if (!any) {
      std::printf("the program closed every connection\n");
      break;
    }
  }
  for (auto& p : peers) p->Stop();
  return 0;
}
