/*
 * Reads the two families' key sequences from an INI file, looked up beside the program and then
 * under ../share/merovane. Each of Report1 to Report9 in sections Kind1 and Kind3 must parse to
 * seven bytes. A section with any missing or malformed report yields no sequence, and an empty
 * path yields none for either family.
 */
#include "update/bootloader_keys.h"

#include <sstream>
#include <system_error>
#include <vector>

#include "core/ini_file.h"

namespace merovane {
namespace {

// Accepts two spellings: seven printable characters with no space, taken as their character codes,
// or seven whitespace-separated two-digit hex tokens such as "0A ff 10 00 7B 20 31".
std::optional<std::array<uint8_t, kBootKeyBytes>> ParseKeyValue(const std::string& value) {
  std::array<uint8_t, kBootKeyBytes> out{};
  if (value.size() == kBootKeyBytes && value.find(' ') == std::string::npos) {
    for (size_t i = 0; i < kBootKeyBytes; ++i) {
      unsigned char c = static_cast<unsigned char>(value[i]);
      if (c < 0x20 || c > 0x7E) return std::nullopt;
      out[i] = c;
    }
    return out;
  }
  // Any other value, including seven characters with a space, goes to the hex reader. An eighth
  // token, or a token not two characters long, fails at once.
  std::istringstream in(value);
  std::string token;
  size_t n = 0;
  while (in >> token) {
    if (n >= kBootKeyBytes || token.size() != 2) return std::nullopt;
    unsigned v = 0;
    for (char c : token) {
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    out[n++] = static_cast<uint8_t>(v);
  }
  // Fewer than seven tokens fail here, and so does an empty value.
  if (n != kBootKeyBytes) return std::nullopt;
  return out;
}

}  // namespace

std::optional<BootKeySequence> ParseBootKeySequence(const IniFile& ini, const std::string& section) {
  BootKeySequence seq{};
  for (size_t i = 0; i < kBootKeyReportCount; ++i) {
    auto value = ini.GetString(section, "Report" + std::to_string(i + 1));
    if (!value) return std::nullopt;
    auto bytes = ParseKeyValue(*value);
    if (!bytes) return std::nullopt;
    seq[i] = *bytes;
  }
  return seq;
}

BootloaderKeys LoadBootloaderKeys(const std::filesystem::path& file) {
  BootloaderKeys keys;
  if (file.empty()) return keys;
  IniFile ini = IniFile::Load(file);
  keys.kind1 = ParseBootKeySequence(ini, "Kind1");
  keys.kind3 = ParseBootKeySequence(ini, "Kind3");
  return keys;
}

std::filesystem::path FindBootloaderKeyFile(const std::filesystem::path& programFolder) {
  if (programFolder.empty()) return {};
  std::error_code ec;
  for (const auto& folder : {programFolder, programFolder / ".." / "share" / "merovane"}) {
    auto candidate = folder / kBootloaderKeyFileName;
    // The error_code overload keeps a failing filesystem query from throwing; such a query counts
    // as not found.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

BootloaderKeys LoadDefaultBootloaderKeys(const std::filesystem::path& programFolder) {
  return LoadBootloaderKeys(FindBootloaderKeyFile(programFolder));
}

}  // namespace merovane
