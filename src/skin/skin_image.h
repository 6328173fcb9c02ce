// Pictures of a skin: state images, element pictures and the scroll-arrow pictures, always held
// as 24-bit images so that the pixel rules work on plain RGB scan lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include <QImage>
#include <QRect>

namespace merovane {

// Loads a picture when the file exists: ".jpg"/".jpeg" (any case) through the JPEG decoder in its
// fast mode, anything else as a bitmap. The result is Format_RGB888, cut from the top-left corner
// to maxWidth x maxHeight where those are above 0. A missing, unreadable or zero-sized picture
// gives a null image.
QImage LoadSkinImage(const std::filesystem::path& file, int maxWidth = 0, int maxHeight = 0);

// Only some rectangles of a picture, for the state pictures a skin needs only around its elements:
// part i is rects[i] cut to the picture (after the maxWidth x maxHeight cut), so it is smaller than
// the rectangle, or null, where the picture ends first. The skin set's own bitmaps are read just
// there; other forms are decoded whole and cut. False when the picture is missing or unreadable.
bool LoadSkinImageParts(const std::filesystem::path& file, std::span<const QRect> rects, int maxWidth,
                        int maxHeight, std::vector<QImage>* parts);

// The same from bytes in memory (`jpeg` selects the decoder).
QImage DecodeSkinImage(std::span<const uint8_t> bytes, bool jpeg, int maxWidth = 0, int maxHeight = 0);

// A file named by a skin (a definition file, or an image a definition or a page names) inside
// `folder`. Skins name files in their model subfolders with backslashes ("Tavik\\x.ini"), as skins
// made on other systems carry them; every backslash counts as a folder separator.
std::filesystem::path SkinPath(const std::filesystem::path& folder, std::string_view name);

// Host-form colour (red in the low byte) of one pixel of a 24-bit image; 0 outside.
uint32_t PixelColour(const QImage& image, int x, int y);

}  // namespace merovane
