/*
 * Drives the PX-2202 keyboard through feature reports and memory commands. It reads the LED matrix
 * description and reads the settings, maps and block areas into image_. After checking those areas
 * it adopts them into the active profile record and writes back only the areas that differ from
 * it, and it previews edits inside a begin/end bracket. image_ mirrors keyboard memory: writes
 * compare the profile against it and reset it from the profile afterwards. ExchangeScope counts
 * running exchanges so the preview, reread and LED poll paths postpone or skip themselves.
 * writeDepth_ decides whether a status answer replaces the shown settings or only flags a change
 * made during a write.
 */
#include "keyboard/keyboard_device.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "device/function_menu.h"
#include "keyboard/keyboard_rules.h"

namespace merovane {
namespace {

// Memory address, size and image_ offset of each area; StoreMemoryAnswer uses it to place memory
// answers into image_.
constexpr MemoryArea kQuorlAreas[] = {
    {kQuorlSettingsAddress, kQuorlSettingsSize, 0},
    {kQuorlMapsAddress, kQuorlMapsSize, kQuorlImageMapsOffset},
    {kQuorlBlocksAddress, kQuorlBlocksSize, kQuorlImageBlocksOffset},
};

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

// Zero rows and columns make Valid false, so ReadLiveLeds paints nothing until a description has
// been read again.
void QuorlMatrix::Clear() {
  rows = columns = tableRows = tableColumns = 0;
  elementMap.fill(0);
  keyTable.assign(8 * 32, 0xFF);
}

TClassDeviceQuorl::TClassDeviceQuorl(DeviceHost& host)
    : ProfileModel(host, kVendorId, kProductId, kConfigFile, kProfileExt, kLedPollIntervalMs) {
  LoadActiveProfile(kConfigFile);
  // An out-of-range stored index resets the active, committed and current profile indices together
  // to 0.
  if (ActiveProfile < 0 || ActiveProfile >= kProfileCount) ActiveProfile = CommittedProfile = CurrentProfile = 0;
  for (int p = 0; p < kProfileCount; ++p) profiles_[static_cast<size_t>(p)].Reset(p);
  ImageFromProfile(profiles_[static_cast<size_t>(ActiveProfile)]);
  matrix_.Clear();
}

TClassDeviceQuorl::~TClassDeviceQuorl() {
  // The timer callbacks capture this, so they are stopped before the object goes away.
  StopLedPoll();
  StopPreviewTimer();
  StopRereadTimer();
}

// ---------------------------------------------------------------- records and files








void TClassDeviceQuorl::ImageFromProfile(const QuorlProfile& profile) {
  // Afterwards image_ equals the profile, so the next write sends only areas changed since.
  std::copy(profile.Settings().begin(), profile.Settings().end(), image_.begin());
  std::copy(profile.Maps().begin(), profile.Maps().end(), image_.begin() + kQuorlImageMapsOffset);
  std::copy(profile.Blocks().begin(), profile.Blocks().end(), image_.begin() + kQuorlImageBlocksOffset);
}

void TClassDeviceQuorl::RebuildDeviceAreas() {
  for (auto& record : profiles_) record.RebuildDeviceArea();
}





void TClassDeviceQuorl::ApplyKeyRepeat(int delay, int speed, bool persist) {
  // The desktop is called only when the values it reports differ from the requested ones or cannot
  // be read. repeatTriedOut_ is set only by unsaved values that differ from the saved ones, and
  // OnDetached relies on it.
  if (!desktop_ || !IsConnected() || !FirmwareSupported) return;
  // Values the desktop keeps are what Cancel and close give back, so a Cancel after Apply does
  // not undo what was applied.
  if (persist) {
    savedRepeatDelay_ = delay;
    savedRepeatSpeed_ = speed;
  }
  repeatTriedOut_ = !persist && (delay != savedRepeatDelay_ || speed != savedRepeatSpeed_);
  auto d = desktop_->KeyRepeatDelay();
  auto s = desktop_->KeyRepeatRate();
  if (d && *d == delay && s && *s == speed) return;
  desktop_->SetKeyRepeat(delay, speed, persist);
}

// ---------------------------------------------------------------- protocol

bool TClassDeviceQuorl::ReadMatrixDescription() {
  ExchangeScope exchange(*this);
  // Clearing first means any failed step leaves the matrix invalid; the new description is built
  // in m and moved in only when every report arrived.
  matrix_.Clear();
  uint8_t desc[7] = {};
  if (!GetFeatureReport(kMatrixReportId, desc, sizeof desc)) return false;
  QuorlMatrix m;
  // Descriptor bytes are clamped to the 8 × 32 limits so elementMap and the LED report size stay
  // in range; example: a reported 40 columns becomes 32.
  m.rows = std::min<uint8_t>(desc[2], 8);
  m.columns = std::min<uint8_t>(desc[3], 32);
  m.tableRows = std::min<uint8_t>(desc[4], 8);
  m.tableColumns = std::min<uint8_t>(desc[5], 32);
  if (!m.Valid()) return false;
  if (!GetFeatureReport(kElementMapReportId, m.elementMap.data(), 256)) return false;
  std::vector<uint8_t> leds(m.LedReportSize());
  if (!GetFeatureReport(kLiveLedReportId, leds.data(), static_cast<uint16_t>(leds.size()))) return false;
  m.keyTable.assign(static_cast<size_t>(m.tableRows) * m.tableColumns, 0);
  if (!GetFeatureReport(kKeyTableReportId, m.keyTable.data(), static_cast<uint16_t>(m.keyTable.size()))) return false;
  matrix_ = std::move(m);
  return true;
}

bool TClassDeviceQuorl::ReadDeviceImage() {
  ExchangeScope exchange(*this);
  LoadProfiles(ActiveProfile);
  if (!FirmwareSupported) return false;
  if (!SendCommand(kCmdGetStatus, 0, nullptr, 0)) return false;
  // Only a read whose every byte arrived is the keyboard's memory; an echoed read with lost data
  // leaves the profile's own bytes in the image.
  readTracker_.Begin(image_.size());
  // Settings and maps try one fast feature read each and fall back to memory reads. Blocks come
  // only through memory reads, whose answers HandleInputReport stores and marks in readTracker_.
  // The image counts as read only when every range is complete.
  if (GetFeatureReport(kSettingsReportId, image_.data(), kQuorlSettingsSize))
    readTracker_.Mark(0, kQuorlSettingsSize);
  else if (!ReadDeviceMemory(*this, kQuorlSettingsAddress, kQuorlSettingsSize))
    return false;
  if (GetFeatureReport(kMapsReportId, image_.data() + kQuorlImageMapsOffset, kQuorlMapsSize))
    readTracker_.Mark(kQuorlImageMapsOffset, kQuorlMapsSize);
  else if (!ReadDeviceMemory(*this, kQuorlMapsAddress, kQuorlMapsSize))
    return false;
  return ReadDeviceMemory(*this, kQuorlBlocksAddress, kQuorlBlocksSize) &&
         readTracker_.Complete(0, kQuorlSettingsSize) && readTracker_.Complete(kQuorlImageMapsOffset, kQuorlMapsSize) &&
         readTracker_.Complete(kQuorlImageBlocksOffset, kQuorlBlocksSize);
}

bool TClassDeviceQuorl::AdoptDeviceImage() {
  if (!FirmwareSupported) return false;
  // Every area is checked before any byte is copied, so an invalid area leaves the active record
  // untouched and returns false.
  if (!QuorlAreaValid(std::span<const uint8_t>(image_.data(), kQuorlSettingsSize)) ||
      !QuorlAreaValid(std::span<const uint8_t>(image_.data() + kQuorlImageMapsOffset, kQuorlMapsSize)))
    return false;
  for (size_t k = 0; k < kQuorlBlockCount; ++k)
    if (!QuorlAreaValid(
            std::span<const uint8_t>(image_.data() + kQuorlImageBlocksOffset + kQuorlBlockSize * k, kQuorlBlockSize)))
      return false;

  // Only the active profile record takes the keyboard's bytes.
  QuorlProfile& active = profiles_[static_cast<size_t>(ActiveProfile)];
  std::copy_n(image_.begin(), kQuorlSettingsSize, active.Settings().begin());
  std::copy_n(image_.begin() + kQuorlImageMapsOffset, kQuorlMapsSize, active.Maps().begin());
  std::copy_n(image_.begin() + kQuorlImageBlocksOffset, kQuorlBlocksSize, active.Blocks().begin());
  bool repaired = false;
  for (size_t k = 0; k < kQuorlBlockCount; ++k) {
    AssignmentBlock block{};
    std::copy_n(active.Block(k).begin(), kAssignmentBlockSize, block.begin());
    // A repaired function code makes the result false, which callers answer by writing the profile
    // back to the keyboard.
    if (RepairFunctionCode(block)) repaired = true;
    AssignmentEntry entry = active.GetEntry(k);
    // An entry is rewritten only when its block changed, so the macro adopter sees only changed
    // macro blocks.
    if (EntryBlock(entry) != block) {
      SetEntryBlock(entry, block);
      if (adopter_ && BlockKind(block) == kKindMacro) adopter_->AdoptDeviceMacro(entry);
      active.SetEntry(k, entry);
    }
  }
  SaveProfiles(ActiveProfile);  // seals the file checksum
  return !repaired;
}

bool TClassDeviceQuorl::WriteProfileToDevice(bool makeActive, bool force) {
  ExchangeScope exchange(*this);
  EnsureProfilesLoaded();
  // The write counts as running before its status request goes out: the answer is then only
  // compared with the shown profile and cannot take back the edits about to be written.
  const bool outermost = writeDepth_ == 0;
  ++writeDepth_;
  // Only the outermost write asks for status; nested writes share its bracket.
  if (outermost) SendCommand(kCmdGetStatus, 0, nullptr, 0);
  if (pages_) pages_->ClearKeyHighlights();
  StopPreviewTimer();
  StopRereadTimer();
  bool ok = false;
  {
    BusyScope busy(window_);
    if (makeActive) SetActiveProfile(CurrentProfile);
    RebuildDeviceAreas();
    const QuorlProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
    ApplyKeyRepeat(profile.RepeatDelay(), profile.RepeatSpeed(), true);
    if (FirmwareSupported && SendCommand(kCmdBeginWrite, 0, nullptr, 0)) {
      ok = true;
      SettingsChangedDuringWrite = 0;
      // The image keeps the checksums the keyboard sent: an area whose bytes match the profile
      // but whose checksum is damaged still differs from the profile's sealed area and is written.
      auto settings = profile.Settings();
      auto maps = profile.Maps();
      // The else-if chain stops at the first failed area: a failed settings write skips maps and
      // blocks. force writes every area whether it matches or not.
      if ((force || !std::equal(settings.begin(), settings.end(), image_.begin())) &&
          !WriteDeviceMemory(*this, kQuorlSettingsAddress, kQuorlSettingsSize, settings.data(), true)) {
        ok = false;
      } else if ((force || !std::equal(maps.begin(), maps.end(), image_.begin() + kQuorlImageMapsOffset)) &&
                 !WriteDeviceMemory(*this, kQuorlMapsAddress, kQuorlMapsSize, maps.data(), true)) {
        ok = false;
      } else {
        for (size_t k = 0; k < kQuorlBlockCount; ++k) {
          auto block = profile.Block(k);
          auto imageBlock = image_.begin() + static_cast<std::ptrdiff_t>(kQuorlImageBlocksOffset + kQuorlBlockSize * k);
          if (!force && std::equal(block.begin(), block.end(), imageBlock)) continue;
          if (!WriteDeviceMemory(*this, static_cast<uint16_t>(kQuorlBlocksAddress + kQuorlBlockSize * k),
                                 kQuorlBlockSize, block.data(), false)) {
            ok = false;
            break;
          }
        }
      }
      // The keyboard reported other settings while it was being written: its settings area is
      // written again until it holds the profile's.
      while (SettingsChangedDuringWrite) {
        // The flag is cleared before each rewrite, so the loop ends once a rewrite finishes
        // without a differing status. A failed rewrite while disconnected ends it, and
        // ProcessMessages lets further status reports arrive.
        SettingsChangedDuringWrite = 0;
        if (Host().runtime.Terminating()) break;
        if (!WriteDeviceMemory(*this, kQuorlSettingsAddress, kQuorlSettingsSize, settings.data(), true)) {
          if (!IsConnected()) break;
          Host().runtime.ProcessMessages();
        }
      }
      if (!SendCommand(kCmdEndWrite, 0, nullptr, 0)) ok = false;
      ReadLiveLeds();
      // image_ is reset from the profile whatever the area writes returned.
      ImageFromProfile(profile);
    }
    if (writeDepth_ > 0) --writeDepth_;
    // With writeDepth_ back at 0, this status answer is copied into the shown settings by
    // HandleStatus.
    if (writeDepth_ == 0) SendCommand(kCmdGetStatus, 0, nullptr, 0);
    SaveProfiles(-1);
    previewActive_ = false;
    PreviewPending = 0;
  }
  return ok;
}

bool TClassDeviceQuorl::SendPreview(uint8_t bits) {
  // No bits means the settings area: with PreviewPending 0b100 and bits 0, it becomes 0b101.
  PreviewPending = static_cast<uint8_t>(PreviewPending | (bits ? bits : 1));
  return RunPreview();
}

void TClassDeviceQuorl::DeferPreview(uint8_t bits) {
  PreviewPending = static_cast<uint8_t>(PreviewPending | bits);
  StartPreviewTimer();
}

bool TClassDeviceQuorl::RunPreview() {
  if (!FirmwareSupported) return false;
  // While a firmware update or another exchange runs, the preview is retried by the preview timer
  // instead of sent now.
  if (Host().update.FirmwareUpdateRunning || ExchangeInProgress()) {
    StartPreviewTimer();
    return false;
  }
  ExchangeScope exchange(*this);
  QuorlProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  bool begun = SendCommand(kCmdBeginPreview, 0, nullptr, 0);
  bool took = begun;
  if (begun) {
    if (PreviewPending & 1) {
      // Each pending bit is cleared before its area is sent, so a failed area is not retried by
      // this call.
      PreviewPending = static_cast<uint8_t>(PreviewPending & ~1u);
      SealQuorlArea(profile.Settings());
      took = WriteDeviceMemory(*this, kQuorlSettingsAddress, kQuorlSettingsSize, profile.Settings().data(), true) && took;
    }
    for (size_t j = 0; j < kQuorlMapCount; ++j) {
      // Example: map 0 uses bit 0b10 and map 2 uses bit 0b1000, matching PreviewPending's layout.
      uint8_t bit = static_cast<uint8_t>(1u << (j + 1));
      if (!(PreviewPending & bit)) continue;
      PreviewPending = static_cast<uint8_t>(PreviewPending & ~bit);
      if (!SetFeatureReport(static_cast<uint8_t>(kColourMapReportId + j), profile.Map(j).data(), kQuorlMapSize)) {
        took = false;
        continue;
      }
      Runtime& rt = Host().runtime;
      // Polls the ready report up to kMapReadyPolls times, waiting kMapReadyGapMs between polls
      // while messages are processed; the unsigned difference stays correct across tick
      // wrap-around.
      for (int poll = 0; poll < kMapReadyPolls && IsConnected(); ++poll) {
        uint8_t ready = 0;
        if (GetFeatureReport(kMapReadyReportId, &ready, 1) && ready) break;
        uint32_t start = rt.Tick();
        while (IsConnected() && !rt.Terminating() && static_cast<uint32_t>(rt.Tick() - start) < kMapReadyGapMs)
          rt.ProcessMessagesUntil(start + kMapReadyGapMs);
      }
    }
  }
  const uint8_t zeros[2] = {0, 0};
  // End preview is sent even when begin failed; took is false if either failed.
  took = SendCommand(kCmdEndPreview, 0, zeros, 2) && took;
  ReadLiveLeds();
  // Only a begun preview is marked active, which gates CancelPreview.
  if (begun) previewActive_ = true;
  return took;
}

void TClassDeviceQuorl::WaitUntilNoExchange() {
  // Bounded: a wait started from inside a running exchange could otherwise never end.
  Runtime& rt = Host().runtime;
  uint32_t start = rt.Tick();
  while (ExchangeInProgress() && Present() && !rt.Terminating() &&
         static_cast<uint32_t>(rt.Tick() - start) < kAnswerTimeoutMs)
    rt.ProcessMessagesUntil(start + kAnswerTimeoutMs);
}

void TClassDeviceQuorl::CancelPreview(bool closing) {
  // Nothing to undo when no preview was begun.
  if (!previewActive_) return;
  BusyScope busy(window_, !closing);
  WaitUntilNoExchange();
  {
    ExchangeScope exchange(*this);
    // previewActive_ is cleared only when the keyboard took the cancel. When not closing, its
    // restored memory is read and adopted, and the profile is written back when adopting fails.
    if (SendCommand(kCmdCancelPreview, 0, nullptr, 0)) {
      previewActive_ = false;
      if (!closing && ReadDeviceImage() && !AdoptDeviceImage()) WriteProfileToDevice(false, false);
    }
  }
  // Pending areas are dropped whether or not the cancel succeeded.
  PreviewPending = 0;
}

void TClassDeviceQuorl::Reread() {
  if (!FirmwareSupported) return;
  // A busy device reschedules the reread kRereadDelayMs later instead of reading now.
  if (ExchangeInProgress() || Host().update.FirmwareUpdateRunning) {
    StopRereadTimer();
    rereadTimer_ = Host().runtime.StartTimer(kRereadDelayMs, false, [this] {
      // The id is zeroed before the call so Stop does not target a timer that already fired.
      rereadTimer_ = 0;
      Reread();
    });
    return;
  }
  {
    ExchangeScope exchange(*this);
    if (ReadDeviceImage() && !AdoptDeviceImage()) WriteProfileToDevice(false, false);
  }
  if (pages_) pages_->RefreshAllPages();
}

void TClassDeviceQuorl::ResetOnKeyboard() {
  BusyScope busy(window_);
  WaitUntilNoExchange();
  ExchangeScope exchange(*this);
  if (SendCommand(kCmdResetDefaults, 0, nullptr, 0) && ReadDeviceImage() && !AdoptDeviceImage())
    WriteProfileToDevice(false, false);
}

void TClassDeviceQuorl::StartPreviewTimer() {
  // Stopping first leaves at most one pending preview timer, so edits in quick succession end in
  // one RunPreview.
  StopPreviewTimer();
  previewTimer_ = Host().runtime.StartTimer(kPreviewDelayMs, false, [this] {
    previewTimer_ = 0;
    RunPreview();
  });
}

void TClassDeviceQuorl::StopPreviewTimer() {
  if (previewTimer_) Host().runtime.StopTimer(previewTimer_);
  previewTimer_ = 0;
}

void TClassDeviceQuorl::StopRereadTimer() {
  if (rereadTimer_) Host().runtime.StopTimer(rereadTimer_);
  rereadTimer_ = 0;
}

bool TClassDeviceQuorl::RereadPending() const {
  // True only when an id is held and the runtime still reports that timer active.
  return rereadTimer_ != 0 && Host().runtime.TimerActive(rereadTimer_);
}




void TClassDeviceQuorl::ReadLiveLeds() {
  // Without a picture or a valid matrix there is nothing to paint or size the report by.
  if (!pages_ || !pages_->PictureExists() || !matrix_.Valid()) return;
  bool wasRunning = LedPollRunning();
  // The LED poll is stopped during the read and restarted only if it was running before.
  StopLedPoll();
  std::vector<uint8_t> leds(matrix_.LedReportSize());
  if (GetFeatureReport(kLiveLedReportId, leds.data(), static_cast<uint16_t>(leds.size()))) {
    // The report holds three planes of rows × columns bytes, forming the low, middle and high
    // colour bytes, followed by lock bytes at 3 × plane.
    const size_t plane = static_cast<size_t>(matrix_.rows) * matrix_.columns;
    int intensity = QuorlLedIntensity(profiles_[static_cast<size_t>(CurrentProfile)].Setting(quorl_settings::kBrightness));
    for (int e = 0; e < kQuorlKeyElementCount; ++e) {
      uint8_t entry = matrix_.elementMap[static_cast<size_t>(e)];
      if (entry == 0) continue;
      // Element map entries store code + 1, so 0 marks a key element the keyboard does not have.
      uint8_t code = static_cast<uint8_t>(entry - 1);
      if (!matrix_.CodeValid(code)) continue;
      // The low three bits are the row and the rest the column: code 19 is column 2, row 3, and
      // with 22 columns at = 2 + 22 × 3 = 68.
      size_t at = static_cast<size_t>(code / 8) + matrix_.columns * static_cast<size_t>(code % 8);
      uint32_t colour = static_cast<uint32_t>(leds[at]) | static_cast<uint32_t>(leds[plane + at]) << 8 |
                        static_cast<uint32_t>(leds[2 * plane + at]) << 16;
      pages_->PaintKey(e, colour, intensity);
    }
    const uint8_t* locks = leds.data() + 3 * plane;
    // Lock bytes 0, 1 and 3 drive the Num, Caps and Win indicators.
    pages_->PaintIndicator("STATE_LED_NUM_LOCK", locks[0] ? kWhite : 0, 120);
    pages_->PaintIndicator("STATE_LED_CAPS_LOCK", locks[1] ? kWhite : 0, 120);
    // The keyboard has no Scroll Lock light of its own to mirror.
    pages_->PaintIndicator("STATE_LED_SCROLL_LOCK", 0, 120);
    pages_->PaintIndicator("STATE_LED_WIN_LOCK", locks[3] ? kWhite : 0, 120);
  }
  if (wasRunning) StartLedPoll();
}

void TClassDeviceQuorl::LedPollTick() {
  Runtime& rt = Host().runtime;
  // Each tick reads only when no update or exchange runs and the window shows this keyboard
  // visible, in front and idle.
  if (rt.Terminating() || Host().update.FirmwareUpdateRunning || ExchangeInProgress() || !window_) return;
  WindowState w = window_->QueryWindowState(*this);
  if (!w.isCurrentDevice || !w.visible || w.minimised || !w.foreground || w.busy || w.popupMenuOpen ||
      w.pageClickRunning || w.primaryButtonHeld)
    return;
  ReadLiveLeds();
}

void TClassDeviceQuorl::HandleStatus(const uint8_t* data) {
  bool visible = window_ && window_->QueryWindowState(*this).visible;
  // A status for the active profile is ignored while another profile is shown and the window is
  // hidden.
  if (CurrentProfile != ActiveProfile && !visible) return;
  QuorlProfile& shown = profiles_[static_cast<size_t>(CurrentProfile)];
  // data[0] is the command byte, so the settings start at data + 1. Outside a write they replace
  // the shown settings; during a write they are only compared and flag a rewrite.
  if (writeDepth_ == 0) {
    std::copy_n(data + 1, quorl_settings::kStatusBytes, shown.Settings().begin());
    if (pages_) pages_->RefreshAllPages();
  } else if (!std::equal(data + 1, data + 1 + quorl_settings::kStatusBytes, shown.Settings().begin())) {
    SettingsChangedDuringWrite = 1;
  }
}

bool TClassDeviceQuorl::HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size) {
  // False lets other handlers see the report; command answers are consumed even when the firmware
  // is unsupported.
  if (!IsCommandAnswer(reportId, size) || !data) return false;
  if (!FirmwareSupported) return true;
  switch (data[0]) {
    case kCmdGetStatus:
      HandleStatus(data);
      break;
    case kCmdReadMemory:
      if (auto answer = DecodeMemoryAnswer(data, size)) StoreMemoryAnswer(kQuorlAreas, image_, *answer, &readTracker_);
      break;
    case kEvtButtonFunction:
      // Example: catalogue index 2 and function byte 5 post host function 5 + 256 × 2 = 517.
      if (window_) window_->PostHostFunction(static_cast<uint32_t>(data[1]) + 256u * static_cast<uint32_t>(catalogueIndex_));
      break;
    case kEvtSettingsChanged:
      StopRereadTimer();
      // Restarting the timer folds a burst of change events into one reread.
      rereadTimer_ = Host().runtime.StartTimer(kRereadDelayMs, false, [this] {
        rereadTimer_ = 0;
        Reread();
      });
      break;
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- slots

void TClassDeviceQuorl::OnAttached() {
  // The order matters: status, then the matrix, then cancelling any preview left on the keyboard,
  // then read and adopt, with a write-back when adopting fails, and finally key repeat from the
  // active profile.
  const int32_t serial = AttachSerial;
  previewActive_ = false;
  PreviewPending = 0;
  matrix_.Clear();
  LoadProfiles(ActiveProfile);
  if (FirmwareSupported && SendCommand(kCmdGetStatus, 0, nullptr, 0)) {
    ReadMatrixDescription();
    if (SendCommand(kCmdCancelPreview, 0, nullptr, 0) && ReadDeviceImage() && !AdoptDeviceImage())
      WriteProfileToDevice(false, false);
    const QuorlProfile& active = profiles_[static_cast<size_t>(ActiveProfile)];
    ApplyKeyRepeat(active.RepeatDelay(), active.RepeatSpeed(), true);
  }
  // A keyboard unplugged while it was being read has been detached inside the exchange already.
  if (AttachSerial == serial && Present()) Ready = 1;
}

void TClassDeviceQuorl::OnDetached() {
  // The matrix is cleared so LED painting stops until the next attach reads it again.
  matrix_.Clear();
  // Repeat values tried out on the page were never applied; with the keyboard gone nothing could
  // give them back later (Cancel and close only reach the desktop while it is connected).
  if (repeatTriedOut_ && desktop_) desktop_->SetKeyRepeat(savedRepeatDelay_, savedRepeatSpeed_, false);
  repeatTriedOut_ = false;
  previewActive_ = false;
  StopRereadTimer();
}

void TClassDeviceQuorl::OnProfileSelected(int32_t) {
  EnsureProfilesLoaded();
  if (pages_) pages_->RefreshAllPages();
  // A selection made by CancelEdits sends no preview, because CancelPreview follows there.
  if (!selectingFromCancel_) SendPreview();
}

int32_t TClassDeviceQuorl::BeforeShowPage(int32_t index) {
  if (pages_) pages_->ClearKeyHighlights();
  StartLedPoll();
  return index;
}

void TClassDeviceQuorl::OnPageShown(int32_t index) {
  // Page 1 is refreshed from the profile as it is shown.
  if (index == 1 && pages_) pages_->RefreshBacklightPage();
  ReadLiveLeds();
}

void TClassDeviceQuorl::Reload() {
  // With no keyboard and no virtual device, only the LED poll is stopped.
  if (!Present()) {
    StopLedPoll();
    return;
  }
  SelectProfile(ActiveProfile);
  SendCommand(kCmdGetStatus, 0, nullptr, 0);
  StartLedPoll();
}

void TClassDeviceQuorl::CancelEdits(bool closing) {
  StopLedPoll();
  // The desktop gets back the repeat values the page may have tried out.
  const int delay = savedRepeatDelay_, speed = savedRepeatSpeed_;
  ApplyKeyRepeat(delay, speed, false);
  // Closing skips reloading and reselecting, and CancelPreview then skips the reread.
  if (!closing) {
    LoadProfiles(-1);
    selectingFromCancel_ = true;
    SelectProfile(ActiveProfile);
    selectingFromCancel_ = false;
    if (pages_) pages_->ClearKeyHighlights();
  }
  CancelPreview(closing);
}

void TClassDeviceQuorl::ApplyEdits(bool makeActive) {
  TClassDevice::ApplyEdits(makeActive);
  // The current profile is written and made active after the base class applies.
  WriteProfileToDevice(true, false);
}

void TClassDeviceQuorl::ResetProfileToDefaults() {
  EnsureProfilesLoaded();
  if (pages_) pages_->ClearKeyHighlights();
  // The record is reset and saved before the keyboard resets, so a write-back after a failed adopt
  // sends the default profile.
  ResetProfile(CurrentProfile);
  SaveProfiles(CurrentProfile);
  ResetOnKeyboard();
  if (pages_) pages_->RefreshAllPages();
}







void TClassDeviceQuorl::AfterProfilesLoaded() {
  const QuorlProfile& active = profiles_[static_cast<size_t>(ActiveProfile)];
  // After each load the image and the saved repeat values follow the active profile, which
  // ApplyKeyRepeat and OnDetached compare against.
  ImageFromProfile(active);
  savedRepeatDelay_ = active.RepeatDelay();
  savedRepeatSpeed_ = active.RepeatSpeed();
}

void TClassDeviceQuorl::RefreshPagesAfterImport() {
  if (pages_) pages_->RefreshAllPages();
}

bool TClassDeviceQuorl::CreatePages(const std::filesystem::path& skinFolder, PageOwner* owner, int left, int top) {
  CreateProfilePages(skinFolder, owner, left, top);
  LastPage = 2;
  return true;
}

void TClassDeviceQuorl::OnWindowMoved() {
  // Restarted only when running, so a move never starts the poll.
  if (!LedPollRunning()) return;
  StopLedPoll();
  StartLedPoll();
}

bool TClassDeviceQuorl::ApplyLightSyncValues(const LightSyncValues* values, bool commit, bool defer) {
  QuorlProfile& profile = profiles_[static_cast<size_t>(CurrentProfile)];
  // The first uncommitted values call keeps a copy of the settings area; a call without values
  // restores that copy and drops it, and does nothing when none is kept.
  if (!values && !lightSyncSaved_) return true;
  if (values && !lightSyncSaved_ && !commit) {
    lightSyncSaved_.emplace();
    std::copy(profile.Settings().begin(), profile.Settings().end(), lightSyncSaved_->begin());
  }
  if (!values) {
    std::copy(lightSyncSaved_->begin(), lightSyncSaved_->end(), profile.Settings().begin());
    lightSyncSaved_.reset();
  } else {
    using namespace quorl_settings;
    size_t slot = profile.CurrentSlot();
    // Light Sync effects 0..3 select slot effects 2, 3, 4 and 0; example: effect 1 selects 3.
    // Larger values leave the slot's effect as it is.
    static constexpr uint8_t kEffectFor[] = {2, 3, 4, 0};
    if (values->effect < 4) profile.Setting(SlotEffect(slot)) = kEffectFor[values->effect];
    uint8_t effect = profile.SlotEffect(slot);
    uint8_t index = profile.ColourIndex(effect, slot);
    if (index < 7) profile.SetPaletteColour(effect, slot, index, values->colour);
    if (effect < kEffectCount) profile.Setting(EffectSpeed(effect)) = values->speed;
    // The brightness value is stored one higher.
    profile.Setting(kBrightness) = static_cast<uint8_t>(values->brightness + 1);
    profile.Setting(kChangedByHost) = 1;
  }
  if (pages_) pages_->RefreshBacklightPage();
  // A deferred preview is not confirmed yet.
  bool took = false;
  if (defer) DeferPreview(1);
  else took = SendPreview();
  // Committing drops the kept copy, so a later call without values restores nothing.
  if (commit) lightSyncSaved_.reset();
  return took;
}

bool TClassDeviceQuorl::ApplyLightSync(const LightSyncValues* values, bool commit, bool defer) {
  // The override forwards unchanged to ApplyLightSyncValues.
  return ApplyLightSyncValues(values, commit, defer);
}

}  // namespace merovane
