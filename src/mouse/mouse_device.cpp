/*
 * Model of one mouse: profile records, and a byte image of the mouse's memory holding the settings
 * area followed by the button blocks, as kTavikAreas lays them out. On attach the image is read
 * from the device, checked and adopted into the active profile, with macro and shortcut entries
 * handed to the macro adopter; the profile is written back when the image is invalid or a function
 * code was repaired. Writes send only the areas that differ from the image unless forced, previews
 * go out as a feature report, and an LED poll reads the colour back for the page's simulation.
 * Calibration runs a modal dialog driven by button clicks and status events from input reports.
 */
#include "mouse/mouse_device.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "device/function_menu.h"
#include "mouse/mouse_rules.h"

namespace merovane {
namespace {

// StoreMemoryAnswer places each read answer into the image by these entries: settings at image
// offset 0, button blocks right after the settings.
constexpr MemoryArea kTavikAreas[] = {
    {kTavikSettingsAddress, kTavikSettingsSize, 0},
    {kTavikButtonsAddress, kTavikButtonsSize, kTavikSettingsSize},
};

}  // namespace

TClassDeviceTavik::TClassDeviceTavik(DeviceHost& host)
    : ProfileModel(host, kVendorId, kProductId, kConfigFile, kProfileExt, kLedPollIntervalMs) {
  LoadActiveProfile(kConfigFile);
  // Until the files are read the image and the records hold the factory values.
  for (int p = 0; p < kProfileCount; ++p) profiles_[static_cast<size_t>(p)].Reset(p);
  ImageFromProfile(profiles_[static_cast<size_t>(ActiveProfile)]);
}

TClassDeviceTavik::~TClassDeviceTavik() { StopLedPoll(); }

// ---------------------------------------------------------------- records and files








void TClassDeviceTavik::ImageFromProfile(const TavikProfile& profile) {
  // Same order as kTavikAreas, so offset kTavikSettingsSize starts the first button block.
  auto s = profile.Settings();
  auto b = profile.ButtonBlocks();
  std::copy(s.begin(), s.end(), image_.begin());
  std::copy(b.begin(), b.end(), image_.begin() + kTavikSettingsSize);
}

void TClassDeviceTavik::RebuildDeviceAreas() {
  // Every record rebuilds its device bytes before the current profile's pointer settings reach the
  // desktop.
  for (auto& record : profiles_) record.RebuildDeviceArea();
  ApplyPointerSettings(CurrentProfile);
}



void TClassDeviceTavik::ApplyPointerSettings(int profile) {
  // Desktop settings are touched only with a desktop, a connected mouse and supported firmware.
  if (!desktop_ || !IsConnected() || !FirmwareSupported) return;
  int p = Resolve(profile);
  if (p < 0 || p >= kProfileCount) return;
  const TavikProfile& r = profiles_[static_cast<size_t>(p)];
  bool wanted = r.PointerAccelerationByte() != 0;
  // A value is changed only when it differs; an unreadable acceleration is left alone, while an
  // unreadable speed or double-click time is set anyway.
  if (auto on = desktop_->PointerAcceleration(); on && *on != wanted) desktop_->SetPointerAcceleration(wanted);
  int speed = r.PointerSpeed();
  // Speeds outside 1..20 and double-click times outside 200..900 leave the desktop as it is.
  if (speed >= 1 && speed <= 20) {
    auto now = desktop_->PointerSpeed();
    if (!now || *now != speed) desktop_->SetPointerSpeed(speed);
  }
  int dbl = r.DoubleClickTime();
  if (dbl >= 200 && dbl <= 900) {
    auto now = desktop_->DoubleClickTime();
    if (!now || *now != dbl) desktop_->SetDoubleClickTime(dbl);
  }
}



// ---------------------------------------------------------------- protocol

bool TClassDeviceTavik::ReadDeviceImage() {
  LoadProfiles(ActiveProfile);
  // The tracker covers the whole image; the chain stops at the first failed step.
  readTracker_.Begin(image_.size());
  // Only a read whose every byte arrived is the mouse's memory; an echoed read with lost data
  // leaves the profile's own bytes in the image.
  return SendCommand(kCmdGetStatus, 0, nullptr, 0) && ReadMemory(kTavikSettingsAddress, kTavikSettingsSize) &&
         ReadMemory(kTavikButtonsAddress, kTavikButtonsSize) && readTracker_.Complete(0, image_.size());
}

bool TClassDeviceTavik::AdoptDeviceImage() {
  // Every block is checked before anything is copied, so an invalid image leaves the active
  // profile untouched and returns false, which makes OnAttached write the profile to the mouse.
  std::span<const uint8_t> settings(image_.data(), kTavikSettingsSize);
  if (!SettingsBlockValid(settings)) return false;
  for (size_t k = 0; k < kTavikButtonCount; ++k)
    if (!ButtonBlockValid(std::span<const uint8_t>(image_.data() + kTavikSettingsSize + kTavikButtonBlockSize * k,
                                                   kTavikButtonBlockSize)))
      return false;

  TavikProfile& active = profiles_[static_cast<size_t>(ActiveProfile)];
  std::copy_n(image_.begin(), kTavikSettingsSize, active.Settings().begin());
  std::copy_n(image_.begin() + kTavikSettingsSize, kTavikButtonsSize, active.ButtonBlocks().begin());

  bool repaired = false;
  for (size_t k = 0; k < kTavikButtonCount; ++k) {
    // Each button has a primary and an Fn block; entry index is k + 8 * l, e.g. button 2's Fn
    // block is entry 10.
    for (size_t l = 0; l < 2; ++l) {
      size_t offset = l == 0 ? kButtonPrimaryOffset : kButtonFnOffset;
      AssignmentBlock block{};
      std::copy_n(active.ButtonBlock(k).begin() + static_cast<std::ptrdiff_t>(offset), kAssignmentBlockSize,
                  block.begin());
      if (RepairFunctionCode(block)) repaired = true;
      size_t e = k + 8 * l;
      AssignmentEntry entry = active.GetEntry(e);
      if (EntryBlock(entry) != block) {
        SetEntryBlock(entry, block);
      }
      // The adopter may rename the entry or change its editor state; the entry is stored back into
      // the profile afterwards either way.
      if (adopter_) {
        if (BlockKind(block) == kKindMacro) adopter_->AdoptDeviceMacro(entry);
        else if (BlockKind(block) == kKindShortcut) adopter_->DeriveShortcutFlags(entry);
      }
      active.SetEntry(e, entry);
    }
  }
  // Only the active profile was changed, so only it is saved.
  SaveProfiles(ActiveProfile);
  // A repaired function code returns false so that OnAttached sends the profile back to the mouse.
  return !repaired;
}

bool TClassDeviceTavik::WriteProfileToDevice(bool makeActive, bool force) {
  BusyScope busy(window_);
  EnsureProfilesLoaded();
  if (makeActive) SetActiveProfile(CurrentProfile);
  // Areas are rebuilt and all profiles saved before any device traffic.
  RebuildDeviceAreas();
  SaveProfiles(-1);
  const TavikProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  if (!SendCommand(kCmdBeginWrite, 0, nullptr, 0)) return false;
  bool ok = true;
  auto settings = profile.Settings();
  // The image holds what was last read or written, so an unchanged settings area is skipped unless
  // forced.
  bool settingsSame = std::equal(settings.begin(), settings.end(), image_.begin());
  if (force || !settingsSame) ok = WriteMemory(kTavikSettingsAddress, kTavikSettingsSize, settings.data(), true);
  if (ok) {
    for (size_t k = 0; k < kTavikButtonCount; ++k) {
      auto block = profile.ButtonBlock(k);
      auto imageBlock = image_.begin() + static_cast<std::ptrdiff_t>(kTavikSettingsSize + kTavikButtonBlockSize * k);
      // Unchanged button blocks are skipped the same way; the first failed block write ends the
      // loop.
      if (!force && std::equal(block.begin(), block.end(), imageBlock)) continue;
      if (!WriteMemory(static_cast<uint16_t>(kTavikButtonsAddress + kTavikButtonBlockSize * k), kTavikButtonBlockSize,
                       block.data(), false)) {
        ok = false;
        break;
      }
    }
  }
  // The end command is sent even after a failed write, and its own failure also fails the result.
  if (!SendCommand(kCmdEndWrite, 0, nullptr, 0)) ok = false;
  ReadLedColour();
  // The image now holds the profile's bytes, so the next write compares against them.
  ImageFromProfile(profile);
  return ok;
}

bool TClassDeviceTavik::SendPreview(bool restore, bool closing) {
  const TavikProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  uint8_t payload[kTavikSettingsSize];
  // The first 47 bytes come from the profile; bytes 47 and 48 carry the edit marker for a live
  // preview, or 0 when restoring or closing.
  std::copy_n(profile.Settings().begin(), 47, payload);
  uint8_t marker = (restore || closing) ? 0x00 : kPreviewEditMarker;
  payload[47] = marker;
  payload[48] = marker;
  // The busy state is shown only for a restore that is not part of closing.
  BusyScope busy(window_, restore && !closing);
  bool ok = SetFeatureReport(kPreviewReportId, payload, kTavikSettingsSize);
  if (ok) ReadLedColour();
  return ok;
}




void TClassDeviceTavik::ReadLedColour() {
  // The poll is halted while the report is read and restarted only if it was running before.
  bool wasRunning = LedPollRunning();
  StopLedPoll();
  uint8_t rgb[3] = {};
  uint32_t colour = kFailedLedColour;
  if (GetFeatureReport(kLedReportId, rgb, 3))
    colour = static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2]) << 16;
  lastLedColour_ = colour;
  lastLedIntensity_ = LedIntensity(profiles_[static_cast<size_t>(CurrentProfile)].Setting(tavik_settings::kBrightness));
  if (pages_) pages_->PaintLedSim(colour, lastLedIntensity_);
  if (wasRunning) StartLedPoll();
}

void TClassDeviceTavik::LedPollTick() {
  Runtime& rt = Host().runtime;
  if (rt.Terminating() || Host().update.FirmwareUpdateRunning || Busy || !window_) return;
  WindowState w = window_->QueryWindowState(*this);
  // The LED is read only while this mouse's window is current, visible, in front and idle.
  if (!w.isCurrentDevice || !w.visible || w.minimised || !w.foreground || w.busy || w.popupMenuOpen ||
      w.pageClickRunning || w.primaryButtonHeld)
    return;
  ReadLedColour();
}

void TClassDeviceTavik::HandleStatus(const uint8_t* data) {
  TavikProfile& active = profiles_[static_cast<size_t>(ActiveProfile)];
  uint8_t rate = data[1];
  // Rates other than 1, 2, 4 and 8 and levels of 6 or more are ignored; the current level is
  // marked enabled.
  if (rate == 1 || rate == 2 || rate == 4 || rate == 8) active.Setting(tavik_settings::kReportRate) = rate;
  if (data[2] < 6) active.Setting(tavik_settings::kDpiLevel) = data[2];
  uint8_t level = active.Setting(tavik_settings::kDpiLevel);
  if (level < 6) active.Setting(tavik_settings::DpiEnabled(level)) = 1;
  // The image gets the same bytes, so the next write does not see them as a change.
  image_[tavik_settings::kReportRate] = active.Setting(tavik_settings::kReportRate);
  image_[tavik_settings::kDpiLevel] = active.Setting(tavik_settings::kDpiLevel);
  if (CurrentProfile == ActiveProfile && pages_) pages_->RefreshReportRateSlider();
}

bool TClassDeviceTavik::HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size) {
  // Reports that are not command answers return false; any command answer returns true, known or
  // not.
  if (!IsCommandAnswer(reportId, size) || !data) return false;
  switch (data[0]) {
    case kCmdGetStatus:
      HandleStatus(data);
      break;
    case kCmdReadMemory:
      if (auto answer = DecodeMemoryAnswer(data, size)) StoreMemoryAnswer(kTavikAreas, image_, *answer, &readTracker_);
      break;
    case kEvtCalibrationStatus:
      HandleCalibrationStatus(data[1]);
      break;
    case kEvtButtonFunction:
      // The host function number is data[1] plus 256 per catalogue index: function 5 with index 2
      // posts 517.
      if (window_) window_->PostHostFunction(static_cast<uint32_t>(data[1]) + 256u * static_cast<uint32_t>(catalogueIndex_));
      break;
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- slots

void TClassDeviceTavik::OnAttached() {
  const int32_t serial = AttachSerial;
  // The profile is written to the mouse only after a complete read whose adoption failed or
  // repaired a code.
  if (ReadDeviceImage() && !AdoptDeviceImage()) WriteProfileToDevice(false, false);
  ApplyPointerSettings(ActiveProfile);
  // A mouse unplugged while it was being read has been detached inside the exchange already; it
  // must not be left marked ready.
  if (AttachSerial == serial && (IsVirtual() || IsConnected())) Ready = 1;
}

void TClassDeviceTavik::OnDetached() {
  if (calibration_.open) CloseCalibration();
}

void TClassDeviceTavik::OnProfileSelected(int32_t) {
  EnsureProfilesLoaded();
  if (pages_) pages_->RefreshAllPages();
  // Every profile switch previews its settings on the mouse.
  SendPreview(false, false);
}

int32_t TClassDeviceTavik::BeforeShowPage(int32_t index) {
  // The LED poll starts before any page is shown; the index passes through unchanged.
  StartLedPoll();
  return index;
}

void TClassDeviceTavik::OnPageShown(int32_t index) {
  if (index == 1 && pages_) pages_->RefreshBacklightPage();
  ReadLedColour();
}



void TClassDeviceTavik::TakeDpiEditValues() {
  if (!pages_) return;
  std::array<std::u16string, 6> texts;
  if (!pages_->GetDpiEditTexts(texts)) return;
  TavikProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  for (size_t i = 0; i < 6; ++i) {
    // The edit's value is stored in hundreds less one, e.g. 1600 becomes 15; the edit shows the
    // value actually used.
    int v = DpiValueOnApply(texts[i]);
    std::u16string shown = Utf8ToUtf16(std::to_string(v));
    if (shown != texts[i]) pages_->SetDpiEditText(static_cast<int>(i), shown);
    profile.Setting(tavik_settings::DpiValue(i)) = static_cast<uint8_t>(v / 100 - 1);
  }
}

bool TClassDeviceTavik::HasUnappliedEdits(int32_t profile) {
  if (ProfileModel::HasUnappliedEdits(profile)) return true;
  // Edits on the pages belong to the current profile only; another profile never has unapplied DPI
  // edits.
  if ((profile >= 0 && profile != CurrentProfile) || !pages_) return false;
  std::array<std::u16string, 6> texts;
  if (!pages_->GetDpiEditTexts(texts)) return false;
  const TavikProfile& shown = profiles_[static_cast<size_t>(CurrentProfile)];
  for (size_t i = 0; i < 6; ++i)
    if (DpiValueOnApply(texts[i]) / 100 - 1 != shown.Setting(tavik_settings::DpiValue(i))) return true;
  return false;
}

void TClassDeviceTavik::ApplyEdits(bool makeActive) {
  // DPI edits are taken after the base class's and before the write, which makes the profile
  // active.
  TClassDevice::ApplyEdits(makeActive);
  TakeDpiEditValues();
  WriteProfileToDevice(true, false);
}

void TClassDeviceTavik::ResetProfileToDefaults() {
  EnsureProfilesLoaded();
  ResetProfile(CurrentProfile);
  if (pages_) pages_->RefreshAllPages();
  // A forced write sends every area, whatever the image holds.
  WriteProfileToDevice(true, true);
}







void TClassDeviceTavik::AfterProfilesLoaded() { ImageFromProfile(profiles_[static_cast<size_t>(ActiveProfile)]); }

void TClassDeviceTavik::RestorePreview(bool closing) { SendPreview(true, closing); }

void TClassDeviceTavik::DeriveShownFields(TavikProfile& record) { SyncColourSelection(record); }

void TClassDeviceTavik::RefreshPagesAfterImport() {
  if (pages_) pages_->RefreshAllPages();
}

bool TClassDeviceTavik::CreatePages(const std::filesystem::path& skinFolder, PageOwner* owner, int left, int top) {
  CreateProfilePages(skinFolder, owner, left, top);
  LastPage = 2;
  return true;
}

bool TClassDeviceTavik::ApplyLightSyncValues(const LightSyncValues* values, bool commit) {
  TavikProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  // Without values and without saved settings there is nothing to restore.
  if (!values && !lightSyncSaved_) return true;
  // The first non-committing call saves the settings, so a later call with no values puts them
  // back: values, values, then null restores what preceded the first.
  if (values && !lightSyncSaved_ && !commit) {
    lightSyncSaved_.emplace();
    std::copy(profile.Settings().begin(), profile.Settings().end(), lightSyncSaved_->begin());
  }
  if (!values) {
    std::copy(lightSyncSaved_->begin(), lightSyncSaved_->end(), profile.Settings().begin());
    lightSyncSaved_.reset();
  } else {
    profile.SetEffectColour(values->colour);
    // Effect choices 0..3 map to 1, 2, 4 and 5; choices of 4 or more leave the effect as it was.
    static constexpr uint8_t kEffectFor[] = {1, 2, 4, 5};
    if (values->effect < 4) profile.Setting(tavik_settings::kEffect) = kEffectFor[values->effect];
    profile.Setting(tavik_settings::kSpeed) = values->speed;
    profile.Setting(tavik_settings::kBrightness) = static_cast<uint8_t>(values->brightness + 1);
  }
  SyncColourSelection(profile);
  if (pages_) pages_->RefreshBacklightPage();
  bool took = SendPreview(false, false);
  // A commit drops the saved settings, so nothing can restore over the committed values.
  if (commit) lightSyncSaved_.reset();
  return took;
}

// ---------------------------------------------------------------- calibration

bool TClassDeviceTavik::OpenCalibration(CalibrationDialogView& view) {
  // The view is kept only once the mouse entered calibration; RunModal returns when the dialog
  // closes, then the mouse is told to leave.
  calibration_ = CalibrationState{};
  calibrationView_ = nullptr;
  if (!SendCommand(kCmdCalibrationEnter, 0, nullptr, 0)) return false;
  calibrationView_ = &view;
  calibration_.open = true;
  ShowCalibrationStep(1);
  view.RunModal(*this);
  calibration_.open = false;
  {
    BusyScope busy(window_);
    calibrationView_ = nullptr;
    SendCommand(kCmdCalibrationLeave, 0, nullptr, 0);
  }
  return true;
}

void TClassDeviceTavik::ShowCalibrationStep(int step) {
  calibration_.step = step;
  // Progress is shown only in step 2, starting from 0.
  calibration_.progressVisible = step == 2;
  if (step == 2) calibration_.progress = 0;
  if (calibrationView_) calibrationView_->Refresh();
}

void TClassDeviceTavik::CloseCalibration() {
  // closeRequested keeps the view from being closed twice.
  if (!calibration_.open || calibration_.closeRequested) return;
  calibration_.closeRequested = true;
  if (calibrationView_) calibrationView_->Close();
}

void TClassDeviceTavik::CalibrationClickStart() {
  if (!calibration_.open) return;
  // A refused start closes the dialog instead of moving to step 2.
  if (SendCommand(kCmdCalibrationStart, 0, nullptr, 0)) ShowCalibrationStep(2);
  else CloseCalibration();
}

void TClassDeviceTavik::CalibrationClickDefault() {
  if (!calibration_.open) return;
  SendCommand(kCmdCalibrationDefault, 0, nullptr, 0);
  CloseCalibration();
}

void TClassDeviceTavik::CalibrationClickComplete() {
  if (!calibration_.open) return;
  // Confirming without success puts the mouse's own calibration back.
  if (calibration_.success == 0) SendCommand(kCmdCalibrationDefault, 0, nullptr, 0);
  CloseCalibration();
}

void TClassDeviceTavik::CalibrationClickCancel() { CloseCalibration(); }

void TClassDeviceTavik::HandleCalibrationStatus(uint8_t status) {
  if (!calibration_.open || calibration_.closeRequested || !calibration_.progressVisible) return;
  // Statuses 2, 3 and 4 end the progress at 100 and show step 3; only 2 and 3 count as success, so
  // completing after 4 restores the default calibration.
  if (status == 2 || status == 3 || status == 4) {
    calibration_.progress = 100;
    if (status != 4) calibration_.success = 1;
    ShowCalibrationStep(3);
  } else {
    // Any other status advances the progress by 1, never past 100.
    calibration_.progress = std::min(calibration_.progress + 1, 100);
    if (calibrationView_) calibrationView_->Refresh();
  }
}

bool TClassDeviceTavik::ApplyLightSync(const LightSyncValues* values, bool commit, bool defer) {
  (void)defer;
  return ApplyLightSyncValues(values, commit);
}

}  // namespace merovane
