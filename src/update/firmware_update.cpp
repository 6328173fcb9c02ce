#include "update/firmware_update.h"

#include <algorithm>
#include <cstdio>

#include "core/process_environment.h"
#include "core/wide_text.h"
#include "update/firmware_version.h"

namespace merovane {

FirmwareUpdater::FirmwareUpdater(DeviceHost& host, ModelList& devices)
    : host_(host),
      catalogue_(devices),
      bootHost_{host.runtime, host.hid, host.update, {}},
      kind1_(bootHost_),
      kind3_(bootHost_) {
  if (DebugDiagnosticsWanted())
    bootHost_.trace = [](const std::string& text) { std::fprintf(stderr, "bootloader: %s\n", text.c_str()); };
}

void FirmwareUpdater::SetKeys(const BootloaderKeys& keys) {
  kind1_.SetKeys(keys.kind1);
  kind3_.SetKeys(keys.kind3);
}

bool FirmwareUpdater::InBootloader(TClassDevice& model) const {
  if (!model.SupportsFirmwareUpdate()) return false;
  switch (model.GetFirmwareUpdateKind()) {
    case 1: {
      if (model.IsConnected()) return false;
      const std::vector<HidDevice*> plugged = host_.hid.Devices();
      for (HidDevice* d : plugged)
        if (!d->IsCheckedOut() && BootloaderKind1::IsStrandedBootInterface(model, *d, plugged)) return true;
      // The interface being updated is checked out by the update itself.
      const HidDevice* boot = kind1_.BootInterface();
      return boot && host_.update.DeviceBeingUpdated == &model && boot->IsPluggedIn() && !model.IsConnected();
    }
    case 3: return model.IsConnected() && model.FirmwareSupported == 0 && model.FirmwareVersion == 0;
    default: return false;
  }
}

void FirmwareUpdater::UpdateBootloaderDevice() {
  kind1_.ReleaseBootInterface();
  // A bootloader alone arriving or leaving changes no model's attachment, so the catalogue runs
  // no update check for it: look here.
  bool changed = false;
  stranded_.resize(static_cast<size_t>(std::max(catalogue_.ModelCount(), 0)), false);
  for (int i = 0; i < catalogue_.ModelCount(); ++i) {
    TClassDevice* m = catalogue_.Model(i);
    bool now = m && m->GetFirmwareUpdateKind() == 1 && InBootloader(*m);
    if (now != stranded_[static_cast<size_t>(i)]) changed = true;
  }
  if (changed) CheckForFirmwareUpdates();
}

bool FirmwareUpdater::CheckForFirmwareUpdates() {
  if (UpdateLoopRunning) return false;
  int pending = 0;
  stranded_.resize(static_cast<size_t>(std::max(catalogue_.ModelCount(), 0)), false);
  std::vector<TClassDevice*> found;
  for (int i = 0; i < catalogue_.ModelCount(); ++i) {
    TClassDevice* m = catalogue_.Model(i);
    if (!m) continue;
    const bool inBootloader = InBootloader(*m);
    const bool wasStranded = stranded_[static_cast<size_t>(i)];
    stranded_[static_cast<size_t>(i)] = inBootloader;
    if (inBootloader && !wasStranded) {
      // Recovery is the obvious choice for a device that cannot work otherwise: ticked at once.
      m->UpdatePending = 1;
      m->UpdateDeselected = 0;
      found.push_back(m);
    }
    // A bootloader that left without its device coming back takes its offer with it; a device
    // being updated keeps its row while it re-enumerates.
    if (!inBootloader && wasStranded && !m->IsConnected() && host_.update.DeviceBeingUpdated != m) {
      m->UpdatePending = 0;
      m->UpdateDeselected = 1;
    }
    if (!m->UpdatePending && m->IsConnected() && m->SupportsFirmwareUpdate() &&
        (m->FirmwareSupported == 0 || m->FirmwareVersion < m->BuiltInFirmwareVersion))
      m->UpdatePending = 1;
    if (m->UpdatePending) ++pending;
  }
  ui_->SetUpdateCount(pending);
  for (TClassDevice* m : found) ui_->OfferRecovery(*m);
  return true;
}

int FirmwareUpdater::UpdateDeviceFirmware(TClassDevice& device, UpdateStatusTarget* status, bool interactive,
                                          bool useBuiltIn) {
  int result = kNoFile;
  std::string file;
  UpdateState& state = host_.update;
  state.DeviceBeingUpdated = &device;
  ui_->EnableFileEdit(false);
  FirmwareFileFilter filter = FirmwareFileFilterFor(device);
  if (useBuiltIn) {
    file = device.BuiltInFirmwareName;
  } else {
    file = ui_->ChooseFirmwareFile(filter).value_or("");
  }
  std::optional<uint16_t> version;
  if (!file.empty()) {
    result = kRefused;
    bool loaded = useBuiltIn ? LoadFirmwareImage(image_, file, device.BuiltInFirmwareData, device.BuiltInFirmwareSize)
                             : LoadFirmwareImage(image_, file, nullptr, 0);
    if (loaded) version = CheckFirmwareFile(image_, device, file);
    if (version) result = kUpdateRan;
  }
  if (useBuiltIn && interactive) {
    ui_->SetFileEditText(device.GetDisplayName() + u"(V: " +
                             Utf8ToUtf16(FormatFirmwareVersion(static_cast<uint16_t>(device.BuiltInFirmwareVersion))) +
                             u")",
                         !file.empty());
  } else {
    ui_->SetFileEditText(Utf8ToUtf16(file), !file.empty());
  }
  bool declined = false;
  if (result == kUpdateRan && !(useBuiltIn && !interactive)) {
    int answer = ui_->ShowMessageBox(kQuestionSkin, update_text::kConfirmUpdate,
                                     "\n\n(FW: " + FormatFirmwareVersion(*version) + ")", device.GetDisplayName());
    if (answer != 1) {
      result = kRefused;
      declined = true;
    }
  }
  if (result == kUpdateRan) {
    bool disabled = ui_->DisableMainWindow();
    state.FirmwareUpdateRunning = true;
    state.FirmwareUpdateBlocksIo = true;
    RunBootloader(device, status);
    state.FirmwareUpdateBlocksIo = false;
    state.FirmwareUpdateRunning = false;
    if (disabled) ui_->EnableMainWindow();
  } else if (result == kRefused && !declined) {
    ui_->ShowMessageBox(kErrorSkin, update_text::kFileError, "", device.GetDisplayName());
  }
  ui_->EnableFileEdit(true);
  state.DeviceBeingUpdated = nullptr;
  return result;
}

void FirmwareUpdater::RunBootloader(TClassDevice& device, UpdateStatusTarget* status) {
  switch (device.GetFirmwareUpdateKind()) {
    case 1: kind1_.Run(device, image_, status); break;
    case 3: kind3_.Run(device, image_, status); break;
    default: break;
  }
}

}  // namespace merovane
