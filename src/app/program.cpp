#include "app/program.h"

#include "app/folders.h"
#include "core/files.h"
#include "app/app_settings.h"
#include "core/process_environment.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"

namespace merovane {

Program::Program(Runtime& runtime, ProgramOptions options)
    : runtime_(runtime),
      options_(std::move(options)),
      hid_(runtime),
      host_{runtime, hid_, update_, options_.configDir, &storage_},
      catalogue_(host_),
      macros_(options_.configDir, &storage_),
      lightSync_(runtime, catalogue_, options_.configDir),
      lightSyncHooks_(lightSync_) {
  lightSync_.Busy = [this] { return update_.FirmwareUpdateRunning; };
  lightSync_.Storage = &storage_;
  catalogue_.DemoMode = options_.demo;
  catalogue_.ShowFirstTime = !options_.hideAtStart;
  hooks_.Add(&lightSyncHooks_);
  hooks_.Add(&firmwareUpdate_);
  hooks_.Add(&switcher_);
  hooks_.Add(&deviceEvents_);
  catalogue_.SetHooks(&hooks_);
  // A model whose built-in firmware image is badly defined says so the way start-up failures do.
  update_.ReportFatalMessage = [this](const std::string& text) { catalogue_.ShowFatalMessage(text); };
  if (options_.programFolder.empty()) options_.programFolder = ThisProcess().ExecutableFolder();
  firmwareUpdate_.SetKeys(LoadDefaultBootloaderKeys(options_.programFolder));
}

Program::~Program() { Stop(); }

bool Program::Start() {
  if (!Prepare()) return false;
  Begin();
  return true;
}

bool Program::Prepare() {
  // A folder that cannot hold the settings is said once, before anything tries to write there;
  // the program runs on with everything in memory.
  if (!options_.configDir.empty()) {
    if (!FolderIsWritable(options_.configDir)) storage_.ReportFolderUnusable(options_.configDir);
    // Temporary files of a save that was cut short (a crash, a power loss) are not data.
    SweepInterruptedWrites(options_.configDir);
  }
  // Light Sync is read before the devices exist; both files are replaced when missing or damaged.
  lightSync_.LoadLightSync();
  macros_.LoadMacroLibrary(true);
  if (!catalogue_.CreateCatalogue()) return false;
  // Macros the mouse and keyboard read from their memory join the library.
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    TClassDevice* model = catalogue_.Model(i);
    if (auto* mouse = dynamic_cast<TClassDeviceTavik*>(model)) mouse->SetMacroAdopter(&macroAdopter_);
    if (auto* keyboard = dynamic_cast<TClassDeviceQuorl*>(model)) keyboard->SetMacroAdopter(&macroAdopter_);
  }
  return true;
}

void Program::Begin() {
  hid_.OnDeviceChange = [this] { catalogue_.HidCtrlDeviceChange(); };
  hid_.OnDeviceData = [this](HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size) {
    catalogue_.HidCtrlDeviceData(device, reportId, data, size);
  };
  // Returning to the committed profile when a program's last window closes is the user's choice.
  AppSettings settings(options_.configDir);
  settings.Load();
  switcher_.SetReturnOnClose(settings.RestoreProfileOnClose());
  started_ = true;
  GiveModelsDesktop();
  if (watcher_) watcher_->Start(&switcher_);
  catalogue_.Initialised = true;
  catalogue_.HidCtrlDeviceChange();
  lightSync_.StartTickTimer();
}

namespace {

// Hands every macro entry of profile p to the library; the entry keeps the name it is given.
template <class Model>
void AdoptImportedMacros(Model& model, int32_t p, MacroLibrary& macros) {
  auto& record = model.Profile(p);
  for (int32_t button = 0; model.GetAssignment(button, p); ++button) {
    AssignmentEntry entry = record.GetEntry(static_cast<size_t>(button));
    if (BlockKind(EntryBlock(entry)) != kKindMacro) continue;
    macros.AdoptImportedMacro(std::span<uint8_t, kMacroRecordSize>(entry));
    record.SetEntry(static_cast<size_t>(button), entry);
  }
}

}  // namespace

bool Program::ImportProfile(TClassDevice& model, int32_t profile, const std::filesystem::path& file) {
  const int32_t p = profile == -1 ? model.CurrentProfile : profile;
  if (p < 0 || p >= TClassDevice::kProfileCount) return false;
  if (!model.TransferProfileFile(true, p, file)) return false;
  if (auto* mouse = dynamic_cast<TClassDeviceTavik*>(&model)) AdoptImportedMacros(*mouse, p, macros_);
  if (auto* keyboard = dynamic_cast<TClassDeviceQuorl*>(&model)) AdoptImportedMacros(*keyboard, p, macros_);
  model.SelectProfile(model.CurrentProfile);
  return true;
}

void Program::SetDesktop(DesktopServices* desktop, WindowWatcher* watcher) {
  bool newWatcher = started_ && watcher != watcher_;
  if (newWatcher && watcher_) watcher_->Stop();
  desktop_ = desktop;
  watcher_ = watcher;
  if (!started_) return;
  GiveModelsDesktop();
  if (newWatcher && watcher_) watcher_->Start(&switcher_);
}

void Program::GiveModelsDesktop() {
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    TClassDevice* model = catalogue_.Model(i);
    if (auto* mouse = dynamic_cast<TClassDeviceTavik*>(model)) mouse->SetDesktopServices(desktop_);
    if (auto* keyboard = dynamic_cast<TClassDeviceQuorl*>(model)) keyboard->SetDesktopServices(desktop_);
  }
}

void Program::Stop() {
  if (started_ && watcher_) watcher_->Stop();
  started_ = false;
  switcher_.Shutdown();
  lightSync_.StopTickTimer();
  hid_.OnDeviceChange = nullptr;
  hid_.OnDeviceData = nullptr;
  catalogue_.Initialised = false;
  catalogue_.DestroyCatalogue();
}

}  // namespace merovane
