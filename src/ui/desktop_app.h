// The desktop program put together: the instance check, the program and its devices (hidraw, the
// hid socket or emulated ones), the main window and the tray icon, started and ended in the
// program's fixed order.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>
#include <QTimer>

#include "app/app_settings.h"
#include "app/folders.h"
#include "app/instance_message.h"
#include "app/language.h"
#include "app/program.h"
#include "sim/emulated_models.h"
#include "device/desktop_services.h"
#include "macros/key_capture.h"
#include "platform/linux/instance_lock.h"
#include "skin/skin.h"

namespace merovane {

class CliHandOff;
class CommandDevice;
class EmulatedBus;
class HidSocketServer;
class SdkTcpServer;
class InstanceServer;
class LinuxHidBackend;
class MainWindow;
class QtRuntime;
class TrayIcon;
class WindowUpdateUi;
class TFormUpdate;
class EmulatedFirmwareDevice;

struct DesktopOptions {
  CommandWords words;
  bool simulate = false;
  // Emulated devices that come up stuck in their bootloader.
  std::vector<EmulatedModel> simulateStuck;
  std::string hidSocket;
  std::optional<std::filesystem::path> configDir;
  std::string screenshot;  // render the main window to this PNG and end
  // Where the skins and other read-only files are (MEROVANE_DATA_DIR); by default beside the
  // program, or share/merovane of an installed program.
  std::optional<std::filesystem::path> dataDir;
  std::filesystem::path programFolder;
  // --sdk-server[=PORT]: the lighting server on (-1 as the settings say, -2 on at the settings'
  // port, else on at this port; 0 any free port).
  int sdkServerPort = -1;
};

// Parses the arguments of `merovane`; on a usage error or --help/--version the text to print and
// the exit code are set instead.
struct ParsedArguments {
  DesktopOptions options;
  std::optional<int> exitCode;
  std::string message;
};
ParsedArguments ParseDesktopArguments(const std::vector<std::string>& args);

class DesktopApp {
 public:
  explicit DesktopApp(DesktopOptions options);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Start-up up to the message loop. Nothing: run the loop (Run). A value: this process ends now
  // with it (a second start, "Destroy", a failure, a screenshot taken).
  std::optional<int> Start();
  // The message loop, then shut-down. The exit code.
  int Run();

  MainWindow* Window() const { return window_.get(); }
  TrayIcon* Tray() const { return tray_.get(); }
  Program* program() const { return program_.get(); }
  QtRuntime& runtime() const { return *runtime_; }
  const Folders& folders() const { return *folders_; }
  Language& language() const { return *language_; }
  // The emulated devices of --simulate, each with its bootloader.
  const std::vector<std::unique_ptr<EmulatedFirmwareDevice>>& Emulated() const { return emulated_; }
  EmulatedBus* Bus() const { return bus_.get(); }
  InstanceServer* Server() const { return server_.get(); }
  CliHandOff* HandOff() const { return cliHandOff_.get(); }
  const std::optional<InstancePlace>& Place() const { return place_; }

  // Renders the main window (as shown now) to a PNG file.
  bool SaveScreenshot(const std::filesystem::path& file);

  // Shut-down: frees skins and pages, deletes the settings when asked, destroys the catalogue and
  // lets go of the instance lock. Run by Run(); callable once by tests.
  void Shutdown();

 private:
  std::optional<int> CheckInstance();
  // Shows a problem with the settings files in the window's message box, once nothing waits.
  void SayStorageProblem(const QString& message);
  void ResolveFolders();
  void StartDevices();

  DesktopOptions options_;
  std::unique_ptr<QtRuntime> runtime_;
  std::unique_ptr<Folders> folders_;
  std::unique_ptr<AppSettings> settings_;
  std::unique_ptr<Language> language_;
  std::unique_ptr<SkinContext> skinContext_;
  // The keyboard grab the macro editor records through (X11 only); it outlives the window.
  std::unique_ptr<KeyboardCapture> keyCapture_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<WindowUpdateUi> updateUi_;
  // The update window, built once and opened by the main window's update elements, the
  // automatic hint and a device found in its bootloader.
  std::unique_ptr<TFormUpdate> updateWindow_;
  std::optional<InstancePlace> place_;
  InstanceLock lock_;
  std::unique_ptr<InstanceServer> server_;
  std::unique_ptr<CliHandOff> cliHandOff_;  // owns the settings folder; runs merovane-cli's commands
  // The bus outlives the devices on it, which unplug themselves when they go.
  std::unique_ptr<EmulatedBus> bus_;
  std::vector<std::unique_ptr<EmulatedFirmwareDevice>> emulated_;
  std::unique_ptr<HidSocketServer> socketServer_;
  // The lighting server for OpenRGB SDK clients, when switched on.
  std::unique_ptr<SdkTcpServer> sdkServer_;
  void StartSdkServer();
  std::unique_ptr<LinuxHidBackend> linuxHid_;
  // The desktop around the program (pointer, key repeat, typing, launching) and the window
  // watcher of automatic profile switching; both outlive the program object.
  std::unique_ptr<DesktopServices> desktop_;
  std::unique_ptr<WindowWatcher> watcher_;
  void OpenDesktop();
  // Opens the update window to recover a device found in its bootloader, once it has stayed
  // there a moment and no other window is in the way.
  void OfferRecovery(TClassDevice& device, int attempt);
  void OpenUpdateWindowLater(bool deviceMode, TClassDevice* recovery);
  // A second start's request (show, end), carried out now when the program is at rest, else
  // answered now and carried out once it is.
  bool OnInstanceRequest(const InstanceMessage& message);
  bool AtRest() const;
  void CarryOutDeferred();
  std::unique_ptr<QTimer> deferred_;
  bool showWanted_ = false;
  bool endWanted_ = false;
  bool deleteWanted_ = false;
  bool shutDown_ = false;
};

}  // namespace merovane
