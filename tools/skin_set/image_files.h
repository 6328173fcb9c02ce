// Byte-exact writers of the picture formats the skin folder and the program folder carry:
// 24-bit Windows bitmaps, Windows icons with 32-bit entries, and PNG.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

namespace merovane::skinset {

// Uncompressed 24-bit bitmap, rows bottom-up, 96 dpi.
std::vector<uint8_t> EncodeBmp24(const QImage& image);
// An icon file with one 32-bit entry (colour with alpha, plus the AND mask) per image.
std::vector<uint8_t> EncodeIco(const std::vector<QImage>& images);
std::vector<uint8_t> EncodePng(const QImage& image);

}  // namespace merovane::skinset
