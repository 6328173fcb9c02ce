#include "cli/session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "app/folders.h"
#include "app/program.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/device_words.h"
#include "cli/folder_lock.h"
#include "cli/handoff.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/linux_hid_backend.h"
#include "sim/emulated_bootloader.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_models.h"
#include "sim/emulated_state.h"
#include "sim/hid_socket_server.h"

namespace fs = std::filesystem;

namespace merovane::cli {

namespace {

fs::path ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

bool TakeMs(const char* v, long max, long* out) {
  long ms = 0;
  if (!v || !ParseInt(v, &ms) || ms < 0 || ms > max) return false;
  *out = ms;
  return true;
}

// The emulated devices of --simulate, each with its bootloader: the mouse and the keyboard with
// their kind-1 bootloader interface, the hub with its kind-3 bootloader reports. Those named by
// --simulate-stuck come up running only their bootloader.
struct EmulatedSet {
  std::unique_ptr<EmulatedBus> bus;
  std::unique_ptr<EmulatedFirmwareDevice> devices[3];  // keyboard, mouse, hub

  static constexpr const char* kNames[3] = {"PX-2202", "PX-2201", "PX-2203"};

  void Create(HidController& hid, const std::string& stateDir, const std::vector<EmulatedModel>& stuck) {
    bus = std::make_unique<EmulatedBus>(hid);
    const EmulatedModel models[3] = {EmulatedModel::Px2202, EmulatedModel::Px2201, EmulatedModel::Px2203};
    for (int i = 0; i < 3; ++i) {
      devices[i] = std::make_unique<EmulatedFirmwareDevice>(*bus, models[i], 0x00010001u + static_cast<uint32_t>(i));
      if (!stateDir.empty()) LoadEmulatedState(stateDir, kNames[i], devices[i]->Config(), &devices[i]->Core());
      for (EmulatedModel m : stuck)
        if (m == models[i]) devices[i]->StickInBootloader();
    }
    for (auto& d : devices) d->Plug();
  }
  bool Save(const std::string& stateDir) {
    bool ok = true;
    for (int i = 0; i < 3; ++i)
      ok = SaveEmulatedState(stateDir, kNames[i], devices[i]->Config(), &devices[i]->Core()) && ok;
    return ok;
  }
};

bool AskOnTerminal(const std::string& question) {
  if (!::isatty(STDIN_FILENO)) return false;
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

std::string ParseGlobalOptions(int argc, char** argv, GlobalOptions& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    long ms = 0;
    if (a == "--help" || a == "-h") {
      opt.help = true;
    } else if (a == "--version") {
      opt.version = true;
    } else if (a == "--json") {
      opt.json = true;
    } else if (a == "--simulate") {
      opt.simulate = true;
    } else if (a == "--simulate-state") {
      if (!next || !*next) return "--simulate-state needs a folder";
      opt.simulateState = argv[++i];
      opt.simulate = true;
    } else if (a == "--simulate-stuck") {
      if (!next || !*next) return "--simulate-stuck needs devices (mouse, keyboard, hub)";
      std::string list = argv[++i];
      for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseEmulatedModel(word)) return "--simulate-stuck: unknown device " + word + " (mouse, keyboard, hub)";
        opt.simulateStuck.push_back(word);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      opt.simulate = true;
    } else if (a == "--hid-socket") {
      if (!next || !*next) return "--hid-socket needs a path";
      opt.hidSocket = argv[++i];
    } else if (a == "--wait") {
      if (!TakeMs(next, 600000, &ms)) return "--wait needs milliseconds (0..600000)";
      opt.waitMs = static_cast<int>(ms);
      ++i;
    } else if (a == "--lock-wait") {
      if (!TakeMs(next, 3600000, &ms)) return "--lock-wait needs milliseconds (0..3600000)";
      opt.lockWaitMs = static_cast<uint32_t>(ms);
      ++i;
    } else if (a == "--config-dir") {
      if (!next || !*next) return "--config-dir needs a folder";
      opt.configDir = argv[++i];
    } else if (a == "--sdk-server") {
      opt.sdkServerPort = -2;
    } else if (a.rfind("--sdk-server=", 0) == 0) {
      long port = -1;
      if (!ParseInt(a.substr(13), &port) || port < 0 || port > 65535) return "--sdk-server=PORT needs a port (0..65535)";
      opt.sdkServerPort = static_cast<int>(port);
    } else {
      opt.words.push_back(a);
    }
  }
  if (opt.help || opt.version) return "";
  if (opt.words.empty()) return "no command given";
  const std::string& first = opt.words[0];
  if (first.size() > 1 && first[0] == '-') return "unknown option " + first;
  if (!IsCommand(first)) return "unknown command " + first;
  return "";
}

void WaitForDevices(Program& program, const CliContext::RunUntil& runUntil, const std::vector<std::string>& words,
                    uint32_t waitMs) {
  Catalogue& catalogue = program.Devices();
  TClassDevice* named = nullptr;
  if (std::string word = NamedDevice(words); !word.empty()) named = FindDevice(catalogue, word, nullptr);
  // A device that runs only its bootloader will not get ready; it has arrived all the same once
  // its bootloader has stayed alone a moment (a device's two interfaces arrive one by one, the
  // bootloader's may come first).
  constexpr uint32_t kBootloaderAloneMs = 1000;
  std::map<const TClassDevice*, uint32_t> aloneSince;
  Runtime& rt = program.runtime();
  auto settled = [&](TClassDevice& m) {
    if (m.IsAvailable(true)) return true;
    if (!program.FirmwareUpdate().InBootloader(m)) {
      aloneSince.erase(&m);
      return false;
    }
    auto [it, fresh] = aloneSince.emplace(&m, rt.Tick());
    return !fresh && static_cast<uint32_t>(rt.Tick() - it->second) >= kBootloaderAloneMs;
  };
  auto allReady = [&] {
    if (named && settled(*named)) return true;
    for (int i = 0; i < catalogue.DeviceCount; ++i)
      if (!settled(*catalogue.Model(i))) return false;
    return true;
  };
  runUntil(allReady, waitMs);
}

namespace {

// While the tray program runs it owns the devices: the command goes to it (the one of this
// desktop, else one of this user's other desktops). Nothing when no instance of this user
// listens; else the exit status of the handed-off run.
std::optional<int> TryHandOff(const GlobalOptions& opt, const fs::path& configDir, bool folderAsked) {
  auto place = InstancePlaceFromEnvironment();
  if (!place) return std::nullopt;
  HandOffRequest request;
  request.json = opt.json;
  request.terminal = ::isatty(STDOUT_FILENO) != 0;
  request.waitMs = opt.waitMs;
  std::error_code ec;
  request.workDir = fs::current_path(ec).string();
  if (ec) request.workDir = "/";
  // A folder the tool was told to use must be the instance's; without one, the instance's is meant.
  if (folderAsked) request.configDir = fs::absolute(configDir, ec).string();
  request.words = opt.words;
  // The instance may first wait for a run of the tool that holds the folder, then for commands
  // handed to it before this one.
  request.patienceMs = static_cast<int32_t>(std::min<uint64_t>(opt.lockWaitMs + 60000ull, 3600000ull));
  HandOffAnswer answer = HandOffToInstance(place->SocketPath(), request, stdout, stderr);
  if (answer.outcome == HandOffAnswer::Outcome::kNoInstance) {
    // None on this desktop (a shell over SSH has another display or none): the devices still
    // belong to this user's tray program on any other desktop of the machine.
    std::error_code ec;
    std::vector<fs::path> others;
    for (const auto& e : fs::directory_iterator(place->folder, ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind("instance-", 0) == 0 && e.path().extension() == ".sock" && e.path() != place->SocketPath())
        others.push_back(e.path());
    }
    std::sort(others.begin(), others.end());
    for (const fs::path& socket : others) {
      answer = HandOffToInstance(socket, request, stdout, stderr);
      if (answer.outcome != HandOffAnswer::Outcome::kNoInstance) break;
    }
  }
  std::string who = "the running Merovane (process " + std::to_string(answer.pid) + ")";
  switch (answer.outcome) {
    case HandOffAnswer::Outcome::kNoInstance:
      return std::nullopt;
    case HandOffAnswer::Outcome::kDone:
      return answer.status;
    case HandOffAnswer::Outcome::kOtherFolder:
      std::fprintf(stderr,
                   "merovane-cli: %s owns the devices and keeps its settings in %s, not in %s; nothing was done "
                   "(leave out --config-dir to use its settings, or end it first with: merovane Destroy)\n",
                   who.c_str(), answer.folder.c_str(), configDir.c_str());
      return kExitFailed;
    case HandOffAnswer::Outcome::kRefused:
      std::fprintf(stderr, "merovane-cli: %s refused the command; nothing was done\n", who.c_str());
      return kExitFailed;
    case HandOffAnswer::Outcome::kTooLong:
      std::fprintf(stderr, "merovane-cli: the command line is too long to hand to %s; nothing was done\n", who.c_str());
      return kExitUsage;
    case HandOffAnswer::Outcome::kLost:
      if (answer.timedOut)
        // The instance withdraws a command whose tool has stopped waiting (it tells a slow device
        // from a stuck program by the frames it sends meanwhile).
        std::fprintf(stderr,
                     "merovane-cli: %s did not answer for %d s; the command is withdrawn there, nothing was done\n",
                     who.c_str(), request.patienceMs / 1000);
      else
        std::fprintf(stderr, "merovane-cli: %s ended or stopped answering before the command was done\n", who.c_str());
      return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace

int RunSession(const GlobalOptions& opt) {
  std::optional<fs::path> configOption;
  if (!opt.configDir.empty()) configOption = fs::path(opt.configDir);
  FolderSources sources = FolderSources::FromEnvironment(ExecutableFolder(), configOption);
  bool folderAsked = configOption || (sources.configDirEnv && !sources.configDirEnv->empty());
  Folders folders = Folders::Resolve(sources);
  fs::path configDir = folders.ConfigFolder();

  // Emulated devices and devices of the hid socket are this run's own; any other command goes to
  // the tray program when it runs, so that one program talks to the devices.
  bool ownDevices = opt.simulate || !opt.hidSocket.empty();
  // The lighting server owns the devices for as long as it runs: it is never handed to the tray
  // program, whose own server is switched on in its settings.
  bool serving = !opt.words.empty() && opt.words[0] == "serve";
  if (!ownDevices && !serving)
    if (auto rc = TryHandOff(opt, configDir, folderAsked)) return *rc;

  // One program at a time owns the devices and the configuration folder, for the whole run.
  FolderLock lock;
  auto whileBusy = [&](const std::optional<FolderHolder>& holder) {
    if (holder && holder->program == "merovane") {
      // The tray program keeps the folder for its whole life: waiting would not help.
      return false;
    }
    std::fprintf(stderr, "merovane-cli: %s is using the settings in %s; waiting for it (up to %u ms)\n",
                 DescribeHolder(holder).c_str(), configDir.c_str(), opt.lockWaitMs);
    return true;
  };
  switch (lock.Acquire(configDir, opt.lockWaitMs, whileBusy)) {
    case FolderLock::Result::kLocked: break;
    case FolderLock::Result::kGaveUp:
      if (ownDevices)
        std::fprintf(stderr,
                     "merovane-cli: the settings in %s belong to %s; a run with --simulate or --hid-socket needs a "
                     "folder of its own (--config-dir DIR); nothing was done\n",
                     configDir.c_str(), DescribeHolder(FolderLock::ReadHolder(configDir)).c_str());
      else if (serving)
        std::fprintf(stderr,
                     "merovane-cli: %s owns the devices and the settings in %s; its own lighting server is switched "
                     "on with SdkServer=1 in config_main.ini or merovane --sdk-server; nothing was done\n",
                     DescribeHolder(FolderLock::ReadHolder(configDir)).c_str(), configDir.c_str());
      else if (auto rc = TryHandOff(opt, configDir, folderAsked))
        return *rc;  // the tray program started meanwhile
      else
        std::fprintf(stderr,
                     "merovane-cli: the settings in %s and the devices belong to %s, which cannot be reached from "
                     "this session (run the command on its desktop, or with its DISPLAY); nothing was done\n",
                     configDir.c_str(), DescribeHolder(FolderLock::ReadHolder(configDir)).c_str());
      return kExitFailed;
    case FolderLock::Result::kTimedOut:
      std::fprintf(stderr,
                   "merovane-cli: another program still uses the settings in %s after %u ms; nothing was done "
                   "(try again, or give --lock-wait more time)\n",
                   configDir.c_str(), opt.lockWaitMs);
      return kExitFailed;
    case FolderLock::Result::kError:
      // A folder that cannot hold files cannot hold the lock either; nothing of this run reaches
      // it, so there is nothing two runs could overwrite. The program says once that the
      // settings stay in memory.
      if (!FolderIsWritable(configDir)) break;
      std::fprintf(stderr, "merovane-cli: %s\n", lock.Error().c_str());
      return kExitFailed;
  }

  // Outlives the program, whose problems it keeps (see OnProblem below).
  std::vector<std::string> held;
  SteadyRuntime runtime;
  ProgramOptions po;
  po.configDir = configDir;
  po.hideAtStart = true;
  Program program(runtime, po);
  // Settings that cannot be kept are said once; the tool goes on with them in memory. They are said
  // after the command: a command that could not save says so itself (with its exit status), and
  // the same problem is then not said a second time.
  // The lighting server runs until it is stopped: it says them at once.
  program.Storage().OnProblem = [&held, serving](const StorageProblem& problem) {
    if (serving) std::fprintf(stderr, "merovane-cli: %s\n", problem.message.c_str());
    else held.push_back(problem.message);
  };

  // The devices outlive the bus that carries them.
  EmulatedSet emulated;
  std::unique_ptr<HidSocketServer> socketServer;
  std::unique_ptr<LinuxHidBackend> linuxHid;
  if (opt.simulate) {
    std::vector<EmulatedModel> stuck;
    for (const std::string& w : opt.simulateStuck) stuck.push_back(*ParseEmulatedModel(w));
    emulated.Create(program.Hid(), opt.simulateState, stuck);
  }
  if (!opt.hidSocket.empty()) {
    socketServer = std::make_unique<HidSocketServer>(program.Hid());
    if (!socketServer->Start(opt.hidSocket)) {
      std::fprintf(stderr, "merovane-cli: cannot listen on the hid socket %s: %s\n", opt.hidSocket.c_str(),
                   socketServer->Error().c_str());
      return kExitFailed;
    }
  }
  if (!opt.simulate && opt.hidSocket.empty()) {
    linuxHid = std::make_unique<LinuxHidBackend>(program.Hid());
    if (!linuxHid->Start()) std::fprintf(stderr, "merovane-cli: HID devices cannot be watched here\n");
  }

  if (!program.Start()) {
    for (const std::string& message : held) std::fprintf(stderr, "merovane-cli: %s\n", message.c_str());
    std::fprintf(stderr, "merovane-cli: CreateClassDevice...Fail!!\n");
    return kExitFailed;
  }

  // Let the devices arrive and the models read them (a moment by default).
  CliContext::RunUntil runUntil = [&](const std::function<bool()>& pred, uint32_t ms) { return runtime.RunUntil(pred, ms); };
  int waitMs = opt.waitMs >= 0 ? opt.waitMs : (opt.simulate ? 5000 : opt.hidSocket.empty() ? 300 : 1000);
  WaitForDevices(program, runUntil, opt.words, static_cast<uint32_t>(waitMs));

  CliContext ctx{program, runUntil};
  ctx.json = opt.json;
  ctx.terminal = ::isatty(STDOUT_FILENO) != 0;
  ctx.confirm = AskOnTerminal;
  ctx.sdkServerPort = opt.sdkServerPort;
  int rc = RunCommand(ctx, opt.words);
  if (ctx.saveFailureSaid) held.clear();

  program.Stop();
  for (const std::string& message : held) std::fprintf(stderr, "merovane-cli: %s\n", message.c_str());
  if (socketServer) socketServer->Stop();
  if (linuxHid) linuxHid->Stop();
  if (opt.simulate && !opt.simulateState.empty() && !emulated.Save(opt.simulateState)) {
    std::fprintf(stderr, "merovane-cli: the emulated devices' memory could not be kept in %s\n", opt.simulateState.c_str());
    if (rc == kExitOk) rc = kExitFailed;
  }
  return rc;
}

}  // namespace merovane::cli
