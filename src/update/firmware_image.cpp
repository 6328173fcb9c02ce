/*
 * Loads a 64 KiB firmware image from an Intel HEX file or from raw built-in bytes, always over a
 * 0xFF fill, and keeps its 16-bit byte sum. CheckFirmwareFile then ties the image to a device: the
 * version and checksum parsed from the file name must match, and the device's update kind picks
 * the header test. Each header test checks a signature, the identity with the version text, and a
 * stored 32-bit header sum.
 */
#include "update/firmware_image.h"

#include <cstring>

#include "core/files.h"
#include "device/class_device.h"
#include "update/intel_hex.h"

namespace merovane {
namespace {

// The largest HEX file worth reading: full 255-character lines for every byte of the image are
// far below it.
constexpr size_t kMaxHexFileBytes = 16u << 20;

bool HasHexExtension(const std::string& name) {
  // Only the last three characters count: "a.hex" and "a.HEX" pass, "a.Hex" fails, and "fwhex",
  // which has no point, passes.
  if (name.size() < 3) return false;
  std::string ext = name.substr(name.size() - 3);
  return ext == "hex" || ext == "HEX";
}

std::string WithoutFolder(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  // Either separator counts, so "dir\sub/a.hex" gives "a.hex"; a path without one comes back
  // whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Identity text, its zero, the marker and the version text with its zero, from `at`.
bool IdentityAndVersionMatch(const FirmwareImage& image, uint32_t at, const std::string& identity,
                             uint16_t version) {
  const auto& b = image.Bytes;
  // Refuses when the identity and the eight bytes after it would run past the image's end.
  if (at + identity.size() + 8 > b.size()) return false;
  for (char c : identity)
    if (b[at++] != static_cast<uint8_t>(c)) return false;
  if (b[at++] != 0) return false;
  if (b[at++] != firmware::kVersionMarker) return false;
  for (uint8_t c : firmware::VersionText(version))
    if (b[at++] != c) return false;
  return b[at] == 0;
}

bool SignatureMatches(const FirmwareImage& image, uint32_t at, const std::array<uint8_t, 5>& signature) {
  return std::memcmp(image.Bytes.data() + at, signature.data(), signature.size()) == 0;
}

bool HeaderSumMatches(const FirmwareImage& image, uint32_t first, uint32_t last) {
  uint32_t stored = firmware::GetLe32(image.Bytes.data() + firmware::kCodeStart);
  // Unsigned subtraction wraps, so this holds exactly when the stored word equals the computed
  // sum.
  return stored - firmware::HeaderSum(image.Bytes.data(), first, last) == 0;
}

}  // namespace

void FirmwareImage::ComputeImageSum() {
  uint32_t sum = 0;
  for (uint8_t b : Bytes) sum += b;
  // Only the low 16 bits are kept: 65536 fill bytes sum to 0xFF0000, so their ImageSum is 0.
  ImageSum = static_cast<uint16_t>(sum);
}

bool LoadFirmwareImage(FirmwareImage& image, const std::string& name, const uint8_t* data, uint32_t size) {
  if (!HasHexExtension(name)) return false;
  if (data) {
    // The fill comes before the size test, so a rejected built-in image is left all 0xFF.
    image.Fill(FirmwareImage::kFill);
    if (size == 0 || size >= firmware::kImageSize) return false;
    std::memcpy(image.Bytes.data(), data, size);
    image.ComputeImageSum();
    return true;
  }
  auto bytes = ReadFileBytes(name, kMaxHexFileBytes);
  if (!bytes || bytes->size() > kMaxHexFileBytes) return false;
  return ReadHexLines(image, SplitHexText(bytes->data(), bytes->size()), FirmwareImage::kFill);
}

bool CheckKind1Header(const FirmwareImage& image, const std::string& identity, uint16_t version) {
  return SignatureMatches(image, firmware::kKind1SignatureAt, firmware::kKind1Signature) &&
         IdentityAndVersionMatch(image, firmware::kKind1IdentityAt, identity, version) &&
         HeaderSumMatches(image, firmware::kKind1SignatureAt, firmware::kKind1CodeEnd);
}

std::optional<uint16_t> Kind3EndAddress(const FirmwareImage& image) {
  uint16_t end = static_cast<uint16_t>(image.Bytes[firmware::kKind3EndAt] |
                                       (image.Bytes[firmware::kKind3EndAt + 1] << 8));
  // Both bounds exclude, so an end equal to kCodeStart or to kKind3EndLimit is refused.
  if (end <= firmware::kCodeStart || end >= firmware::kKind3EndLimit) return std::nullopt;
  return end;
}

bool CheckKind3Header(const FirmwareImage& image, const std::string& identity, uint16_t version,
                      uint16_t* endAddress) {
  if (!SignatureMatches(image, firmware::kKind3SignatureAt, firmware::kKind3Signature)) return false;
  if (!IdentityAndVersionMatch(image, firmware::kKind3IdentityAt, identity, version)) return false;
  auto end = Kind3EndAddress(image);
  // For kind 3 the header sum runs from the end-address field to the end address just read.
  if (!end || !HeaderSumMatches(image, firmware::kKind3EndAt, *end)) return false;
  if (endAddress) *endAddress = *end;
  return true;
}

std::optional<uint16_t> CheckFirmwareFile(const FirmwareImage& image, TClassDevice& device,
                                          const std::string& fileName) {
  int32_t version = -1, checksum = -1;
  if (!device.ParseFirmwareFileName(WithoutFolder(fileName), &version, &checksum)) return std::nullopt;
  // A negative parsed version, or a checksum that differs from the loaded image's sum, fails
  // before any header is read.
  if (version < 0 || checksum != image.ImageSum) return std::nullopt;
  uint16_t v = static_cast<uint16_t>(version);
  bool headerOk = false;
  switch (device.GetFirmwareUpdateKind()) {
    case 1: headerOk = CheckKind1Header(image, device.GetBootloaderName(), v); break;
    case 3: headerOk = CheckKind3Header(image, device.GetBootloaderName(), v); break;
    // Any other update kind leaves headerOk false, so the file is refused.
    default: break;
  }
  if (!headerOk) return std::nullopt;
  return v;
}

FirmwareFileFilter StartupFirmwareFileFilter() { return {"Hex file|*", ".HEX"}; }

FirmwareFileFilter FirmwareFileFilterFor(TClassDevice& device) {
  return {device.GetFirmwareFileCaption() + "|" + device.GetFirmwareFileMask(), ".HEX"};
}

}  // namespace merovane
