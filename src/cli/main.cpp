// merovane-cli: the headless tool. Finds the devices as the tray program does (hidraw, the hid
// socket, or emulated devices) and acts on them without a window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/folders.h"
#include "app/program.h"
#include "cli/device_list.h"
#include "platform/linux/linux_hid_backend.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_models.h"
#include "sim/hid_socket_server.h"

namespace fs = std::filesystem;
using namespace merovane;

namespace {

const char kUsage[] =
    "usage: merovane-cli [options] list [--json]\n"
    "\n"
    "  list                 the devices: catalogue index, name, connection, firmware, readiness\n"
    "options:\n"
    "  --json               print the list as JSON\n"
    "  --simulate           emulated PX-2202, PX-2201 and PX-2203 plugged in at start\n"
    "  --hid-socket PATH    take devices from other processes through a socket at PATH\n"
    "  --wait MS            wait this long for devices to connect before acting\n"
    "  --config-dir DIR     keep the settings in DIR\n"
    "  --help               this text\n";

struct Options {
  bool json = false;
  bool simulate = false;
  std::string hidSocket;
  int waitMs = -1;
  std::string configDir;
  std::string command;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "merovane-cli: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

fs::path ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--json") {
      opt.json = true;
    } else if (a == "--simulate") {
      opt.simulate = true;
    } else if (a == "--hid-socket") {
      const char* v = value("--hid-socket");
      if (!v || !*v) return UsageError("--hid-socket needs a path");
      opt.hidSocket = v;
    } else if (a == "--wait") {
      const char* v = value("--wait");
      char* end = nullptr;
      long ms = v ? std::strtol(v, &end, 10) : -1;
      if (!v || !*v || *end || ms < 0 || ms > 600000) return UsageError("--wait needs milliseconds (0..600000)");
      opt.waitMs = static_cast<int>(ms);
    } else if (a == "--config-dir") {
      const char* v = value("--config-dir");
      if (!v || !*v) return UsageError("--config-dir needs a folder");
      opt.configDir = v;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else if (opt.command.empty()) {
      opt.command = a;
    } else {
      return UsageError("unexpected argument " + a);
    }
  }
  if (opt.command.empty()) return UsageError("no command given");
  if (opt.command != "list") return UsageError("unknown command " + opt.command);

  std::optional<fs::path> configOption;
  if (!opt.configDir.empty()) configOption = fs::path(opt.configDir);
  Folders folders = Folders::Resolve(FolderSources::FromEnvironment(ExecutableFolder(), configOption));
  fs::path configDir = folders.ConfigFolder();

  SteadyRuntime runtime;
  ProgramOptions po;
  po.configDir = configDir;
  po.hideAtStart = true;
  Program program(runtime, po);
  // Settings that cannot be kept are said once; the tool goes on with them in memory.
  program.Storage().OnProblem = [](const StorageProblem& problem) {
    std::fprintf(stderr, "merovane-cli: %s\n", problem.message.c_str());
  };

  // The devices outlive the bus that carries them.
  std::vector<std::unique_ptr<CommandDevice>> emulated;
  std::unique_ptr<EmulatedBus> bus;
  std::unique_ptr<HidSocketServer> socketServer;
  std::unique_ptr<LinuxHidBackend> linuxHid;
  if (opt.simulate) {
    bus = std::make_unique<EmulatedBus>(program.Hid());
    uint32_t busNumber = 0x00010001;
    for (EmulatedModel m : {EmulatedModel::Px2202, EmulatedModel::Px2201, EmulatedModel::Px2203}) {
      emulated.push_back(CreateEmulatedDevice(m, busNumber++));
      bus->Plug(*emulated.back());
    }
  }
  if (!opt.hidSocket.empty()) {
    socketServer = std::make_unique<HidSocketServer>(program.Hid());
    if (!socketServer->Start(opt.hidSocket)) {
      std::fprintf(stderr, "merovane-cli: cannot listen on the hid socket %s: %s\n", opt.hidSocket.c_str(),
                   socketServer->Error().c_str());
      return 1;
    }
  }
  if (!opt.simulate && opt.hidSocket.empty()) {
    linuxHid = std::make_unique<LinuxHidBackend>(program.Hid());
    if (!linuxHid->Start()) std::fprintf(stderr, "merovane-cli: HID devices cannot be watched here\n");
  }

  if (!program.Start()) {
    std::fprintf(stderr, "merovane-cli: CreateClassDevice...Fail!!\n");
    return 1;
  }

  // Let the devices arrive and the models read them. Emulated devices are done as soon as every
  // model is ready; otherwise wait as long as asked (a moment by default).
  Catalogue& catalogue = program.Devices();
  auto allReady = [&] {
    for (int i = 0; i < catalogue.DeviceCount; ++i)
      if (!catalogue.Model(i)->IsAvailable(true)) return false;
    return true;
  };
  int waitMs = opt.waitMs >= 0 ? opt.waitMs : (opt.hidSocket.empty() ? 300 : 1000);
  if (opt.simulate && opt.waitMs < 0) {
    runtime.RunUntil(allReady, 5000);
  } else {
    runtime.RunUntil([] { return false; }, static_cast<uint32_t>(waitMs));
  }

  std::string out = opt.json ? FormatDeviceListJson(catalogue) : FormatDeviceListText(catalogue);
  std::fputs(out.c_str(), stdout);

  program.Stop();
  if (socketServer) socketServer->Stop();
  if (linuxHid) linuxHid->Stop();
  return 0;
}
