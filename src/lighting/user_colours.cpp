/*
 * Reads and writes the user colour list as text. ParseUserColours splits the text into lines, and
 * ReadLine reads each line as a key and a hexadecimal value; slot j takes the value only when line
 * j carries slot j's key. FormatUserColours writes all 16 slots back as CRLF lines.
 * LoadUserColours falls back to the defaults when the file cannot be read, and SaveUserColours
 * creates the folder before writing.
 */
#include "lighting/user_colours.h"

#include <cstdio>
#include <vector>

#include "core/files.h"

namespace merovane {

UserColours DefaultUserColours() {
  return {0x0000FF, 0x007FFF, 0x00FFFF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0};
}

namespace {

// Splits on '\n' and drops one trailing '\r', so CRLF and LF files read alike: "A\r\nB" gives
// {"A", "B"}. Text that ends in a newline gives no empty last line, because the loop stops once
// the text is used up.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%[^=]=%X": the key up to the first '=', then a hexadecimal number (blanks and a 0x prefix
// allowed before it). False when the line does not have that shape.
bool ReadLine(std::string_view line, std::string_view* key, uint32_t* value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  *key = line.substr(0, eq);
  std::string_view rest = line.substr(eq + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  // The prefix is dropped only when a hex digit follows it: "0x" alone reads as the digit 0 and
  // stops at 'x', giving 0.
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && HexDigit(rest[2]) >= 0)
    rest.remove_prefix(2);
  uint32_t v = 0;
  size_t digits = 0;
  // Reading stops at the first non-hex character, so trailing text is ignored: "FF00 junk" gives
  // 0xFF00.
  for (char c : rest) {
    int d = HexDigit(c);
    if (d < 0) break;
    v = v << 4 | static_cast<uint32_t>(d);
    ++digits;
  }
  if (digits == 0) return false;
  *value = v;
  return true;
}

}  // namespace

UserColours ParseUserColours(std::string_view text) {
  UserColours colours = DefaultUserColours();
  std::vector<std::string_view> lines = Lines(text);
  for (int j = 0; j < kUserColourSlots && j < static_cast<int>(lines.size()); ++j) {
    std::string_view key;
    uint32_t value = 0;
    if (!ReadLine(lines[static_cast<size_t>(j)], &key, &value)) continue;
    const std::string expected = std::string("Color") + static_cast<char>('A' + j);
    if (key == expected) colours[static_cast<size_t>(j)] = value;
  }
  return colours;
}

std::string FormatUserColours(const UserColours& colours) {
  std::string text;
  for (int j = 0; j < kUserColourSlots; ++j) {
    char line[32];
    // %06X pads short values to six digits. Wider values print in full, so kNoColour is written as
    // FFFFFFFF, and ReadLine reads that back unchanged.
    std::snprintf(line, sizeof line, "Color%c=%06X\r\n", 'A' + j, colours[static_cast<size_t>(j)]);
    text += line;
  }
  return text;
}

UserColours LoadUserColours(const std::filesystem::path& file) {
  auto bytes = ReadFileBytes(file, 64 * 1024);
  if (!bytes) return DefaultUserColours();
  return ParseUserColours(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool SaveUserColours(const std::filesystem::path& file, const UserColours& colours) {
  std::error_code ec;
  // The error code is not checked, so the result is WriteFileAtomic's alone.
  std::filesystem::create_directories(file.parent_path(), ec);
  return WriteFileAtomic(file, FormatUserColours(colours));
}

}  // namespace merovane
