// Helpers the skin engine's files share: image states, the arrow bitmaps, slanted edges, clipping
// and the engine's 24-bit pixel and colour conversions. Not part of the skin's interface.
#pragma once

#include <algorithm>
#include <cstdint>

#include <QColor>
#include <QImage>
#include <QRect>

#include "skin/skin.h"

namespace merovane::skin_detail {

enum { kNormal = 0, kOver, kDown, kDisable, kHide, kColorMask };

inline const char* const kArrowFiles[4][2] = {
    {"scroll_arrow_up.bmp", "scroll_arrow_up_dis.bmp"},
    {"scroll_arrow_down.bmp", "scroll_arrow_down_dis.bmp"},
    {"scroll_arrow_left.bmp", "scroll_arrow_left_dis.bmp"},
    {"scroll_arrow_right.bmp", "scroll_arrow_right_dis.bmp"}};

// Edge of a slanted element at row y: the shift shrinks linearly from the top row to the bottom.
inline int SlantEdge(int edge, int shift, int bottom, int height, int y) {
  if (shift == 0 || height <= 0) return edge;
  float ratio = static_cast<float>(shift) / static_cast<float>(height);
  return edge + static_cast<int>(static_cast<float>(bottom - y) * ratio + 0.5f);
}

inline SkinRect Intersect(const SkinRect& a, int w, int h) {
  return SkinRect{std::max(a.left, 0), std::max(a.top, 0), std::min(a.right, w), std::min(a.bottom, h)};
}

inline QRect ToQRect(const SkinRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

inline void SetPixel(QImage& image, int x, int y, uint32_t colour) {
  uchar* p = image.scanLine(y) + x * 3;
  p[0] = colour & 0xFF;
  p[1] = (colour >> 8) & 0xFF;
  p[2] = (colour >> 16) & 0xFF;
}

inline QColor ToQColor(uint32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

}  // namespace merovane::skin_detail
