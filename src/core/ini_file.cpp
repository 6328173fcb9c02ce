/*
 * Holds a settings file as a list of its lines with carriage returns removed, so one key can be
 * changed while every other line stays as it was. Lookups find the first header whose name matches
 * without case, then scan the lines after it up to the next header for a "key=value" line. Setters
 * replace that one line or insert a new one. Load marks a file it could not read whole, and Save
 * then refuses to replace it; Save writes CRLF lines atomically. The free functions each load,
 * read or change one key, and save again.
 */
#include "core/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/files.h"

namespace merovane {
namespace {

// Strips spaces, tabs and carriage returns from both ends; no other whitespace is removed.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The section name of a header line, or nothing.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = Trim(line);
  // A header must start with '[' once trimmed; anything after the first ']' is ignored, so
  // "[Audio] ; note" names "Audio", and "[]" names the empty section.
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing (comments and other lines).
std::optional<std::string> KeyOf(const std::string& line) {
  std::string t = Trim(line);
  // Only ';' marks a comment line. The key is the text before the first '=', so "a=b=c" has key
  // "a".
  if (t.empty() || t[0] == ';') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return Trim(t.substr(0, eq));
}

}  // namespace

IniFile IniFile::Load(const std::filesystem::path& path) {
  auto bytes = ReadFileBytes(path, kMaxIniFileBytes);
  if (!bytes || bytes->size() > kMaxIniFileBytes) {
    IniFile f;
    // Missing is fine; anything that is there and was not read whole must not be written over.
    // (A FIFO or other non-file in its place is not data: it reads as missing.)
    std::error_code ec;
    // The result is present only when the file held more than the cap (maxBytes + 1 bytes), and a
    // failed read of a regular file means something like no permission; both block Save. A missing
    // file leaves unreadable_ false.
    f.unreadable_ = bytes.has_value() || std::filesystem::is_regular_file(path, ec);
    return f;
  }
  return Parse(std::string(bytes->begin(), bytes->end()));
}

IniFile IniFile::Parse(const std::string& text) {
  IniFile f;
  size_t start = 0;
  // "a\n\nb" gives three lines, a final '\n' adds no empty line, and empty text gives none.
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    f.lines_.push_back(line);
    start = nl + 1;
  }
  return f;
}

int IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto s = SectionOf(lines_[i]);
    // The first matching header wins; a later header with the same name is never searched.
    if (s && SameName(*s, section)) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::FindKey(int header, const std::string& key) const {
  // Stops at the next header line, so a key is found only within its own section; the first match
  // wins.
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionOf(lines_[i])) break;
    auto k = KeyOf(lines_[i]);
    if (k && SameName(*k, key)) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> IniFile::GetString(const std::string& section, const std::string& key) const {
  int h = FindSection(section);
  if (h < 0) return std::nullopt;
  int k = FindKey(h, key);
  if (k < 0) return std::nullopt;
  const std::string& line = lines_[static_cast<size_t>(k)];
  // FindKey only matches lines holding '=', so find() cannot return npos here. A value of ' "x y"
  // ' reads as x y.
  std::string value = Trim(line.substr(line.find('=') + 1));
  // A value written in matching quotes reads without them, as the system's INI reader does.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

int32_t IniFile::GetInt(const std::string& section, const std::string& key, int32_t fallback) const {
  auto v = GetString(section, key);
  if (!v) return fallback;
  const std::string& s = *v;
  size_t i = 0;
  bool negative = false;
  // Digits stop at the first non-digit ("12abc" reads 12; "" reads 0). The value is capped at
  // 0xFFFFFFFF, negated, then cut to 32 bits: "3000000000" reads -1294967296 and "99999999999"
  // reads -1.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t value = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > 0xFFFFFFFFll) value = 0xFFFFFFFFll;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

void IniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  std::string line = key + "=" + value;
  int h = FindSection(section);
  if (h < 0) {
    // Separates the new section with one blank line unless the file is empty or already ends
    // blank.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + section + "]");
    lines_.push_back(line);
    return;
  }
  int k = FindKey(h, key);
  if (k >= 0) {
    lines_[static_cast<size_t>(k)] = line;
    return;
  }
  // After the section's last non-blank line.
  size_t end = static_cast<size_t>(h) + 1;
  size_t insert = end;
  for (; end < lines_.size() && !SectionOf(lines_[end]); ++end)
    if (!Trim(lines_[end]).empty()) insert = end + 1;
  lines_.insert(lines_.begin() + static_cast<long>(insert), line);
}

void IniFile::SetInt(const std::string& section, const std::string& key, int32_t value) {
  SetString(section, key, std::to_string(value));
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t fallback,
                             bool hexadecimal) const {
  auto v = GetString(section, key);
  // Unlike GetInt, an empty value gives the fallback rather than 0.
  if (!v || v->empty()) return fallback;
  return ParseIniInteger(*v, hexadecimal).value_or(fallback);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value,
                           bool hexadecimal) {
  if (!hexadecimal) {
    SetInt(section, key, value);
    return;
  }
  char buf[16];
  // Formatted as unsigned 32 bits: 10 gives "000A" and -1 gives "FFFFFFFF".
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(static_cast<uint32_t>(value)));
  SetString(section, key, buf);
}

std::optional<int32_t> ParseIniInteger(std::string_view text, bool hexadecimal) {
  if (hexadecimal) {
    // Eight digits at most, so the value fits 32 bits; "FFFFFFFF" reads -1.
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return std::nullopt;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
  }
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // A sign with no digits is not a number.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The bound allows 2147483648 so "-2147483648" parses; the positive case is rejected after the
    // sign is applied.
    if (value > 0x80000000ll) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFll) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string IniFile::Text() const {
  std::string out;
  // Every line, the last one included, ends with CRLF.
  for (const auto& l : lines_) out += l + "\r\n";
  return out;
}

bool IniFile::Save(const std::filesystem::path& path) const {
  // Leaves a file that was too large or unreadable untouched rather than replacing it with less
  // than it held.
  if (unreadable_) return false;
  return WriteFileAtomic(path, Text());
}

int32_t ReadIniInt(const std::filesystem::path& path, const std::string& section, const std::string& key,
                   int32_t fallback) {
  return IniFile::Load(path).GetInt(section, key, fallback);
}

bool WriteIniInt(const std::filesystem::path& path, const std::string& section, const std::string& key,
                 int32_t value) {
  // An unreadable file loads as empty with the mark set, so Save returns false without writing.
  IniFile f = IniFile::Load(path);
  f.SetInt(section, key, value);
  return f.Save(path);
}

int32_t ReadIniInteger(const std::filesystem::path& path, const std::string& section,
                       const std::string& key, int32_t fallback, bool hexadecimal) {
  return IniFile::Load(path).ReadInteger(section, key, fallback, hexadecimal);
}

bool WriteIniInteger(const std::filesystem::path& path, const std::string& section,
                     const std::string& key, int32_t value, bool hexadecimal) {
  IniFile f = IniFile::Load(path);
  f.WriteInteger(section, key, value, hexadecimal);
  return f.Save(path);
}

}  // namespace merovane
