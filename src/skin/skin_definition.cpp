#include "skin/skin_definition.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>

#include "core/files.h"

namespace merovane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A decimal number as a "%d" conversion reads it: white space skipped, optional sign, at least one
// digit. Values beyond 32 bits saturate, so a hostile file cannot make the rectangle arithmetic
// overflow.
bool ScanInt(std::string_view s, size_t& pos, int32_t& out) {
  size_t p = pos;
  while (p < s.size() && IsSpace(s[p])) ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  if (p >= s.size() || !IsDigit(s[p])) return false;
  int64_t v = 0;
  while (p < s.size() && IsDigit(s[p])) {
    v = std::min<int64_t>(v * 10 + (s[p] - '0'), int64_t{1} << 32);
    ++p;
  }
  if (negative) v = -v;
  v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  out = static_cast<int32_t>(v);
  pos = p;
  return true;
}

// The value of a "key=value" line with the profile-string rules: trimmed, one pair of enclosing
// quotes removed.
std::string_view ProfileValue(std::string_view v) {
  v = Trim(v);
  if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

int32_t ProfileInt(std::string_view v) {
  size_t pos = 0;
  int32_t out = 0;
  v = Trim(v);
  // Only a sign and digits at the very start count, as with the system's integer reading.
  if (!v.empty() && IsSpace(v[0])) return 0;
  if (!ScanInt(v, pos, out)) return 0;
  return out;
}

}  // namespace

std::optional<SkinElementLine> ParseSkinElementLine(std::string_view s) {
  SkinElementLine line;
  size_t pos = 0;
  // name: everything up to the first comma, at least one character
  size_t comma = s.find(',');
  size_t nameEnd = comma == std::string_view::npos ? s.size() : comma;
  if (nameEnd == 0 || nameEnd > kSkinFieldMax) return std::nullopt;
  line.name.assign(s.substr(0, nameEnd));
  if (comma == std::string_view::npos) return std::nullopt;
  pos = comma + 1;
  // flags: everything up to the first digit, commas and signs included, at least one character
  size_t flagsEnd = pos;
  while (flagsEnd < s.size() && !IsDigit(s[flagsEnd])) ++flagsEnd;
  if (flagsEnd == pos || flagsEnd - pos > kSkinFieldMax) return std::nullopt;
  line.flags.assign(s.substr(pos, flagsEnd - pos));
  pos = flagsEnd;

  int32_t* fields[] = {&line.x, &line.y, &line.w, &line.h, &line.p5, &line.p6, &line.p7, &line.p8};
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    if (i > 0) {
      if (pos >= s.size() || s[pos] != ',') break;
      ++pos;
    }
    int32_t value = 0;
    if (!ScanInt(s, pos, value)) break;
    *fields[i] = value;
    ++count;
  }
  if (count < 4) return std::nullopt;
  if (line.w <= 0 || line.h <= 0) return std::nullopt;
  return line;
}

SkinDefinition ParseSkinDefinition(std::string_view text) {
  SkinDefinition def;
  enum class Section { kOther, kScreen, kButtons };
  Section current = Section::kOther;
  bool seenScreen = false, seenButtons = false;
  // Keys of SCREEN already given: the first occurrence of a key wins. Only the nine keys read
  // count, so one bit each keeps a long section linear.
  static constexpr const char* kScreenKeys[] = {"normal", "over", "down", "disable", "hide", "colormask",
                                                "mask", "offsetx", "offsety"};
  std::string* const kTargets[] = {&def.normal, &def.over, &def.down, &def.disable, &def.hide,
                                   &def.colorMask, &def.mask, nullptr, nullptr};
  unsigned seenKeys = 0;

  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(start, nl - start);
    start = nl + 1;
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == ';') {
      if (nl == text.size()) break;
      continue;
    }
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string_view name = close == std::string_view::npos ? line.substr(1) : Trim(line.substr(1, close - 1));
      current = Section::kOther;
      if (SameName(name, "SCREEN")) {
        current = seenScreen ? Section::kOther : Section::kScreen;
        seenScreen = true;
      } else if (SameName(name, "BUTTONPOS")) {
        current = seenButtons ? Section::kOther : Section::kButtons;
        seenButtons = true;
      }
    } else if (current != Section::kOther) {
      size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = ProfileValue(line.substr(eq + 1));
        if (current == Section::kButtons) {
          if (auto element = ParseSkinElementLine(value)) def.elements.push_back(std::move(*element));
        } else {
          for (unsigned k = 0; k < std::size(kScreenKeys); ++k) {
            if (!SameName(key, kScreenKeys[k])) continue;
            if (!(seenKeys & (1u << k))) {
              seenKeys |= 1u << k;
              if (kTargets[k]) kTargets[k]->assign(value);
              else if (k == 7) def.offsetX = ProfileInt(value);
              else def.offsetY = ProfileInt(value);
            }
            break;
          }
        }
      }
    }
    if (nl == text.size()) break;
  }
  return def;
}

std::optional<SkinDefinition> ReadSkinDefinition(const std::filesystem::path& file, std::string* why) {
  std::error_code ec;
  auto refuse = [&](std::string reason) -> std::optional<SkinDefinition> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (!std::filesystem::is_regular_file(file, ec)) return refuse("no such file");
  auto bytes = ReadFileBytes(file, kMaxSkinDefinitionBytes);
  if (!bytes) return refuse("cannot be read");
  if (bytes->size() > kMaxSkinDefinitionBytes)
    return refuse("larger than " + std::to_string(kMaxSkinDefinitionBytes >> 10) + " KiB, not a skin definition");
  return ParseSkinDefinition(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace merovane
