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
  watch_.resize(static_cast<size_t>(std::max(catalogue_.ModelCount(), 0)));
  for (int i = 0; i < catalogue_.ModelCount(); ++i) {
    TClassDevice* m = catalogue_.Model(i);
    const bool alone = m && InBootloader(*m) && host_.update.DeviceBeingUpdated != m;
    if (alone != watch_[static_cast<size_t>(i)].alone) changed = true;
  }
  if (changed) CheckForFirmwareUpdates();
}

int32_t FirmwareUpdater::RunningVersion(TClassDevice& device) const {
  // A device in its bootloader runs nothing: its recovery is never a downgrade.
  if (!device.IsConnected() || device.FirmwareVersion <= 0 || InBootloader(device)) return -1;
  return device.FirmwareVersion;
}

bool FirmwareUpdater::UpdateWanted(TClassDevice& m) const {
  if (!m.IsConnected() || !m.SupportsFirmwareUpdate()) return false;
  // Without an image of its own (the hub) only unsupported firmware asks for a file.
  if (m.BuiltInFirmwareVersion < 0) return m.FirmwareSupported == 0;
  // The built-in image is offered only where it is newer: firmware this program does not know
  // that is newer than the image is left as it is rather than taken back.
  return m.FirmwareVersion < m.BuiltInFirmwareVersion;
}

bool FirmwareUpdater::CheckForFirmwareUpdates(bool settled) {
  Runtime& rt = host_.runtime;
  const uint32_t now = rt.Tick();
  watch_.resize(static_cast<size_t>(std::max(catalogue_.ModelCount(), 0)));
  // The bootloaders are watched even while the update loop runs: a device that is back in its
  // bootloader after its own update failed is found again, and offered once the loop is over.
  std::vector<bool> stranded(watch_.size(), false);
  for (int i = 0; i < catalogue_.ModelCount(); ++i) {
    TClassDevice* m = catalogue_.Model(i);
    BootWatch& w = watch_[static_cast<size_t>(i)];
    const bool alone = m && InBootloader(*m) && host_.update.DeviceBeingUpdated != m;
    if (!alone) {
      if (w.settleTimer) rt.StopTimer(w.settleTimer);
      w.settleTimer = 0;
    } else if (!w.alone) {
      w.aloneSince = now;
      // A mouse or keyboard shows its two interfaces one by one: its bootloader seen alone
      // counts only once it still is a moment later.
      if (m->GetFirmwareUpdateKind() == 1)
        w.settleTimer = rt.StartTimer(kStrandedSettleMs, false, [this, i] {
          watch_[static_cast<size_t>(i)].settleTimer = 0;
          CheckForFirmwareUpdates();
        });
    }
    w.alone = alone;
    const bool isStranded = alone && (!settled || m->GetFirmwareUpdateKind() != 1 ||
                                      static_cast<uint32_t>(now - w.aloneSince) >= kStrandedSettleMs);
    if (isStranded && !w.stranded &&
        std::find(offersDue_.begin(), offersDue_.end(), m) == offersDue_.end())
      offersDue_.push_back(m);
    w.stranded = isStranded;
    stranded[static_cast<size_t>(i)] = isStranded;
  }
  if (UpdateLoopRunning) return false;

  int pending = 0;
  for (int i = 0; i < catalogue_.ModelCount(); ++i) {
    TClassDevice* m = catalogue_.Model(i);
    if (!m) continue;
    const bool due = std::find(offersDue_.begin(), offersDue_.end(), m) != offersDue_.end();
    if (stranded[static_cast<size_t>(i)]) {
      // Recovery is the obvious choice for a device that cannot work otherwise: ticked when found.
      if (due) m->UpdateDeselected = 0;
      m->UpdatePending = 1;
    } else if (host_.update.DeviceBeingUpdated == m) {
      // Its row stays while it re-enumerates.
    } else if (UpdateWanted(*m)) {
      m->UpdatePending = 1;
    } else if (m->UpdatePending) {
      // Running an image as new as the one offered, or gone: the offer goes.
      m->UpdatePending = 0;
      m->UpdateDeselected = 1;
    }
    if (m->UpdatePending) ++pending;
  }
  std::vector<TClassDevice*> found;
  for (TClassDevice* m : offersDue_)
    for (int i = 0; i < catalogue_.ModelCount(); ++i)
      if (catalogue_.Model(i) == m && stranded[static_cast<size_t>(i)]) found.push_back(m);
  offersDue_.clear();
  ui_->SetUpdateCount(pending);
  for (TClassDevice* m : found) ui_->OfferRecovery(*m);
  return true;
}

std::string UpdateVersions::Appendix() const {
  if (!Older()) return "\n\n(FW: " + FormatFirmwareVersion(image) + ")";
  return "\n\n(FW: " + Change() + ")";
}

std::string UpdateVersions::Change() const {
  if (running < 0) return FormatFirmwareVersion(image);
  return FormatFirmwareVersion(static_cast<uint16_t>(running)) + " \u2192 " + FormatFirmwareVersion(image) +
         (Older() ? ", older" : "");
}

int FirmwareUpdateUi::AskUpdate(TClassDevice& device, const UpdateVersions& versions) {
  return ShowMessageBox(FirmwareUpdater::kQuestionSkin, update_text::kConfirmUpdate, versions.Appendix(),
                        device.GetDisplayName());
}

FirmwareUpdater::~FirmwareUpdater() {
  for (BootWatch& w : watch_)
    if (w.settleTimer) host_.runtime.StopTimer(w.settleTimer);
}

int FirmwareUpdater::UpdateDeviceFirmware(TClassDevice& device, UpdateStatusTarget* status, bool interactive,
                                          bool useBuiltIn, OlderImage older) {
  int result = kNoFile;
  std::string file;
  UpdateState& state = host_.update;
  lastRefusal_ = UpdateRefusal::kNoFile;
  lastVersions_ = UpdateVersions{RunningVersion(device), 0};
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
    lastRefusal_ = UpdateRefusal::kFileError;
  }
  if (useBuiltIn && interactive) {
    ui_->SetFileEditText(device.GetDisplayName() + u"(V: " +
                             Utf8ToUtf16(FormatFirmwareVersion(static_cast<uint16_t>(device.BuiltInFirmwareVersion))) +
                             u")",
                         !file.empty());
  } else {
    ui_->SetFileEditText(Utf8ToUtf16(file), !file.empty());
  }
  if (version) lastVersions_.image = *version;
  // An image older than the running firmware is never written without the user asking for it:
  // refused, or asked about with both versions shown where an update would otherwise ask nothing.
  const bool downgrade = result == kUpdateRan && lastVersions_.Older() && older != OlderImage::kAllow;
  if (downgrade && older == OlderImage::kRefuse) {
    result = kRefused;
    lastRefusal_ = UpdateRefusal::kOlder;
  }
  bool declined = false;
  if (result == kUpdateRan && (downgrade || !(useBuiltIn && !interactive))) {
    // Where older images are let through as any other, the question names the image alone.
    const UpdateVersions asked = older == OlderImage::kAllow ? UpdateVersions{-1, lastVersions_.image} : lastVersions_;
    if (ui_->AskUpdate(device, asked) != 1) {
      result = kRefused;
      declined = true;
      lastRefusal_ = UpdateRefusal::kDeclined;
    }
  }
  if (result == kUpdateRan) {
    lastRefusal_ = UpdateRefusal::kNone;
    // Whatever the device was before, it is the update's now; should it still (or again) run only
    // its bootloader afterwards, that is a new finding, offered anew.
    for (int i = 0; i < catalogue_.ModelCount() && static_cast<size_t>(i) < watch_.size(); ++i) {
      if (catalogue_.Model(i) != &device) continue;
      BootWatch& w = watch_[static_cast<size_t>(i)];
      if (w.settleTimer) host_.runtime.StopTimer(w.settleTimer);
      w = BootWatch{};
    }
    bool disabled = ui_->DisableMainWindow();
    state.FirmwareUpdateRunning = true;
    state.FirmwareUpdateBlocksIo = true;
    RunBootloader(device, status);
    state.FirmwareUpdateBlocksIo = false;
    state.FirmwareUpdateRunning = false;
    if (disabled) ui_->EnableMainWindow();
  } else if (lastRefusal_ == UpdateRefusal::kOlder) {
    ui_->ShowMessageBox(kErrorSkin, update_text::kFileError, lastVersions_.Appendix(), device.GetDisplayName());
  } else if (result == kRefused && !declined) {
    ui_->ShowMessageBox(kErrorSkin, update_text::kFileError, "", device.GetDisplayName());
  }
  ui_->EnableFileEdit(true);
  state.DeviceBeingUpdated = nullptr;
  // Whatever the outcome, a device now in its bootloader is looked at afresh (and offered its
  // recovery once it stays there), and a device now running the image loses its offer.
  if (result == kUpdateRan) CheckForFirmwareUpdates();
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
