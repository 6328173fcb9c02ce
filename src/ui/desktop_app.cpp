#include "ui/desktop_app.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "app/user_data.h"
#include "platform/linux/desktop_session.h"
#include "platform/linux/linux_hid_backend.h"
#include "platform/linux/sdk_tcp_server.h"
#include "platform/linux/x11_key_capture.h"
#include "sim/emulated_bootloader.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_models.h"
#include "sim/hid_socket_server.h"
#include "ui/cli_handoff.h"
#include "ui/instance_channel.h"
#include "ui/dialog_wiring.h"
#include "ui/macro_editor_window.h"
#include "ui/main_window.h"
#include "ui/qt_runtime.h"
#include "ui/skin_menu.h"
#include "ui/skin_scroll_bar.h"
#include "ui/tray_icon.h"
#include "ui/update_window.h"
#include "update/firmware_update.h"

namespace merovane {
namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: merovane [Hide] [Demo] [Beta] [Destroy [DestroyDelete]] [options]\n"
    "\n"
    "  Hide                 do not open the window when the first device arrives\n"
    "  Demo                 every model listed without hardware\n"
    "  Destroy              end the running instance (with DestroyDelete: and delete the settings)\n"
    "options:\n"
    "  --simulate           emulated PX-2202, PX-2201 and PX-2203 plugged in at start\n"
    "  --simulate-stuck DEVICES\n"
    "                       those emulated devices (mouse,keyboard,hub) come up stuck in their\n"
    "                       bootloader, as after an interrupted update\n"
    "  --hid-socket PATH    take devices from other processes through a socket at PATH\n"
    "  --config-dir DIR     keep the settings in DIR\n"
    "  --sdk-server[=PORT]  serve OpenRGB SDK lighting clients on 127.0.0.1 (default port 6742)\n"
    "  --screenshot FILE    render the main window with the first device's page to FILE (PNG) and end\n"
    "  --help               this text\n"
    "  --version            the program's version\n";

// The installed fonts as the language menu asks for them.
class QtFontCatalog : public FontCatalog {
 public:
  QtFontCatalog() {
    for (const QString& f : QFontDatabase::families()) families_.push_back(f.toLower());
  }
  bool HasFontFamily(std::u16string_view family) const override {
    return families_.contains(QString::fromStdU16String(std::u16string(family)).toLower());
  }

 private:
  QStringList families_;
};

}  // namespace

// The firmware update's requests of the main window.
class WindowUpdateUi : public FirmwareUpdateUi {
 public:
  WindowUpdateUi(MainWindow& window, std::function<void(TClassDevice&)> offerRecovery)
      : window_(window), offerRecovery_(std::move(offerRecovery)) {}
  int ShowMessageBox(const std::string& skinFile, int textIndex, const std::string& appendix,
                     const std::u16string& title) override {
    QString text = QString::fromStdU16String(window_.Texts().GetText(textIndex)) + QString::fromStdString(appendix);
    return window_.ShowMessageBox(skinFile, text, QString::fromStdU16String(title), QString());
  }
  bool DisableMainWindow() override {
    window_.setEnabled(false);
    return false;
  }
  void EnableMainWindow() override { window_.setEnabled(true); }
  void SetUpdateCount(int count) override { window_.SetUpdateCount(count); }
  void OfferRecovery(TClassDevice& device) override {
    if (offerRecovery_) offerRecovery_(device);
  }

 private:
  MainWindow& window_;
  std::function<void(TClassDevice&)> offerRecovery_;
};

ParsedArguments ParseDesktopArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  DesktopOptions& o = parsed.options;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        parsed.exitCode = 2;
        parsed.message = std::string("merovane: ") + a + " needs " + what + "\n\n" + kUsage;
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      parsed.exitCode = 0;
      parsed.message = kUsage;
      return parsed;
    } else if (a == "--version") {
      parsed.exitCode = 0;
      parsed.message = std::string("merovane ") + kProgramFileVersion + "\n";
      return parsed;
    } else if (a == "--simulate") {
      o.simulate = true;
    } else if (a == "--simulate-stuck") {
      auto v = value("devices (mouse, keyboard, hub)");
      if (!v) return parsed;
      std::string list = *v;
      for (size_t start = 0;;) {
        size_t comma = list.find(',', start);
        std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto model = ParseEmulatedModel(word);
        if (!model) {
          parsed.exitCode = 2;
          parsed.message = "merovane: --simulate-stuck: unknown device " + word + "\n\n" + kUsage;
          return parsed;
        }
        o.simulateStuck.push_back(*model);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      o.simulate = true;
    } else if (a == "--hid-socket") {
      auto v = value("a path");
      if (!v) return parsed;
      o.hidSocket = *v;
    } else if (a == "--config-dir") {
      auto v = value("a folder");
      if (!v) return parsed;
      o.configDir = fs::path(*v);
    } else if (a == "--sdk-server") {
      o.sdkServerPort = -2;
    } else if (a.rfind("--sdk-server=", 0) == 0) {
      std::string digits = a.substr(13);
      char* end = nullptr;
      long port = digits.empty() ? -1 : std::strtol(digits.c_str(), &end, 10);
      if (digits.empty() || *end || port < 0 || port > 65535) {
        parsed.exitCode = 2;
        parsed.message = "merovane: --sdk-server=PORT needs a port (0..65535)\n\n" + std::string(kUsage);
        return parsed;
      }
      o.sdkServerPort = static_cast<int>(port);
    } else if (a == "--screenshot") {
      auto v = value("a file name");
      if (!v) return parsed;
      o.screenshot = *v;
    } else if (a.size() > 1 && a[0] == '-') {
      parsed.exitCode = 2;
      parsed.message = "merovane: unknown option " + a + "\n\n" + kUsage;
      return parsed;
    } else {
      // The command-line words; anything else is ignored, as it always was.
      words.push_back(a);
    }
  }
  o.words = ParseCommandWords(words);
  return parsed;
}

DesktopApp::DesktopApp(DesktopOptions options) : options_(std::move(options)) {
  runtime_ = std::make_unique<QtRuntime>();
}

DesktopApp::~DesktopApp() { Shutdown(); }

void DesktopApp::ResolveFolders() {
  // Read-only files: beside the program in a build tree; share/merovane of an installed program;
  // or where MEROVANE_DATA_DIR says.
  fs::path exe = options_.programFolder;
  fs::path data = exe;
  bool installed = false;
  std::error_code ec;
  if (options_.dataDir) {
    data = *options_.dataDir;
  } else if (!fs::exists(exe / "skins", ec) && fs::exists(exe.parent_path() / "share/merovane/skins", ec)) {
    data = exe.parent_path() / "share/merovane";
    installed = true;
  }
  std::optional<fs::path> configOption = options_.configDir;
  FolderSources sources = FolderSources::FromEnvironment(data, configOption);
  if (installed && !configOption && !sources.configDirEnv) {
    // An installed program never writes beside itself: the user's own configuration folder.
    fs::path base = sources.xdgConfigHome && !sources.xdgConfigHome->empty()
                        ? fs::path(*sources.xdgConfigHome)
                        : fs::path(sources.home ? *sources.home : std::string("/tmp")) / ".config";
    sources.configDirOption = base / "merovane";
  }
  folders_ = std::make_unique<Folders>(Folders::Resolve(sources));
}

std::optional<int> DesktopApp::CheckInstance() {
  const CommandWords& w = options_.words;
  std::string error;
  place_ = InstancePlaceFromEnvironment(&error);
  if (!place_) {
    std::fprintf(stderr, "merovane: no private folder for the instance check (%s)\n", error.c_str());
    return 1;
  }
  if (lock_.TryAcquire(place_->LockPath())) {
    if (w.destroy) {
      // Nothing to end; with DestroyDelete this start still clears its own settings.
      lock_.Release();
      if (w.destroyDelete) DeleteUserData(folders_->ConfigFolder());
      return 0;
    }
    server_ = std::make_unique<InstanceServer>();
    if (!server_->Listen(place_->SocketPath()))
      std::fprintf(stderr, "merovane: cannot listen on %s; a second start cannot reach this one\n",
                   place_->SocketPath().c_str());
    return std::nullopt;
  }
  // Another instance holds the lock.
  InstanceMessage request;
  request.lParam = kInstanceGuard;
  if (w.destroy) {
    request.kind = kMessageEnd;
    request.wParam = w.destroyDelete ? kInstanceDeleteCode : kInstanceCommonCode;
    InstanceReply reply = SendInstanceRequest(place_->SocketPath(), request, 1000);
    auto lockPid = InstanceLock::ReadHolderPid(place_->LockPath());
    if (reply.connected) {
      // Up to 5 s to end by itself; then the process that both the lock file and the kernel's
      // peer credentials name is ended by force, and no other.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
      while (InstanceLock::IsHeld(place_->LockPath()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (InstanceLock::IsHeld(place_->LockPath()) && lockPid && *lockPid == reply.serverPid)
        TerminateProcess(reply.serverPid);
    }
    if (w.destroyDelete) DeleteUserData(folders_->ConfigFolder());
    return 0;
  }
  request.kind = kMessageShow;
  request.wParam = kInstanceCommonCode;
  SendInstanceRequest(place_->SocketPath(), request, 200);
  return 0;
}

void DesktopApp::SayStorageProblem(const QString& message) {
  // The box is modal: opened inside a waiting loop (a device exchange, a handed-over command) it
  // would hold that loop until someone closes it. It waits for the top of the event loop instead.
  if (!window_) return;
  QTimer::singleShot(250, window_.get(), [this, message] {
    if (runtime_->TurnDepth() > 0 || (cliHandOff_ && cliHandOff_->Running()) || QApplication::activeModalWidget()) {
      SayStorageProblem(message);
      return;
    }
    window_->ShowMessageBox("skin_message_hint.ini", message, QString::fromUtf8(kApplicationTitle), QString());
  });
}

std::optional<int> DesktopApp::Start() {
  // 1. The main window object: folders, language menu, icons, instance check, initialisation.
  ResolveFolders();
  if (auto end = CheckInstance()) return end;
  QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
  // Every menu of the program, those Qt makes itself included, in the program's own look.
  InstallSkinnedMenus();

  std::error_code ec;
  fs::create_directories(folders_->ConfigFolder(), ec);
  // The one owner of the settings and the devices while it runs (a run of merovane-cli is let end).
  cliHandOff_ = std::make_unique<CliHandOff>();
  cliHandOff_->TakeFolder(folders_->ConfigFolder(), 60000);
  settings_ = std::make_unique<AppSettings>(folders_->ConfigFolder());
  settings_->Load();
  QtFontCatalog fonts;
  language_ = std::make_unique<Language>(*settings_, fonts, SystemLocaleFromEnvironment());
  skinContext_ = std::make_unique<SkinContext>(*runtime_);
  // Every list box made from here on takes its scroll bars from the skin set, not the desktop theme.
  SetScrollBarBitmap(folders_->SkinFolder() / kScrollBarBitmapFile);
  skinContext_->report = [](const std::string& problem) { std::fprintf(stderr, "merovane: %s\n", problem.c_str()); };

  ProgramOptions po;
  po.configDir = folders_->ConfigFolder();
  po.demo = options_.words.demo;
  po.hideAtStart = options_.words.hide || !options_.screenshot.empty();
  program_ = std::make_unique<Program>(*runtime_, po);
  // Settings that cannot be kept are said once: on stderr, and in the window's message box once
  // the handler that tried to save has returned (a save inside a device event or a handed-over
  // command never waits on the box).
  program_->Storage().OnProblem = [this](const StorageProblem& problem) {
    std::fprintf(stderr, "merovane: %s\n", problem.message.c_str());
    SayStorageProblem(QString::fromStdString(problem.message));
  };

  QIcon normal(QString::fromStdString((folders_->ProgramFolder() / "Icon.ico").string()));
  QIcon unplugged(QString::fromStdString((folders_->ProgramFolder() / "IconUnplug.ico").string()));
  if (!normal.isNull()) QApplication::setWindowIcon(normal);
  tray_ = std::make_unique<TrayIcon>(*language_, normal, unplugged);

  OpenDesktop();
  window_ = std::make_unique<MainWindow>(*program_, *language_, *folders_, *skinContext_, desktop_.get());
  window_->SetTray(tray_.get());
  program_->Devices().SetView(window_.get());
  if (!program_->Prepare()) {
    window_->ShowFatalMessage("CreateClassDevice...Fail!!");
    return 1;
  }
  bool trayShown = options_.screenshot.empty() && tray_->Show();
  program_->Devices().UpdateTrayState(0);
  if (!window_->Initialise()) {
    window_->ShowFatalMessage("Application Init Fail!!");
    return 1;
  }
  window_->ConnectModels();
  // The editor window's dialogs: profile manager, text dialog, Light Sync, calibration host.
  CreateEditWindow(*window_, *program_);
  // The macro editor: shortcuts, fire buttons, key fire, the macro manager and macro selection.
  CreateMacroEditorWindow(*window_, *program_, keyCapture_.get());
  updateUi_ = std::make_unique<WindowUpdateUi>(*window_, [this](TClassDevice& d) { OfferRecovery(d, 0); });
  program_->FirmwareUpdate().SetUi(updateUi_.get());
  TFormUpdate::OwnerServices services;
  services.enterBusy = [this] { window_->EnterBusy(); };
  services.leaveBusy = [this] { window_->LeaveBusy(); };
  services.setUpdateCount = [this](int n) { window_->SetUpdateCount(n); };
  services.showTrayState = [this](const QString& line) {
    // The tray tells that an update runs, and where it stands.
    const QString title = QString::fromUtf8(kApplicationTitle);
    if (tray_) tray_->Icon().setToolTip(line.isEmpty() ? title : title + QLatin1Char('\n') + line);
  };
  updateWindow_ = std::make_unique<TFormUpdate>(*program_, *language_, *skinContext_, folders_->SkinFolder(),
                                                window_.get(), std::move(services));
  window_->OpenUpdateWindow = [this](bool deviceMode) { OpenUpdateWindowLater(deviceMode, nullptr); };
  window_->UpdateHint = [this] { return UpdateHintText(program_->Devices()); };
  if (server_) server_->OnRequest = [this](const InstanceMessage& m) { return window_->HandleInstanceMessage(m); };
  if (server_) {
    cliHandOff_->Serve(*server_, *program_, *runtime_, window_.get());
    cliHandOff_->UserBusy = [this] { return window_ && window_->UserActionRunning(); };
  }
  window_->OnFinalClose = [] { QApplication::quit(); };

  // 3. Finish start-up: font and texts, devices, tray, the Light Sync clock, the update check.
  window_->ApplyLanguageFont(language_->FontName(), language_->Charset());
  window_->ApplyTexts();
  StartDevices();
  program_->Begin();
  StartSdkServer();
  tray_->SetEnabled(true);
  // Updates found at start are offered once the window is in front.
  window_->SetAutoHintWanted(options_.screenshot.empty());
  program_->FirmwareUpdate().RunFirmwareUpdateCheck();

  if (!options_.screenshot.empty()) {
    // Let the emulated devices attach, then show the first device's first page.
    Catalogue& c = program_->Devices();
    auto ready = [&] {
      for (int i = 0; i < c.DeviceCount; ++i)
        if (!c.Model(i)->IsAvailable(true)) return false;
      return true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready() && std::chrono::steady_clock::now() < deadline) runtime_->ProcessMessages();
    c.ConfigEnabled = true;
    window_->ShowMainWindow();
    if (c.SelectDevice(0, true) || c.NextDevice()) window_->ShowCurrentPage(0);
    for (int i = 0; i < 20; ++i) runtime_->ProcessMessages();
    bool ok = SaveScreenshot(options_.screenshot);
    if (!ok) std::fprintf(stderr, "merovane: cannot write %s\n", options_.screenshot.c_str());
    return ok ? 0 : 1;
  }
  // No tray: the window is the only way to reach the program, so it opens at once unless hidden.
  if (!trayShown && !options_.words.hide) {
    program_->Devices().ConfigEnabled = true;
    window_->ShowMainWindow();
  }
  DebugNote("ready");
  return std::nullopt;
}

void DesktopApp::OpenDesktop() {
  // A window drawn offscreen or only into a screenshot has no desktop of its own: the user's
  // pointer, key repeat and windows are left alone.
  if (!options_.screenshot.empty() || QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  // On X11 the macro editor holds the keyboard while it records, so that every key (Alt+Tab,
  // Super and the language keys too) reaches the recording and nothing else.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) keyCapture_ = std::make_unique<X11KeyboardCapture>(*runtime_);
  DesktopSession session = OpenDesktopSession(*runtime_);
  for (const std::string& note : session.notes) std::fprintf(stderr, "merovane: %s\n", note.c_str());
  desktop_ = std::move(session.services);
  watcher_ = std::move(session.watcher);
  program_->SetDesktop(desktop_.get(), watcher_.get());
}

void DesktopApp::StartDevices() {
  HidController& hid = program_->Hid();
  if (options_.simulate) {
    bus_ = std::make_unique<EmulatedBus>(hid);
    uint32_t busNumber = 0x00010001;
    for (EmulatedModel m : {EmulatedModel::Px2202, EmulatedModel::Px2201, EmulatedModel::Px2203}) {
      emulated_.push_back(std::make_unique<EmulatedFirmwareDevice>(*bus_, m, busNumber++));
      for (EmulatedModel stuck : options_.simulateStuck)
        if (stuck == m) emulated_.back()->StickInBootloader();
      emulated_.back()->Plug();
    }
  }
  if (!options_.hidSocket.empty()) {
    socketServer_ = std::make_unique<HidSocketServer>(hid);
    if (!socketServer_->Start(options_.hidSocket))
      std::fprintf(stderr, "merovane: cannot listen on the hid socket %s: %s; no devices come through it\n",
                   options_.hidSocket.c_str(), socketServer_->Error().c_str());
  }
  if (!options_.simulate && options_.hidSocket.empty()) {
    linuxHid_ = std::make_unique<LinuxHidBackend>(hid);
    if (!linuxHid_->Start()) std::fprintf(stderr, "merovane: HID devices cannot be watched here\n");
  }
}

int DesktopApp::Run() {
  int rc = QApplication::exec();
  Shutdown();
  return rc;
}

void DesktopApp::OfferRecovery(TClassDevice& device, int attempt) {
  // The update flow offers a device only once its bootloader has stayed alone a moment; asked
  // from the next turn, outside the device event, and again later while another window is in front.
  constexpr uint32_t kRetryMs = 1000;
  constexpr int kMaxAttempts = 600;
  TClassDevice* d = &device;
  runtime_->StartTimer(attempt == 0 ? 0 : kRetryMs, false, [this, d, attempt] {
    // A screenshot run draws the main window and ends; it asks nothing.
    if (shutDown_ || !options_.screenshot.empty() || !program_ || !updateWindow_ ||
        !program_->FirmwareUpdate().InBootloader(*d))
      return;
    DebugNote("a device runs only its bootloader: its recovery is offered");
    if (updateWindow_->IsOpen()) {
      updateWindow_->OfferRecovery(*d);
      return;
    }
    // Another window in front (a message box, a dialog, an update): ask again afterwards.
    if (program_->Update().FirmwareUpdateRunning || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget() || skinContext_->modalDialogDepth > 0) {
      if (attempt < kMaxAttempts) OfferRecovery(*d, attempt + 1);
      return;
    }
    OpenUpdateWindowLater(false, d);
  });
}

void DesktopApp::OpenUpdateWindowLater(bool deviceMode, TClassDevice* recovery) {
  // The window runs its own modal loop. Started from Qt's queue rather than from inside a
  // program timer's handler (the automatic hint, a recovery offer), the program's other timers
  // keep firing while it is open: its start timer, the recovery question, the Light Sync clock.
  QMetaObject::invokeMethod(
      window_.get(),
      [this, deviceMode, recovery] {
        if (shutDown_ || !updateWindow_ || updateWindow_->IsOpen()) return;
        updateWindow_->ShowUpdateWindow(deviceMode, recovery);
      },
      Qt::QueuedConnection);
}

bool DesktopApp::SaveScreenshot(const fs::path& file) {
  if (!window_) return false;
  QImage image(window_->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    if (!window_->mask().isEmpty()) p.setClipRegion(window_->mask());
    window_->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  return image.save(QString::fromStdString(file.string()), "PNG");
}

void DesktopApp::StartSdkServer() {
  SdkServerSettings s = settings_->SdkServer();
  if (options_.sdkServerPort != -1) {
    s.on = true;
    if (options_.sdkServerPort >= 0) s.port = static_cast<uint16_t>(options_.sdkServerPort);
  }
  if (!s.on || !options_.screenshot.empty()) return;
  sdkServer_ = std::make_unique<SdkTcpServer>(*runtime_, program_->Devices());
  // A profile a lighting client stored or made active shows in the header and the selector.
  // Stored modes and loaded profiles follow the live model's rules: refused while the window or a
  // dialog holds that profile, and shown in every view once made.
  sdkServer_->Service().changeGate = [this](TClassDevice& device, int profile, std::string* why) {
    (void)profile;  // the device is switched to its active profile: any edit of it counts
    std::string blocker = program_->Live().Blocker({ModelSubject::kActive, &device, -1});
    if (blocker.empty()) return true;
    if (why) *why = blocker;
    return false;
  };
  sdkServer_->Service().onProfileChanged = [this](TClassDevice& device) {
    program_->Live().Changed({ModelSubject::kActive, &device, -1});
  };
  if (!sdkServer_->Start(s.address, s.port)) {
    std::fprintf(stderr, "merovane: the lighting server cannot start: %s\n", sdkServer_->Error().c_str());
    sdkServer_.reset();
    return;
  }
  std::string where = "lighting server on " + s.address + " port " + std::to_string(sdkServer_->Port());
  DebugNote(where.c_str());
}

void DesktopApp::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (server_) server_->Close();
  if (program_) {
    program_->Lighting().Busy = nullptr;
    program_->Lighting().StopTickTimer();
  }
  if (window_) {
    // Destroying the window: skins and pages go, then the settings when asked, then the catalogue.
    window_->hide();
    window_->ReleaseSkins();
    if (window_->DeleteOnExit() && program_) DeleteUserData(program_->Devices(), folders_->ConfigFolder());
  }
  if (updateWindow_) updateWindow_->Close();
  // Lighting clients go before the devices do.
  sdkServer_.reset();
  if (program_) {
    program_->Devices().SetView(nullptr);
    program_->FirmwareUpdate().SetUi(nullptr);
    program_->Stop();
    program_->Switcher().AfterSwitch = nullptr;
    program_->SetDesktop(nullptr, nullptr);
  }
  if (socketServer_) socketServer_->Stop();
  if (linuxHid_) linuxHid_->Stop();
  if (tray_) tray_->Icon().hide();
  updateWindow_.reset();
  window_.reset();
  tray_.reset();
  // The emulated devices leave their bus (and the program's controller) while both still exist.
  emulated_.clear();
  bus_.reset();
  program_.reset();
  watcher_.reset();
  desktop_.reset();
  cliHandOff_.reset();
  lock_.Release();
}

}  // namespace merovane
