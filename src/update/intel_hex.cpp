#include "update/intel_hex.h"

namespace merovane {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ReadLine(FirmwareImage& image, const std::string& line) {
  if (line.empty() || line[0] != ':') return false;  // a blank line fails the file too
  if (line.size() > kMaxHexLineLength) return false;
  uint8_t record[kMaxHexRecordBytes];
  size_t n = 0;
  for (size_t i = 1; i < line.size(); i += 2) {
    if (i + 1 >= line.size()) return false;  // half a pair
    int hi = HexDigit(line[i]);
    int lo = HexDigit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    if (n >= kMaxHexRecordBytes) return false;
    record[n++] = static_cast<uint8_t>((hi << 4) | lo);
  }
  // ":" alone decodes to nothing and passes: the sum of nothing is 0, as is the checksum read.
  if (n == 0) return true;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) sum = static_cast<uint8_t>(sum + record[i]);
  if (record[n - 1] != static_cast<uint8_t>(-sum)) return false;
  // Fields missing from a short record read as 0, so a record without a type byte is a data record.
  uint8_t type = n > 3 ? record[3] : 0;
  if (type != 0x00) return true;
  uint8_t count = record[0];
  if (n != static_cast<size_t>(count) + 5) return false;  // count and line must agree
  uint32_t address = (static_cast<uint32_t>(record[1]) << 8) | record[2];
  if (address + count > firmware::kImageSize) return false;  // no wrap to address 0
  for (uint8_t i = 0; i < count; ++i) image.Bytes[address + i] = record[4 + i];
  return true;
}

}  // namespace

std::vector<std::string> SplitHexText(const uint8_t* bytes, size_t length) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < length; ++i) {
    char c = static_cast<char>(bytes[i]);
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

bool ReadHexLines(FirmwareImage& image, const std::vector<std::string>& lines, uint8_t fill) {
  image.Fill(fill);
  for (const std::string& line : lines)
    if (!ReadLine(image, line)) return false;
  image.ComputeImageSum();
  return true;
}

}  // namespace merovane
