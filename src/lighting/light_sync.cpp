/*
 * Keeps the Light Sync record and its file image, and applies the record to connected devices.
 * LightSync loads the record from the config directory; when that fails it falls back to defaults
 * that are saved at once. It also sends clock ticks to devices from a one-shot timer that is
 * re-armed after each send. LightSyncDialog edits a working copy of the record, previews each
 * change on the devices, and on close either stores and commits it or sends the devices a null
 * record. While open it takes device-kind changes through the OnDeviceKindsChanged hook and
 * colours from the optional chooser, and it drops both on close.
 */
#include "lighting/light_sync.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/files.h"
#include "lighting/colour_chooser.h"

namespace merovane {

// One icon name per device kind, indexed by the kind number that also picks the device mask bit.
const char* const kLightSyncKindIcons[kLightSyncKindCount] = {
    "Device Icon Keyboard", "Device Icon Mouse",   "Device Icon MousePad",
    "Device Icon Headset",  "Device Icon Speaker", "Device Icon Chassis",
    "Device Icon Fan",      "Device Icon Hub",     "Device Icon Headset Stand"};

namespace {
// The mask, the current colour and the palette are 4-byte values at bytes 4, 8 and from 12;
// palette colour i is at 12 + 4 × i, so colour 2 is at 20.
constexpr size_t kMaskOffset = 4;
constexpr size_t kColourOffset = 8;
constexpr size_t kPaletteOffset = 12;
constexpr uint32_t kDefaultPalette[kLightSyncPaletteSize] = {0x0000FF, 0x007FFF, 0x00FFFF, 0x00FF00, 0xFF0000,
                                                             0xFFFF00, 0xFF00FF, 0xFFFFFF, 0x000000};
}  // namespace

LightSyncData LightSyncData::Defaults() {
  // Defaults: effect 1, colour mode 0, brightness 3, speed 3 and no device kind in the mask.
  LightSyncData d;
  d.SetEffect(1);
  d.SetColourMode(0);
  d.SetBrightness(3);
  d.SetSpeed(3);
  d.SetDeviceMask(0);
  d.SetCurrentColour(0x00FF0000);
  for (int i = 0; i < kLightSyncPaletteSize; ++i) d.SetPalette(i, kDefaultPalette[i]);
  return d;
}

uint32_t LightSyncData::DeviceMask() const { return GetU32(bytes.data() + kMaskOffset); }
uint32_t LightSyncData::CurrentColour() const { return GetU32(bytes.data() + kColourOffset); }
uint32_t LightSyncData::Palette(int i) const { return GetU32(bytes.data() + kPaletteOffset + 4 * static_cast<size_t>(i)); }
void LightSyncData::SetDeviceMask(uint32_t v) { PutU32(bytes.data() + kMaskOffset, v); }
void LightSyncData::SetCurrentColour(uint32_t v) { PutU32(bytes.data() + kColourOffset, v); }
void LightSyncData::SetPalette(int i, uint32_t v) { PutU32(bytes.data() + kPaletteOffset + 4 * static_cast<size_t>(i), v); }

LightSyncValues ValuesOf(const LightSyncData& record) {
  // Only effect, speed, brightness and the current colour reach devices; the mask chooses which
  // devices get them.
  LightSyncValues v;
  v.effect = record.Effect();
  v.speed = record.Speed();
  v.brightness = record.Brightness();
  v.colour = record.CurrentColour();
  return v;
}

std::optional<LightSyncData> ParseLightSyncFile(std::span<const uint8_t> bytes) {
  // The file must have exactly the file size and a valid checksum; only the record part is copied,
  // so the checksum bytes never enter the record.
  if (bytes.size() != kLightSyncFileSize || !ChecksumValid(kLightSyncChecksumStart, bytes)) return std::nullopt;
  LightSyncData d;
  std::memcpy(d.bytes.data(), bytes.data(), kLightSyncRecordSize);
  return d;
}

std::array<uint8_t, kLightSyncFileSize> LightSyncFileImage(const LightSyncData& record) {
  std::array<uint8_t, kLightSyncFileSize> image{};
  std::memcpy(image.data(), record.bytes.data(), kLightSyncRecordSize);
  // The checksum is written into the zero-filled image after the record bytes are placed.
  SealChecksum(kLightSyncChecksumStart, image);
  return image;
}

LightSync::LightSync(Runtime& runtime, ModelList& devices, std::filesystem::path configDir)
    : runtime_(runtime), catalogue_(devices), configDir_(std::move(configDir)) {}

LightSync::~LightSync() { StopTickTimer(); }

std::filesystem::path LightSync::FilePath() const { return configDir_ / kLightSyncFile; }

void LightSync::LoadLightSync() {
  auto bytes = ReadFileBytes(FilePath(), kLightSyncFileSize);
  std::optional<LightSyncData> d;
  // A missing, unreadable or invalid file leads to defaults that are written out right away, so
  // the next load finds a valid file.
  if (bytes) d = ParseLightSyncFile(*bytes);
  if (d) {
    record_ = *d;
    // The image is rebuilt and resealed from the record rather than kept as read from disk.
    fileImage_ = LightSyncFileImage(record_);
  } else {
    StoreRecord(LightSyncData::Defaults());
  }
}

bool LightSync::SaveLightSync() {
  // Resealed before writing, so the written file carries a checksum computed on its current bytes.
  SealChecksum(kLightSyncChecksumStart, fileImage_);
  std::error_code ec;
  // The error_code overload does not throw; a failure to create the directory shows up as a failed
  // write.
  std::filesystem::create_directories(configDir_, ec);
  bool ok = WriteFileAtomic(FilePath(), fileImage_);
  // Storage is told the path and whether the write succeeded.
  if (Storage) Storage->Record(FilePath(), ok);
  return ok;
}

bool LightSync::StoreRecord(const LightSyncData& record) {
  record_ = record;
  fileImage_ = LightSyncFileImage(record);
  return SaveLightSync();
}

int LightSync::ApplyLightSyncToDevices(const LightSyncData* record, bool commit, bool defer, int kind,
                                       int* confirmed) {
  // *confirmed counts only devices that were given real values and reported success.
  if (confirmed) *confirmed = 0;
  LightSyncValues values;
  if (record) values = ValuesOf(*record);
  for (int i = 0; i < catalogue_.ModelCount(); ++i) {
    TClassDevice* m = catalogue_.Model(i);
    if (!m || !m->IsConnected() || !m->SupportsLightSync()) continue;
    int32_t bit = m->GetKindBit();
    // A kind from 0 to kLightSyncKindCount − 1 limits the pass to devices with that bit, while any
    // other kind reaches every connected Light Sync device. Example: with kind 2, bit 0b100 passes
    // and bit 0b001 is skipped.
    if (kind >= 0 && kind < kLightSyncKindCount && !((bit >> kind) & 1)) continue;
    // Devices whose bit is in the record's mask get the values; the others, and every device when
    // record is null, get a null pointer.
    if (record && (record->DeviceMask() & static_cast<uint32_t>(bit)) != 0) {
      if (m->ApplyLightSync(&values, commit, defer) && confirmed) ++*confirmed;
    } else
      m->ApplyLightSync(nullptr, commit, defer);
  }
  // Returns the number of models in the catalogue, not the number updated.
  return catalogue_.ModelCount();
}

int32_t LightSync::ConnectedLightSyncKinds() const {
  int32_t kinds = 0;
  for (int i = 0; i < catalogue_.ModelCount(); ++i) {
    TClassDevice* m = catalogue_.Model(i);
    if (m && m->IsConnected() && m->SupportsLightSync()) kinds |= m->GetKindBit();
  }
  return kinds;
}

void LightSync::SendTickCounts(int device) {
  if (device >= 0) {
    if (TClassDevice* m = catalogue_.Model(device)) m->SendClock();
  } else {
    for (int i = 0; i < catalogue_.ModelCount(); ++i)
      if (TClassDevice* m = catalogue_.Model(i)) m->SendClock();
  }
  // While the tick timer is wanted, every send re-arms it, so ticks repeat every kTickIntervalMs
  // and the interval starts over after any other send.
  if (timerWanted_) ArmTimer(kTickIntervalMs);
}

void LightSync::StartTickTimer() {
  timerWanted_ = true;
  ArmTimer(kTickIntervalMs);
}

void LightSync::StopTickTimer() {
  // Cleared first so that a later SendTickCounts does not re-arm.
  timerWanted_ = false;
  if (timer_) runtime_.StopTimer(timer_);
  timer_ = 0;
}

void LightSync::ArmTimer(uint32_t ms) {
  // Stopping any running timer keeps at most one pending.
  if (timer_) runtime_.StopTimer(timer_);
  timer_ = runtime_.StartTimer(ms, false, [this] { OnTimer(); });
}

void LightSync::OnTimer() {
  // The one-shot timer has fired, so its id is dropped before anything can re-arm it.
  timer_ = 0;
  // While Busy reports true, the ticks wait and are retried after kTickRetryMs.
  if (Busy && Busy()) {
    ArmTimer(kTickRetryMs);
    return;
  }
  SendTickCounts(-1);
}

void LightSync::DeviceKindsChanged(int32_t kinds) {
  if (OnDeviceKindsChanged) OnDeviceKindsChanged(kinds);
}

LightSyncDialog::LightSyncDialog(LightSync& sync) : sync_(sync) {}

LightSyncDialog::~LightSyncDialog() {
  // An open dialog closes as cancelled, so devices are sent the null record.
  if (open_) Close(false);
}

void LightSyncDialog::Open() {
  auto image = ParseLightSyncFile(sync_.FileImage());
  // The working copy comes from the file image when it parses, else from the record held in
  // memory.
  record_ = image ? *image : sync_.Record();
  open_ = true;
  sync_.DialogOpen = true;
  // The hook ignores the kinds it is passed and asks for the connected kinds again.
  sync_.OnDeviceKindsChanged = [this](int32_t) { DevicesChanged(sync_.ConnectedLightSyncKinds()); };
  kinds_ = sync_.ConnectedLightSyncKinds();
  if (chooser_) {
    chooser_->SetColour(record_.CurrentColour());
    UserColours slots = chooser_->Slots();
    // The first kLightSyncPaletteSize chooser slots show the record's palette; any later slots
    // keep their values.
    for (int i = 0; i < kLightSyncPaletteSize; ++i) slots[static_cast<size_t>(i)] = record_.Palette(i);
    chooser_->SetSlots(slots);
    chooser_->OnColour = [this](uint32_t colour) { SetColour(colour); };
  }
  Preview();
  sync_.SendTickCounts(-1);
}

void LightSyncDialog::Close(bool confirmed) {
  if (!open_) return;
  // Detached first so that no chooser colour reaches the record while closing.
  if (chooser_) chooser_->OnColour = nullptr;
  if (confirmed) {
    if (chooser_) {
      // The chooser's colour and slots are taken as they are, whether or not the colour controls
      // are enabled.
      record_.SetCurrentColour(chooser_->Current());
      for (int i = 0; i < kLightSyncPaletteSize; ++i) record_.SetPalette(i, chooser_->Slots()[static_cast<size_t>(i)]);
    }
    // Stored and saved before applying, and the stored copy is what the devices commit.
    sync_.StoreRecord(record_);
    sync_.ApplyLightSyncToDevices(&sync_.Record(), true, false);
  } else {
    // Cancel sends a null record without commit.
    sync_.ApplyLightSyncToDevices(nullptr, false, false);
  }
  sync_.SendTickCounts(-1);
  sync_.OnDeviceKindsChanged = nullptr;
  sync_.DialogOpen = false;
  open_ = false;
}

// Previews are sent with commit false and defer true.
void LightSyncDialog::Preview(int kind) { sync_.ApplyLightSyncToDevices(&record_, false, true, kind); }

void LightSyncDialog::ChooseEffect(int index) {
  // Only effects 0..3 are taken; others are ignored.
  if (index < 0 || index > 3) return;
  record_.SetEffect(static_cast<uint8_t>(index));
  Preview();
}

void LightSyncDialog::SetSpeed(int value) {
  // Ignored while the speed bar is disabled; values clamp to 0..3.
  if (!SpeedBarEnabled()) return;
  record_.SetSpeed(static_cast<uint8_t>(std::clamp(value, 0, 3)));
  Preview();
}

void LightSyncDialog::SetBrightness(int value) {
  // Brightness clamps to 0..3 and has no enable check.
  record_.SetBrightness(static_cast<uint8_t>(std::clamp(value, 0, 3)));
  Preview();
}

void LightSyncDialog::SetColourMode(bool rgb) {
  record_.SetColourMode(rgb ? 1 : 0);
  Preview();
}

void LightSyncDialog::SetColour(uint32_t colour) {
  // Ignored while the colour controls are disabled; the top byte is cleared.
  if (!ColourControlsEnabled()) return;
  record_.SetCurrentColour(colour & 0x00FFFFFF);
  Preview();
}

void LightSyncDialog::SetPaletteColour(int slot, uint32_t colour) {
  if (slot < 0 || slot >= kLightSyncPaletteSize || !ColourControlsEnabled()) return;
  // Stored without a preview.
  record_.SetPalette(slot, colour);
}

bool LightSyncDialog::ClickDeviceIcon(int kind) {
  if (kind < 0 || kind >= kLightSyncKindCount || !IconShown(kind)) return false;
  // Toggles the kind's bit: mask 0b001 and kind 2 → 0b101; only that kind's devices are previewed.
  record_.SetDeviceMask(record_.DeviceMask() ^ (1u << kind));
  Preview(kind);
  return true;
}

void LightSyncDialog::DevicesChanged(int32_t kinds) {
  kinds_ = kinds;
  Preview();
}

bool LightSyncDialog::SpeedBarEnabled() const {
  // Disabled only when colour mode 0 meets effect 0.
  return record_.ColourMode() == 1 || record_.Effect() != 0;
}

bool LightSyncDialog::ColourControlsEnabled() const {
  // Only colour mode 0 with an effect other than the colourful cycle enables them.
  return record_.ColourMode() == 0 && record_.Effect() != static_cast<uint8_t>(LightSyncEffect::kColorfulCycle);
}

std::optional<uint32_t> LightSyncDialog::ShownPaletteColour(int slot) const {
  // Gives nullopt when the colour controls are disabled or the slot is out of range.
  if (!ColourControlsEnabled() || slot < 0 || slot >= kLightSyncPaletteSize) return std::nullopt;
  return record_.Palette(slot);
}

}  // namespace merovane
