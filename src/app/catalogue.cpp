/*
 * Builds the device models through a replaceable factory into a fixed array and routes HID change
 * and data events to them. CreateCatalogue must run first, and both event handlers do nothing
 * until Initialised is set or once the runtime is terminating. HidCtrlDeviceChange polls every
 * model, then reselects, reloads, opens or hides the window and tells the hooks; SelectDevice is
 * the path through which CurrentDevice changes. View and hooks are called through pointers that
 * default to do-nothing objects.
 */
#include "app/catalogue.h"

#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "update/builtin_firmware.h"

namespace merovane {
namespace {

std::vector<std::unique_ptr<TClassDevice>> CreateProductModels(DeviceHost& host) {
  std::vector<std::unique_ptr<TClassDevice>> models;
  models.push_back(std::make_unique<TClassDeviceQuorl>(host));
  models.push_back(std::make_unique<TClassDeviceTavik>(host));
  models.push_back(std::make_unique<TClassDeviceBrisel>(host));
  return models;
}

}  // namespace

Catalogue::Catalogue(DeviceHost& host) : host_(host), factory_(CreateProductModels) {}

Catalogue::~Catalogue() { DestroyCatalogue(); }

bool Catalogue::CreateCatalogue() {
  // Emptying first lets a repeated call start from zero models.
  DestroyCatalogue();
  auto models = factory_(host_);
  for (auto& m : models) {
    // Models past the array are dropped but still counted, so overflow shows below: 33 models fill
    // slots 0..31, count 33, then the count is clamped to 32.
    if (DeviceCount < DEVICE_MAX_COUNT) DeviceCatalogue[static_cast<size_t>(DeviceCount)] = std::move(m);
    ++DeviceCount;
  }
  if (DeviceCount <= 0) {
    view_->ShowFatalMessage("deviceMaxCount <= 0");
    return false;
  }
  if (DeviceCount > DEVICE_MAX_COUNT) {
    view_->ShowFatalMessage("deviceMaxCount > DEVICE_MAX_COUNT!!");
    DeviceCount = DEVICE_MAX_COUNT;  // the slots that exist, so that destroying them is exact
    return false;
  }
  // A null model fails start-up; the filled slots stay until DestroyCatalogue.
  for (int i = 0; i < DeviceCount; ++i)
    if (!DeviceCatalogue[static_cast<size_t>(i)]) return false;
  // The program carries firmware images for the mouse and the keyboard and hands each its own.
  for (int i = 0; i < DeviceCount; ++i) {
    TClassDevice* m = Model(i);
    // The concrete type picks the image, so a model of neither type, such as the hub, gets none.
    if (dynamic_cast<TClassDeviceTavik*>(m)) m->SetBuiltInImage(TavikBuiltInImage());
    if (dynamic_cast<TClassDeviceQuorl*>(m)) m->SetBuiltInImage(QuorlBuiltInImage());
  }
  if (DemoMode)
    for (int i = 0; i < DeviceCount; ++i) DeviceCatalogue[static_cast<size_t>(i)]->SetVirtual(true);
  return true;
}

void Catalogue::DestroyCatalogue() {
  for (auto& m : DeviceCatalogue) m.reset();
  DeviceCount = 0;
}

TClassDevice* Catalogue::Model(int index) const {
  if (index < 0 || index >= DeviceCount) return nullptr;
  return DeviceCatalogue[static_cast<size_t>(index)].get();
}

bool Catalogue::AnyAvailable(bool requireReady) const {
  for (int i = 0; i < DeviceCount; ++i)
    if (Model(i) && Model(i)->IsAvailable(requireReady)) return true;
  return false;
}

bool Catalogue::AnyConnected() const {
  for (int i = 0; i < DeviceCount; ++i)
    if (Model(i) && Model(i)->IsConnected()) return true;
  return false;
}

int32_t Catalogue::AvailableLightSyncKinds() const {
  int32_t mask = 0;
  for (int i = 0; i < DeviceCount; ++i) {
    TClassDevice* m = Model(i);
    if (m && m->IsAvailable(false) && m->SupportsLightSync()) mask |= m->GetKindBit();
  }
  return mask;
}

int Catalogue::CurrentProfile() const {
  TClassDevice* m = Current();
  return m ? m->CurrentProfile : 0;
}

int Catalogue::CurrentPage() const {
  TClassDevice* m = Current();
  if (!m) return 0;
  return m->RequestedPage >= 0 ? m->RequestedPage : m->LastPage;
}

void Catalogue::HidCtrlDeviceChange() {
  if (!Initialised || host_.runtime.Terminating()) return;
  bool wasConnected = AnyConnected();
  bool attached = false;
  bool detached = false;
  int newIndex = -1;
  for (int i = 0; i < DeviceCount; ++i) {
    TClassDevice* m = Model(i);
    if (!m) continue;
    // A positive result counts as an attach, a negative one as a detach; newIndex keeps the first
    // attached model that reports itself connected.
    int rc = m->Poll();
    if (rc > 0) {
      attached = true;
      if (newIndex < 0 && m->IsConnected()) newIndex = i;
    } else if (rc < 0) {
      detached = true;
    }
  }
  hooks_->UpdateBootloaderDevice();
  if (AnyAvailable(false)) {
    // After a detach the current device stays if still ready, otherwise the next ready one is
    // chosen.
    if (detached && !SelectDevice(CurrentDevice, false)) NextDevice();
    if (attached) {
      UpdateTrayState(-1);
      if (wasConnected) {
        // During a firmware update, or when a device other than the current one arrived, that
        // model (or else the current one) is reloaded.
        if (host_.update.FirmwareUpdateRunning || (newIndex >= 0 && newIndex != CurrentDevice)) {
          TClassDevice* m = Model(newIndex >= 0 ? newIndex : CurrentDevice);
          if (m) m->Reload();
        }
        view_->RefreshHeader();
      } else {
        // Nothing was connected before, so the new device is shown and the window opens on first
        // launch or when it was open as the last device left.
        if (newIndex >= 0) SelectDevice(newIndex, false);
        OpenMainWindow(ShowFirstTime || showWhenBack_, true);
        ShowFirstTime = false;
        showWhenBack_ = false;
      }
    }
    hooks_->SendTickCounts();
    hooks_->SetProfileSwitchingWanted(true);
  } else {
    hooks_->SetProfileSwitchingWanted(false);
    // The window goes to the tray while there is nothing to show, and comes back with the next
    // device when it was open.
    if (view_->IsWindowVisible()) showWhenBack_ = true;
    UpdateTrayState(-1);
    view_->CloseMainWindow();
  }
  // The update check and the Light Sync mask are refreshed only when something came or went.
  if (attached || detached) {
    hooks_->RunFirmwareUpdateCheck();
    hooks_->SetLightSyncDeviceKinds(AvailableLightSyncKinds());
  }
}

void Catalogue::HidCtrlDeviceData(HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size) {
  if (!Initialised || host_.runtime.Terminating()) return;
  for (int i = 0; i < DeviceCount; ++i) {
    TClassDevice* m = Model(i);
    // The first model that claims a report ends the dispatch; the boot hook still sees every
    // report.
    if (m && m->DispatchInputReport(device, reportId, data, size)) break;
  }
  hooks_->HandleBootReport(device, reportId, data, size);
}

bool Catalogue::SelectDevice(int index, bool force) {
  TClassDevice* m = Model(index);
  if (!m || !m->IsAvailable(true)) return false;
  // Forcing rebuilds the tabs and shows the last page even for the same index.
  bool changed = force || index != CurrentDevice;
  if (changed) {
    CurrentDevice = index;
    view_->RebuildPageTabs(*m);
  }
  view_->RefreshProfileSelector();
  view_->RefreshHeader();
  if (changed) m->ShowPage(m->LastPage);
  return true;
}

bool Catalogue::NextDevice() {
  if (DeviceCount <= 0) return false;
  for (int k = 1; k <= DeviceCount; ++k) {
    // The double modulo keeps the index non-negative: in PrevDevice with CurrentDevice 0 and 3
    // devices, k 1 gives 2; the current one is tried last.
    int i = ((CurrentDevice + k) % DeviceCount + DeviceCount) % DeviceCount;
    if (SelectDevice(i, false)) return true;
  }
  return false;
}

bool Catalogue::PrevDevice() {
  if (DeviceCount <= 0) return false;
  for (int k = 1; k <= DeviceCount; ++k) {
    int i = ((CurrentDevice - k) % DeviceCount + DeviceCount) % DeviceCount;
    if (SelectDevice(i, false)) return true;
  }
  return false;
}

void Catalogue::UpdateTrayState(int mode) {
  // A negative mode derives the state from readiness, zero disables and a positive mode enables.
  bool yes = mode < 0 ? AnyAvailable(true) : mode > 0;
  ConfigEnabled = yes;
  view_->SetTrayState(yes);
}

void Catalogue::OpenMainWindow(bool show, bool force) {
  // openingWindow_ makes a nested call return at once while this one runs.
  if (!Initialised || openingWindow_ || !ConfigEnabled) return;
  openingWindow_ = true;
  show = show || view_->IsWindowVisible();
  view_->ResetSkinStates();
  if (AnyAvailable(false)) {
    bool reloaded = false;
    bool reselected = false;
    // Forced or hidden: every model reloads and the current one is reselected with force, else the
    // next ready one.
    if (force || !view_->IsWindowVisible()) {
      for (int i = 0; i < DeviceCount; ++i)
        if (Model(i)) Model(i)->Reload();
      reselected = SelectDevice(CurrentDevice, true);
      if (!reselected) NextDevice();
      reloaded = true;
    }
    if (show) {
      bool wasVisible = view_->IsWindowVisible();
      view_->ShowMainWindow();
      // Unless an already visible window was just reselected, wait up to 100 rounds of about 10
      // ticks for it to reach the foreground, giving up if every device has gone.
      if (!(reloaded && reselected && wasVisible)) {
        Runtime& rt = host_.runtime;
        for (int turn = 0; turn < 100 && !view_->IsForegroundWindow(); ++turn) {
          if (!AnyAvailable(false)) {
            openingWindow_ = false;
            return;
          }
          uint32_t start = rt.Tick();
          while (static_cast<uint32_t>(rt.Tick() - start) < 10 && !rt.Terminating()) rt.ProcessMessagesUntil(start + 10);
        }
        SelectDevice(CurrentDevice, false);
      }
    }
    hooks_->SendTickCounts();
  }
  openingWindow_ = false;
}

}  // namespace merovane
