/*
 * Base behaviour of a device model. Each Poll call may detect unplugging or claim a matching HID
 * interface from the host's pool, and each opening increments AttachSerial. Transfers are paced at
 * least two ticks apart, and commands wait in nested runtime turns for the reply that
 * DispatchInputReport records in LastReplyId. Every wait compares the serial it started with, so
 * an exchange never takes an answer from a later attachment. Subclasses supply matching, report
 * handling, page tables and firmware limits.
 */
#include "device/class_device.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/ini_file.h"

namespace merovane {
namespace {

const PageTableEntry kDefaultPageTable[] = {{87, 87}, {88, 88}, {89, 89}};

}  // namespace

TClassDevice::TClassDevice(DeviceHost& host, uint16_t vendorId, uint16_t productId)
    : LastIoTick(host.runtime.Tick()), VendorId(vendorId), ProductId(productId), host_(host) {}

TClassDevice::~TClassDevice() {
  FreePages();
  if (HidDevice) host_.hid.CheckIn(HidDevice);
}

bool TClassDevice::IsVirtual() const { return Virtual || VendorId < 0 || ProductId < 0; }

void TClassDevice::SetVirtual(bool flag) {
  Virtual = flag ? 1 : 0;
  ResetFirmwareInfo();
}

bool TClassDevice::IsConnected() const {
  return HidDevice && HidDevice->IsPluggedIn() && HidDevice->IsCheckedOut();
}

bool TClassDevice::IsAvailable(bool requireReady) const {
  const UpdateState& u = host_.update;
  bool beingUpdated = u.FirmwareUpdateRunning && u.DeviceBeingUpdated == this;
  // A device under firmware update counts as present even when disconnected. While any update
  // runs, readiness is not required.
  if (!(beingUpdated || IsVirtual() || IsConnected())) return false;
  if (u.FirmwareUpdateRunning || !requireReady) return true;
  return Ready != 0;
}

void TClassDevice::TouchIo() { LastIoTick = host_.runtime.Tick(); }

bool TClassDevice::DeviceOpen() const { return HidDevice && HidDevice->IsOpen(); }

bool TClassDevice::TransfersBlocked() const {
  const UpdateState& u = host_.update;
  // Includes !DeviceOpen(), so callers that pass this check may use HidDevice without a null test.
  return !FirmwareSupported || (u.FirmwareUpdateBlocksIo && u.DeviceBeingUpdated == this) || !DeviceOpen();
}

bool TClassDevice::WaitIdle() { return WaitIdleFor(SerialSnapshot); }

bool TClassDevice::WaitIdleFor(int32_t serial) {
  Runtime& rt = host_.runtime;
  // Loops while at most one tick has passed since the last transfer. With LastIoTick 1000, it
  // returns at tick 1002, and the unsigned difference survives tick wrap. It leaves early on
  // termination, on closing or on a new attachment.
  while (!rt.Terminating() && DeviceOpen() && serial == AttachSerial &&
         static_cast<uint32_t>(rt.Tick() - LastIoTick) <= 1) {
    rt.ProcessMessagesUntil(LastIoTick + 2);
  }
  // Succeeds only if the attachment the caller started with is still open.
  return serial == AttachSerial && DeviceOpen();
}

bool TClassDevice::SendCommand(uint8_t cmd, uint16_t param, const uint8_t* data, uint32_t length) {
  Busy = 1;
  SerialSnapshot = AttachSerial;
  // The wait keeps its own copy: an exchange nested inside it (the re-attached device being read,
  // say) sets SerialSnapshot anew and must not make this wait take the new attachment's answer.
  const int32_t serial = AttachSerial;
  bool result = false;
  Runtime& rt = host_.runtime;
  size_t reportLength = HidDevice ? HidDevice->Caps().outputLength : 0;
  // The report must fit the 256-byte buffer and hold a five-byte header: id, command, 16-bit
  // parameter and data length. Data starts at byte 5, and zeros fill the rest up to the output
  // length.
  if (HidDevice && length <= kMaxCommandData && !TransfersBlocked() && reportLength >= 5 && reportLength <= 256) {
    uint8_t report[256] = {};
    report[0] = GetOutputReportId();
    report[1] = cmd;
    PutU16(report + 2, param);
    report[4] = static_cast<uint8_t>(length);
    if (data && length) std::memcpy(report + 5, data, length);
    // Cleared before writing, so a reply to an earlier command cannot end this wait.
    LastReplyId = -1;
    if (WaitIdleFor(serial)) {
      size_t written = 0;
      bool wrote = HidDevice->WriteFile(report, reportLength, &written) && written == reportLength;
      TouchIo();
      if (wrote) {
        uint32_t start = rt.Tick();
        // Ends when a reply whose first byte equals cmd is recorded, after kAnswerTimeoutMs, or
        // when the attachment changes or closes.
        while (!rt.Terminating() && serial == AttachSerial && DeviceOpen() && LastReplyId != cmd &&
               static_cast<uint32_t>(rt.Tick() - start) < kAnswerTimeoutMs) {
          rt.ProcessMessagesUntil(start + kAnswerTimeoutMs);
        }
        result = serial == AttachSerial && LastReplyId == cmd;
      }
    } else {
      // A failed wait still counts as I/O, so the next attempt is paced from now.
      TouchIo();
    }
  }
  Busy = 0;
  SerialSnapshot = AttachSerial;
  return result;
}

bool TClassDevice::GetFeatureReport(uint8_t reportId, uint8_t* out, uint16_t length) {
  if (length == 0 || TransfersBlocked()) return false;
  // The report id goes in front of the payload, and the device must echo it for the read to count.
  std::vector<uint8_t> buf(static_cast<size_t>(length) + 1, 0);
  buf[0] = reportId;
  SerialSnapshot = AttachSerial;
  bool ok = WaitIdleFor(SerialSnapshot) && HidDevice->GetFeature(buf.data(), buf.size()) && buf[0] == reportId;
  if (ok && out) std::memcpy(out, buf.data() + 1, length);
  TouchIo();
  return ok;
}

bool TClassDevice::SetFeatureReport(uint8_t reportId, const uint8_t* data, uint16_t length) {
  if (length == 0 || !data || TransfersBlocked()) return false;
  std::vector<uint8_t> buf(static_cast<size_t>(length) + 1, 0);
  buf[0] = reportId;
  std::memcpy(buf.data() + 1, data, length);
  SerialSnapshot = AttachSerial;
  bool ok = WaitIdleFor(SerialSnapshot) && HidDevice->SetFeature(buf.data(), buf.size());
  TouchIo();
  return ok;
}

bool TClassDevice::SendClock() {
  uint8_t id = GetClockReportId();
  // A model without a clock report returns id 0 and sends nothing. Otherwise the current tick goes
  // out as four bytes.
  if (id == 0) return false;
  uint8_t tick[4];
  PutU32(tick, host_.runtime.Tick());
  return SetFeatureReport(id, tick, 4);
}

int32_t TClassDevice::Poll() {
  if (host_.runtime.Terminating()) return 0;
  int32_t result = 0;
  // The interface is checked out but unplugged: it is returned, what was learned from the device
  // is cleared, and the result becomes -1.
  if (HidDevice && HidDevice->IsCheckedOut() && !HidDevice->IsPluggedIn()) {
    host_.hid.CheckIn(HidDevice);
    FirmwareVersion = -1;
    ProductName.clear();
    Ready = 0;
    Busy = 0;
    UpdateDeselected = 1;
    UpdatePending = 0;
    ResetFirmwareInfo();
    for (auto& p : ProgramPaths) p.Clear();
    OnDetached();
    TouchIo();
    result = -1;
  }
  if (HidDevice) return result;
  // The pool hands out an interface that MatchHidDevice accepts. The base version accepts none.
  HidDevice = host_.hid.CheckOutByCallback([this](merovane::HidDevice& d) { return MatchHidDevice(d); });
  if (IsVirtual() && !EverPolled) result = 1;
  bool open = DeviceOpen();
  if (!IsVirtual() && !open) return result;
  if (open) {
    // The new serial ends every wait still holding the previous attachment's serial.
    ++AttachSerial;
    TouchIo();
    Busy = 0;
    FirmwareVersion = HidDevice->Version();
    ProductName = HidDevice->ProductName();
    // Firmware outside the model's range leaves the device attached, but TransfersBlocked then
    // stops every transfer.
    FirmwareSupported = (FirmwareVersion >= GetMinFirmwareVersion() && FirmwareVersion <= GetMaxFirmwareVersion());
    ResetFirmwareInfo();
  } else {
    FirmwareSupported = 1;
  }
  for (auto& p : ProgramPaths) p.Clear();
  OnAttached();
  if (DeviceOpen()) SendClock();
  EverPolled = 1;
  return 1;
}

bool TClassDevice::DispatchInputReport(const merovane::HidDevice& device, uint8_t reportId, const uint8_t* data,
                                       size_t size) {
  if (host_.runtime.Terminating() || !FirmwareSupported || HidDevice != &device || !DeviceOpen()) return false;
  // The handler sees at most 65535 bytes. LastReplyId is set only when the handler accepted the
  // report.
  uint16_t clipped = static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF));
  if (!HandleInputReport(reportId, data, clipped)) return false;
  LastReplyId = size > 0 ? data[0] : -1;
  return true;
}

int32_t TClassDevice::SelectProfile(int32_t index) {
  // Only normalized values in 0..kProfileCount-1 are selected, but the normalized value is
  // returned either way.
  index = NormalizeProfile(index);
  if (index >= 0 && index < kProfileCount) {
    CurrentProfile = index;
    OnProfileSelected(index);
  }
  return index;
}

void TClassDevice::ShowPage(int32_t index) {
  index = BeforeShowPage(index);
  if (index < 0) return;
  // RequestedPage is kept even for a missing page. LastPage changes only after the others are
  // hidden and this page is shown.
  RequestedPage = index;
  if (index < kPageCount && Pages[static_cast<size_t>(index)]) {
    for (size_t i = 0; i < Pages.size(); ++i)
      if (Pages[i] && i != static_cast<size_t>(index)) Pages[i]->Hide();
    Pages[static_cast<size_t>(index)]->Show();
    LastPage = index;
    OnPageShown(index);
  }
}

void TClassDevice::FreePages() {
  for (auto& p : Pages) p.reset();
}

int TClassDevice::GetPageTabText(int page) {
  const PageTableEntry* table = nullptr;
  int count = GetPageTable(&table);
  if (!table || page < 0 || page >= count) return -1;
  return table[page].tabText;
}

int TClassDevice::GetPageTitleText(int page) {
  const PageTableEntry* table = nullptr;
  int count = GetPageTable(&table);
  if (!table || page < 0 || page >= count) return -1;
  return table[page].titleText;
}

bool TClassDevice::HandleInputReport(uint8_t, const uint8_t*, uint16_t) { return false; }

void TClassDevice::ResetFirmwareInfo() {
  if (builtInImage_.data) {
    AdoptBuiltInImage(builtInImage_);
    return;
  }
  BuiltInFirmwareVersion = -1;
  BuiltInFirmwareName.clear();
  BuiltInFirmwareData = nullptr;
  BuiltInFirmwareSize = 0;
}

void TClassDevice::SetBuiltInImage(BuiltInImage image) {
  builtInImage_ = std::move(image);
  ResetFirmwareInfo();
}

void TClassDevice::AdoptBuiltInImage(const BuiltInImage& image) {
  BuiltInFirmwareVersion = -1;
  BuiltInFirmwareName.clear();
  BuiltInFirmwareData = nullptr;
  BuiltInFirmwareSize = 0;
  int32_t version = -1;
  ParseFirmwareFileName(image.name, &version, nullptr);
  // Taken only when the version parsed from the name lies in the model's range. Otherwise the
  // fields stay cleared and the fatal-message callback, if set, is told.
  if (version >= GetMinFirmwareVersion() && version <= GetMaxFirmwareVersion()) {
    BuiltInFirmwareName = image.name;
    BuiltInFirmwareVersion = version;
    BuiltInFirmwareData = image.data;
    BuiltInFirmwareSize = image.size;
    return;
  }
  auto& report = host_.update.ReportFatalMessage;
  if (report) report(image.productCode + ", \"" + image.name + "\" define Error!");
}

bool TClassDevice::MatchHidDevice(merovane::HidDevice&) { return false; }

bool TClassDevice::MatchVendorInterface(merovane::HidDevice& device) {
  constexpr uint16_t kVendorUsage = 0xFF19;
  constexpr uint16_t kReportLength = 64;
  if (!device.IsPluggedIn() || !device.DescriptorValid()) return false;
  if (device.VendorId() != VendorId || device.ProductId() != ProductId) return false;
  const HidReportLayout& caps = device.Caps();
  // Usage page and usage must both be kVendorUsage, both report lengths must be 64 bytes, and the
  // output report id must exist for both input and output.
  if (caps.usagePage != kVendorUsage || caps.usage != kVendorUsage) return false;
  if (caps.inputLength != kReportLength || caps.outputLength != kReportLength) return false;
  uint8_t id = GetOutputReportId();
  return device.HasReportId(HidReportType::Input, id) && device.HasReportId(HidReportType::Output, id);
}

void TClassDevice::Reload() {
  if (IsVirtual() || IsConnected()) SelectProfile(ActiveProfile);
}

void TClassDevice::ApplyEdits(bool makeActive) {
  if (makeActive) CommittedProfile = CurrentProfile;
}

int TClassDevice::GetPageTable(const PageTableEntry** table) {
  if (table) *table = kDefaultPageTable;
  return 3;
}

int32_t TClassDevice::MatchProgram(int32_t profile, std::u16string_view path) {
  if (profile < 0 || profile >= kProfileCount) return -1;
  // An empty entry never matches: a real program path has at least two characters.
  const std::u16string& entry = ProgramPaths[static_cast<size_t>(profile)].Str();
  if (entry.empty()) return -1;
  // A match yields CommittedProfile, not the profile that was compared.
  return EqualsIgnoreCase(entry, path) ? CommittedProfile : -1;
}

bool TClassDevice::CreatePages(const std::filesystem::path&, PageOwner*, int, int) {
  FreePages();
  LastPage = 0;
  return true;
}

void TClassDevice::RefreshTexts() {
  for (auto& p : Pages)
    if (p) p->RefreshTexts();
}

void TClassDevice::SetPageFont(const std::u16string& family, int charset) {
  for (auto& p : Pages)
    if (p) p->SetFont(family, charset);
}

bool TClassDevice::ParseFirmwareFileNameWithPrefix(const std::string& prefix, const std::string& fileName,
                                                   int32_t* version, int32_t* checksum) const {
  if (version) *version = -1;
  if (checksum) *checksum = -1;
  // Only the last path component counts.
  std::string name = fileName;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".hex") return false;
  std::string stem = name.substr(0, dot);
  // The prefix is ours; escape any '%' so the product text cannot act as a conversion.
  std::string pattern;
  for (char c : prefix) {
    if (c == '%') pattern += '%';
    pattern += c;
  }
  // After the prefix come non-empty runs ending at '-', '.' and '-', then two hex fields of up to
  // four digits split by '-'. With prefix P, the stem "P1-2.3-0102-0a0b" gives version 0x102 and
  // checksum 0xA0B.
  pattern += "%*[^-]-%*[^.].%*[^-]-%04x-%04x.";
  unsigned v = 0, sum = 0;
  int got = std::sscanf(stem.c_str(), pattern.c_str(), &v, &sum);
  if (got >= 1 && version) *version = static_cast<int32_t>(v);
  if (got >= 2 && checksum) *checksum = static_cast<int32_t>(sum);
  // The version alone is enough to succeed, and the checksum then stays -1.
  return got >= 1;
}

void TClassDevice::LoadActiveProfile(const std::string& configFileName) {
  ActiveProfile = ReadIniInt(ConfigPath(configFileName), "Setting", "ActiveProfile", 0);
  // A hand-edited or damaged file must not put the shown profile outside the five records.
  if (ActiveProfile < 0 || ActiveProfile >= kProfileCount) ActiveProfile = 0;
  CommittedProfile = ActiveProfile;
  CurrentProfile = ActiveProfile;
}

void TClassDevice::RemoveSettingsFiles(const std::string& configFileName) {
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing. The profile files run from
  // Default1 up to Default<kProfileCount>, each with the model's extension.
  std::filesystem::remove(ConfigPath(configFileName), ec);
  for (int i = 1; i <= kProfileCount; ++i)
    std::filesystem::remove(ConfigPath("Default" + std::to_string(i) + GetProfileFileExt()), ec);
}

}  // namespace merovane
