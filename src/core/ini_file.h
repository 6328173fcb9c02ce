// INI files as the settings files are kept: section and key names compared without case, values
// trimmed, and every other line kept as it was when one key is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovane {

// Settings files larger than this are not the program's: they are read as empty and never written
// back, so nothing in them is ever cut off.
inline constexpr size_t kMaxIniFileBytes = 8u << 20;

class IniFile {
 public:
  // A missing or unreadable file gives an empty document. A file that is there but cannot be read
  // whole (too large, no permission, an I/O error) also reads as empty and is marked so that
  // Save refuses to replace it with less than it held.
  static IniFile Load(const std::filesystem::path& path);
  static IniFile Parse(const std::string& text);

  std::optional<std::string> GetString(const std::string& section, const std::string& key) const;
  // Leading sign and decimal digits of the value, as the settings files hold them; a value without
  // digits reads 0; a missing key gives `fallback`.
  int32_t GetInt(const std::string& section, const std::string& key, int32_t fallback) const;

  // Replaces the key's value in place, or appends the key to its section (creating the section at
  // the end of the file when needed).
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  void SetInt(const std::string& section, const std::string& key, int32_t value);

  // The settings' own integer rule: a key holding non-empty text yields that text read as a whole
  // decimal integer (or hexadecimal digits when `hexadecimal`); text that is not such a number, an
  // empty value and a missing key all yield `fallback`.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback,
                      bool hexadecimal = false) const;
  // Decimal text, or four (or more, for large values) upper-case hexadecimal digits.
  void WriteInteger(const std::string& section, const std::string& key, int32_t value,
                    bool hexadecimal = false);

  std::string Text() const;
  // False when the file cannot be written, or when it was loaded from a file it could not read
  // whole (that file is left as it is).
  bool Save(const std::filesystem::path& path) const;
  bool ReadWhole() const { return !unreadable_; }

 private:
  // Index of the section header line, or -1.
  int FindSection(const std::string& section) const;
  // Index of the key's line within the section starting after `header`, or -1.
  int FindKey(int header, const std::string& key) const;

  std::vector<std::string> lines_;
  bool unreadable_ = false;
};

// Reads one integer setting from a file, as the settings files are read at start-up.
int32_t ReadIniInt(const std::filesystem::path& path, const std::string& section,
                   const std::string& key, int32_t fallback);
// Writes one integer setting, keeping the rest of the file; false when the file cannot be written.
bool WriteIniInt(const std::filesystem::path& path, const std::string& section,
                 const std::string& key, int32_t value);

// The whole text as an integer: optional sign and decimal digits within 32 bits, or (hexadecimal)
// one to eight hexadecimal digits taken as 32 bits; nothing for anything else.
std::optional<int32_t> ParseIniInteger(std::string_view text, bool hexadecimal);

// ReadInteger / WriteInteger on a file: a missing or unreadable file reads as empty, and writing
// creates the file (atomically, keeping every other line).
int32_t ReadIniInteger(const std::filesystem::path& path, const std::string& section,
                       const std::string& key, int32_t fallback, bool hexadecimal = false);
bool WriteIniInteger(const std::filesystem::path& path, const std::string& section,
                     const std::string& key, int32_t value, bool hexadecimal = false);

}  // namespace merovane
