// merovane-emulator: puts emulated devices on a running program's hid socket, one connection per
// interface, so the program sees them as if they had been plugged in. Each device has its
// bootloader (the mouse and the keyboard a second interface, the hub its bootloader reports), so
// a firmware update runs against it and the device comes back under a new connection; with
// --stuck a device comes up running only its bootloader, as after an interrupted update. Runs
// until SIGINT or SIGTERM, or until the program has closed every connection.
//
//   merovane-emulator --hid-socket PATH [--state DIR] [--stuck px2201|px2202|px2203]... [px2201|px2202|px2203]...
//
// A device named after --stuck is connected too, stuck; without a plain model name all three devices
// are connected.
//
// --state DIR: the devices start from the memory and flash kept in DIR ("PX-2201.memory",
// "PX-2201.flash", as `merovane-cli --simulate-state` keeps them), and after every report the
// program sends, the device's memory and flash are written back there (each file replaced whole,
// only when it changed) and the report with the device's answers is appended to "PX-2201.traffic"
// (the bootloader interface of a mouse or keyboard to "PX-2201.boot.traffic"), one line each:
//
//   TICK KIND[!] HEX      KIND: out (host to device), in (device to host), get, set (feature
//                         reports); "!" when the device refused it or a fault dropped it; HEX the
//                         report with its id in the first byte.
//
// So a test in another process watches what a person's clicks did to the device.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "sim/emulated_bootloader.h"
#include "sim/emulated_models.h"
#include "sim/emulated_state.h"
#include "sim/hid_socket_port.h"

using namespace merovane;

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --hid-socket PATH [--state DIR] [--stuck px2201|px2202|px2203]... "
               "[px2201|px2202|px2203]...\n",
               program);
  return 2;
}

// Keeps one interface's traffic, and the memory or flash it changes, in the state folder. Runs on
// the interface's own peer thread, the only one that touches it; the two interfaces of a device
// write different files.
class StateJournal {
 public:
  // `name`: the device's files; `logName`: this interface's traffic log.
  StateJournal(std::filesystem::path folder, std::string name, const std::string& logName, EmulatedDevice& device,
               CommandDevice* memoryOf, EmulatedBootCore* flashOf)
      : folder_(std::move(folder)), name_(std::move(name)), device_(device), memoryOf_(memoryOf), flashOf_(flashOf) {
    std::string file = (folder_ / (logName + ".traffic")).string();
    log_ = std::fopen(file.c_str(), "a");
    Write();
    device_.SetTransferObserver([this] { Write(); });
  }
  ~StateJournal() {
    device_.SetTransferObserver(nullptr);
    if (log_) std::fclose(log_);
  }
  StateJournal(const StateJournal&) = delete;
  StateJournal& operator=(const StateJournal&) = delete;

 private:
  void Write() {
    const auto& traffic = device_.Traffic();
    if (log_) {
      for (; logged_ < traffic.size(); ++logged_) {
        const TrafficEntry& e = traffic[logged_];
        static const char* kKinds[] = {"out", "in", "get", "set"};
        std::fprintf(log_, "%u %s%s ", e.tick, kKinds[static_cast<int>(e.kind)], e.ok ? "" : "!");
        for (uint8_t b : e.bytes) std::fprintf(log_, "%02x", b);
        std::fputc('\n', log_);
      }
      std::fflush(log_);
    }
    logged_ = traffic.size();
    if (memoryOf_) {
      std::vector<uint8_t> memory = EmulatedMemoryImage(*memoryOf_);
      if (memory != memory_ && WriteFileAtomic(folder_ / (name_ + ".memory"), memory)) memory_ = std::move(memory);
    }
    if (flashOf_) {
      std::vector<uint8_t> flash(flashOf_->Flash().begin(), flashOf_->Flash().end());
      if (flash != flash_ && WriteFileAtomic(folder_ / (name_ + ".flash"), flash)) flash_ = std::move(flash);
    }
  }

  std::filesystem::path folder_;
  std::string name_;
  EmulatedDevice& device_;
  CommandDevice* memoryOf_;
  EmulatedBootCore* flashOf_;
  FILE* log_ = nullptr;
  size_t logged_ = 0;
  std::vector<uint8_t> memory_, flash_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::filesystem::path stateDir;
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
    } else if (arg == "--state" && i + 1 < argc) {
      stateDir = argv[++i];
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
  std::vector<std::unique_ptr<StateJournal>> journals;
  if (!stateDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(stateDir, ec);
  }
  for (size_t i = 0; i < models.size(); ++i) {
    devices.push_back(
        std::make_unique<EmulatedFirmwareDevice>(port, models[i], busBase | static_cast<uint32_t>(i + 1)));
    EmulatedFirmwareDevice& device = *devices.back();
    bool isStuck = false;
    for (EmulatedModel m : stuck) isStuck = isStuck || m == models[i];
    if (isStuck) device.StickInBootloader();
    if (!stateDir.empty()) {
      std::string name = EmulatedModelName(models[i]);
      LoadEmulatedState(stateDir, name, device.Config(), &device.Core());
      // The hub's one interface also runs its bootloader, so it keeps the flash itself.
      journals.push_back(std::make_unique<StateJournal>(stateDir, name, name, device.Config(), &device.Config(),
                                                        device.BootInterface() ? nullptr : &device.Core()));
      if (EmulatedDevice* boot = device.BootInterface())
        journals.push_back(std::make_unique<StateJournal>(stateDir, name, name + ".boot", *boot, nullptr, &device.Core()));
    }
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
  journals.clear();
  return 0;
}
