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

#include "sim/command_device.h"
#include "sim/hid_socket_peer.h"

using namespace merovane;

namespace {

struct Model {
  const char* name;  // as the user types it
  uint16_t productId;
  uint16_t version;
  uint8_t reportId;
  const char16_t* productName;
  bool hub;  // the hub declares its lighting feature reports too
};

constexpr Model kModels[] = {
    {"px2201", 0xB0A1, 0x0118, 9, u"PX-2201", false},
    {"px2202", 0xB012, 0x0095, 9, u"PX-2202", false},
    {"px2203", 0xB0A5, 0x0021, 4, u"PX-2203", true},
};

// "px2201", "PX-2201" and "px-2201" all name the mouse.
const Model* FindModel(const std::string& arg) {
  std::string key;
  for (char c : arg)
    if (c != '-') key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const auto& m : kModels)
    if (key == m.name) return &m;
  return nullptr;
}

std::unique_ptr<CommandDevice> MakeDevice(const Model& model, uint32_t busNumber) {
  std::vector<std::pair<uint8_t, uint16_t>> features = {{CommandDevice::kClockReportId, 4}};
  if (model.hub) features.insert(features.end(), {{5, 134}, {6, 7}});
  EmulatedIdentity id;
  id.vendorId = 0x14A5;
  id.productId = model.productId;
  id.version = model.version;
  id.productName = model.productName;
  id.busNumber = busNumber;
  id.reportDescriptor = VendorReportDescriptor(model.reportId, features);
  return std::make_unique<CommandDevice>(std::move(id), model.reportId);
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s --hid-socket PATH [px2201|px2202|px2203]...\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::vector<const Model*> models;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hid-socket" && i + 1 < argc) {
      path = argv[++i];
    } else if (arg.rfind("--hid-socket=", 0) == 0) {
      path = arg.substr(std::strlen("--hid-socket="));
    } else if (const Model* m = FindModel(arg)) {
      models.push_back(m);
    } else {
      std::fprintf(stderr, "%s: unknown argument \"%s\"\n", argv[0], arg.c_str());
      return Usage(argv[0]);
    }
  }
  if (path.empty()) return Usage(argv[0]);
  if (models.empty())
    for (const auto& m : kModels) models.push_back(&m);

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
    devices.push_back(MakeDevice(*models[i], busBase | static_cast<uint32_t>(i + 1)));
    peers.push_back(std::make_unique<HidSocketPeer>(*devices.back()));
    if (!peers.back()->Start(path)) {
      std::fprintf(stderr, "%s: cannot connect to the hid socket \"%s\"\n", argv[0], path.c_str());
      return 1;
    }
    std::printf("%s connected (bus number 0x%X)\n", models[i]->name, devices.back()->Identity().busNumber);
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
