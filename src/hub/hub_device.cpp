/*
 * Runs the PX-2203 hub, keeping the profile records and image_, the block last read from or
 * written to the hub. On attach the block is read through the memory protocol and adopted into the
 * active profile when its checksum holds; otherwise that profile is written over it. Page edits
 * change the current profile and are only previewed through a feature report. ApplyEdits and a
 * reset save the files and write the block. LED colours are read after each write or preview, and
 * by a poll that reads only while the hub's page is in view and idle.
 */
#include "hub/hub_device.h"

#include <algorithm>

#include "hub/hub_rules.h"

namespace merovane {
namespace {

// The hub has its lighting page only.
const PageTableEntry kHubPageTable[] = {{88, 88}};

// One area covers the whole block at 0x7E00; StoreMemoryAnswer uses it to place answered bytes
// into image_.
constexpr MemoryArea kBriselAreas[] = {{kBriselBlockAddress, kBriselBlockSize, 0}};

}  // namespace

TClassDeviceBrisel::TClassDeviceBrisel(DeviceHost& host)
    : ProfileModel(host, kVendorId, kProductId, kConfigFile, kProfileExt, kLedPollIntervalMs) {
  // A saved selection outside the profile range resets all three indices to profile 0.
  LoadActiveProfile(kConfigFile);
  if (ActiveProfile < 0 || ActiveProfile >= kProfileCount) ActiveProfile = CommittedProfile = CurrentProfile = 0;
  // Every record starts from its defaults; the profile files are read later, by LoadProfiles or
  // EnsureProfilesLoaded.
  for (int p = 0; p < kProfileCount; ++p) profiles_[static_cast<size_t>(p)].Reset(p);
  auto b = profiles_[static_cast<size_t>(ActiveProfile)].Block();
  // Until the hub is read, image_ holds the active profile's default block, and unforced writes
  // compare against it.
  std::copy(b.begin(), b.end(), image_.begin());
}

TClassDeviceBrisel::~TClassDeviceBrisel() {
  // The poll and any pending preview timer stop first, because the timer's callback captures this.
  StopLedPoll();
  if (previewTimer_) Host().runtime.StopTimer(previewTimer_);
}

// ---------------------------------------------------------------- records and files












// ---------------------------------------------------------------- protocol

bool TClassDeviceBrisel::ReadDeviceImage() {
  // Profiles are loaded before the read, so an adopted block lands in the loaded active record and
  // is saved with it.
  LoadProfiles(ActiveProfile);
  // The tracker is told to expect all of image_; Complete then fails unless StoreMemoryAnswer,
  // called from HandleInputReport, filled it.
  readTracker_.Begin(image_.size());
  // An echoed read whose data never arrived leaves the image as it was: that is not the hub's
  // block and must not be adopted over the user's profile.
  return SendCommand(kCmdGetStatus, 0, nullptr, 0) && ReadDeviceMemory(*this, kBriselBlockAddress, kBriselBlockSize) &&
         readTracker_.Complete(0, image_.size());
}

bool TClassDeviceBrisel::AdoptDeviceImage() {
  // A bad checksum refuses the block, and OnAttached then writes the active profile to the hub
  // instead.
  if (!BriselBlockValid(image_)) return false;
  BriselProfile& active = profiles_[static_cast<size_t>(ActiveProfile)];
  std::copy(image_.begin(), image_.end(), active.Block().begin());
  SaveProfiles(ActiveProfile);  // seals the file checksum
  return true;
}

bool TClassDeviceBrisel::WriteProfileToDevice(bool makeActive, bool force) {
  BusyScope busy(window_);
  EnsureProfilesLoaded();
  // The files are saved before anything is sent, so they are kept even when the hub transfer
  // fails.
  if (makeActive) SetActiveProfile(CurrentProfile);
  for (auto& record : profiles_) record.SealChecksums();
  SaveProfiles(-1);
  const BriselProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  if (!SendCommand(kCmdBeginWrite, 0, nullptr, 0)) return false;
  bool ok = true;
  auto block = profile.Block();
  // Without force, the block is sent only when it differs from image_; ResetProfileToDefaults
  // passes force so the hub is written even when it matches.
  if (force || !std::equal(block.begin(), block.end(), image_.begin()))
    ok = WriteDeviceMemory(*this, kBriselBlockAddress, kBriselBlockSize, block.data(), true);
  // EndWrite is sent even after a failed memory write, and its own failure also makes the result
  // false.
  if (!SendCommand(kCmdEndWrite, 0, nullptr, 0)) ok = false;
  ReadLedColour();
  // image_ takes the profile's block even when a step failed, so the next unforced write compares
  // against what was meant to be sent.
  std::copy(block.begin(), block.end(), image_.begin());
  return ok;
}

bool TClassDeviceBrisel::SendPreview(bool restore, bool closing) {
  const BriselProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  uint8_t payload[kBriselBlockSize];
  // Only bytes 0..7, on through colour, are copied; the two checksum bytes are replaced by the
  // marker.
  std::copy_n(profile.Block().begin(), 8, payload);
  // Restoring or closing puts 0x00 in both marker bytes; an edit preview puts kPreviewEditMarker
  // there.
  uint8_t marker = (restore || closing) ? 0x00 : kPreviewEditMarker;
  payload[8] = marker;
  payload[9] = marker;
  BusyScope busy(window_, restore && !closing);
  bool ok = SetFeatureReport(kPreviewReportId, payload, kBriselBlockSize);
  if (ok) ReadLedColour();
  return ok;
}

void TClassDeviceBrisel::OnColourPanelChanged(uint32_t colour) {
  BriselProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  int32_t sel = profile.SelectedColour();
  // A stored selection outside 0..6 makes the panel edit basic colour 0.
  if (sel < 0 || sel >= static_cast<int32_t>(BriselProfile::kBasicColourCount)) sel = 0;
  profile.SetBasicColour(static_cast<size_t>(sel), colour);
  profile.SetEffectColour(colour);
  if (page_) page_->RefreshPage();
  SendPreview(false, false);
  if (previewTimer_) Host().runtime.StopTimer(previewTimer_);
  // A preview goes out at once and again kPreviewDelayMs (200 ms) after the latest change: each
  // change stops the pending timer and starts a new one, so a quick burst ends in one last
  // preview.
  previewTimer_ = Host().runtime.StartTimer(kPreviewDelayMs, false, [this] {
    previewTimer_ = 0;
    SendPreview(false, false);
  });
}




void TClassDeviceBrisel::ReadLedColour() {
  bool wasRunning = LedPollRunning();
  // The poll is paused during the read and restarted only if it was running before.
  StopLedPoll();
  uint8_t rgb[3 * kLedCount] = {};
  std::array<uint32_t, kLedCount> colours;
  // LED i takes rgb[3i..3i+2], packed like the effect colour: bytes 1, 2, 3 become 0x030201.
  if (GetFeatureReport(kLedReportId, rgb, sizeof rgb)) {
    for (size_t i = 0; i < kLedCount; ++i)
      colours[i] = static_cast<uint32_t>(rgb[3 * i]) | static_cast<uint32_t>(rgb[3 * i + 1]) << 8 |
                   static_cast<uint32_t>(rgb[3 * i + 2]) << 16;
  } else {
    // A failed report paints all nine LEDs kFailedLedColour.
    colours.fill(kFailedLedColour);
  }
  lastLeds_ = colours;
  // The intensity comes from the shown profile's brightness field, not from the report.
  lastLedIntensity_ = HubLedIntensity(profiles_[static_cast<size_t>(CurrentProfile)].Field(brisel_block::kBrightness));
  if (page_) page_->PaintLedSims(colours, lastLedIntensity_);
  if (wasRunning) StartLedPoll();
}

void TClassDeviceBrisel::LedPollTick() {
  Runtime& rt = Host().runtime;
  // The tick does nothing while the program ends, while a firmware update runs, while busy, or
  // without window services.
  if (rt.Terminating() || Host().update.FirmwareUpdateRunning || Busy || !window_) return;
  WindowState w = window_->QueryWindowState(*this);
  // The read also needs the hub to be the current device in a visible, unminimised foreground
  // window with no menu, click or held button in progress.
  if (!w.isCurrentDevice || !w.visible || w.minimised || !w.foreground || w.busy || w.popupMenuOpen ||
      w.pageClickRunning || w.primaryButtonHeld)
    return;
  ReadLedColour();
}

void TClassDeviceBrisel::HandleStatus(const uint8_t* data) {
  BriselProfile& active = profiles_[static_cast<size_t>(ActiveProfile)];
  // Only on (stored as 0 or 1) and effect change, and only in the active profile; the page and
  // preview follow only when that profile is the shown one.
  active.Field(brisel_block::kOn) = data[1] != 0 ? 1 : 0;
  active.Field(brisel_block::kEffect) = data[2];
  if (CurrentProfile == ActiveProfile) {
    if (page_) page_->RefreshPage();
    SendPreview(false, false);
  }
}

bool TClassDeviceBrisel::HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size) {
  // Every command answer counts as handled, even one whose command is ignored below.
  if (!IsCommandAnswer(reportId, size) || !data) return false;
  switch (data[0]) {
    case kCmdGetStatus:
      HandleStatus(data);
      break;
    case kCmdReadMemory:
      // An answer that fails to decode is dropped.
      if (auto answer = DecodeMemoryAnswer(data, size)) StoreMemoryAnswer(kBriselAreas, image_, *answer, &readTracker_);
      break;
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- slots

void TClassDeviceBrisel::OnAttached() {
  // The serial taken here shows afterwards whether the hub was detached and attached again during
  // the exchange.
  const int32_t serial = AttachSerial;
  // A failed read leaves the hub untouched; a read that cannot be adopted leads to a write of the
  // active profile without making it active.
  if (ReadDeviceImage() && !AdoptDeviceImage()) WriteProfileToDevice(false, false);
  // A hub unplugged while it was being read has been detached inside the exchange already.
  if (AttachSerial == serial && (IsVirtual() || IsConnected())) Ready = 1;
}

void TClassDeviceBrisel::OnProfileSelected(int32_t) {
  EnsureProfilesLoaded();
  if (page_) page_->RefreshPage();
  ReadLedColour();
  SyncHubColourSelection(profiles_[static_cast<size_t>(CurrentProfile)]);
  SendPreview(false, false);
}

int32_t TClassDeviceBrisel::BeforeShowPage(int32_t index) {
  // The LED poll starts before the page appears, and the page index passes through unchanged.
  StartLedPoll();
  return index;
}

void TClassDeviceBrisel::OnPageShown(int32_t index) {
  if (index == 0 && page_) page_->RefreshPage();
  ReadLedColour();
}



void TClassDeviceBrisel::ApplyEdits(bool makeActive) {
  TClassDevice::ApplyEdits(makeActive);
  // The hub write always makes the current profile active.
  WriteProfileToDevice(true, false);
}

void TClassDeviceBrisel::ResetProfileToDefaults() {
  EnsureProfilesLoaded();
  ResetProfile(CurrentProfile);
  if (page_) page_->RefreshPage();
  WriteProfileToDevice(true, true);
}




int TClassDeviceBrisel::GetPageTable(const PageTableEntry** table) {
  if (table) *table = kHubPageTable;
  // The table holds one page, so the count is 1.
  return 1;
}

void TClassDeviceBrisel::RestorePreview(bool closing) { SendPreview(true, closing); }

void TClassDeviceBrisel::DeriveShownFields(BriselProfile& record) { SyncHubColourSelection(record); }

void TClassDeviceBrisel::RefreshPagesAfterImport() {
  if (page_) page_->RefreshPage();
}

bool TClassDeviceBrisel::CreatePages(const std::filesystem::path& skinFolder, PageOwner* owner, int left, int top) {
  return CreateProfilePages(skinFolder, owner, left, top);
}

bool TClassDeviceBrisel::ApplyLightSyncValues(const LightSyncValues* values, bool commit) {
  BriselProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  // Giving back with nothing saved has nothing to restore.
  if (!values && !lightSyncSaved_) return true;
  // Only a first non-commit call saves the profile's block; a commit without a saved block saves
  // nothing, so its values stay.
  if (values && !lightSyncSaved_ && !commit) {
    lightSyncSaved_.emplace();
    std::copy(profile.Block().begin(), profile.Block().end(), lightSyncSaved_->begin());
  }
  if (!values) {
    // The give-back restores the saved block and forgets it.
    std::copy(lightSyncSaved_->begin(), lightSyncSaved_->end(), profile.Block().begin());
    lightSyncSaved_.reset();
  } else {
    using namespace brisel_block;
    profile.SetEffectColour(values->colour);
    profile.Field(kOn) = 1;
    // Light Sync effects 0..3 become hub effects 7, 5, 3, 1, so effect 1 becomes 5; effect 4 or
    // higher leaves the effect as it was.
    static constexpr uint8_t kEffectFor[] = {7, 5, 3, 1};
    if (values->effect < 4) profile.Field(kEffect) = kEffectFor[values->effect];
    profile.Field(kSpeed) = values->speed;
    // The hub's brightness scale starts at 0 like Light Sync's: taken as it is.
    profile.Field(kBrightness) = values->brightness;
  }
  SyncHubColourSelection(profile);
  if (page_) page_->RefreshPage();
  bool took = SendPreview(false, false);
  // A commit drops the saved block, so the Light Sync values become the profile's own.
  if (commit) lightSyncSaved_.reset();
  return took;
}

bool TClassDeviceBrisel::ApplyLightSync(const LightSyncValues* values, bool commit, bool defer) {
  (void)defer;
  return ApplyLightSyncValues(values, commit);
}

}  // namespace merovane
