// Skin definition files: the INI file that names a surface's state images and lists its elements
// as named rectangles on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovane {

// The longest name or flags field of an element line; longer lines are skipped whole.
inline constexpr size_t kSkinFieldMax = 259;
// Value of an optional number that the line does not give.
inline constexpr int32_t kSkinAbsentShift = -32768;
inline constexpr int32_t kSkinAbsentArea = -1;

// One line of the "BUTTONPOS" section, as read, before offsets and clipping.
struct SkinElementLine {
  std::string name;
  std::string flags;
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t p5 = kSkinAbsentShift, p6 = kSkinAbsentShift;
  int32_t p7 = kSkinAbsentArea, p8 = kSkinAbsentArea;

  bool OneShot() const { return flags.find("ONCE,") != std::string::npos; }
};

// Reads one element value ("name,flags x,y,w,h[,p5[,p6[,p7[,p8]]]]", the flags running up to the
// first digit). Nothing when the line yields no element: an empty name or flags field, a field
// longer than kSkinFieldMax, fewer than four numbers, or a width or height not above 0.
std::optional<SkinElementLine> ParseSkinElementLine(std::string_view value);

struct SkinDefinition {
  // Image file names of section "SCREEN" (empty when not given), relative to the file's folder.
  std::string normal, over, down, disable, hide, colorMask, mask;
  int32_t offsetX = 0, offsetY = 0;
  // Accepted element lines of section "BUTTONPOS", in file order.
  std::vector<SkinElementLine> elements;
};

// The largest definition file read. The program's own are a few kilobytes; one far beyond that is
// not a skin, and is refused whole rather than read cut off.
inline constexpr size_t kMaxSkinDefinitionBytes = 4u << 20;

// Reads a definition from its text with the Windows INI rules (section and key names without
// case, values trimmed, the first section of a name wins). Time linear in the text's length.
SkinDefinition ParseSkinDefinition(std::string_view text);
// Nothing when the file does not exist, cannot be read or is larger than kMaxSkinDefinitionBytes;
// `why` (when given) then says which, in a few words.
std::optional<SkinDefinition> ReadSkinDefinition(const std::filesystem::path& file, std::string* why = nullptr);

}  // namespace merovane
