// Drawing of the default skin set: the state images of a surface from its layout, and the other
// pictures the program loads from the skin folder (scroll bar, slider arrows, swapped button
// pictures, device pictures) and the program icons. Everything is vector drawing on QImage, so the
// same sources give the same pixels on every run.
#pragma once

#include <string>
#include <vector>

#include <QImage>

#include "skin_layout.h"

namespace merovane::skinset {

// The state images of one surface. colorMask and mask are null when the surface has no tinted
// element or is rectangular.
struct SurfaceImages {
  QImage normal, over, down, disable, hide, colorMask, mask;
};

SurfaceImages RenderSurface(const SurfaceLayout& layout);

// A further picture of the skin folder: its path relative to the skin folder ("Tavik\x.bmp").
struct ExtraPicture {
  std::string path;
  QImage image;
};

// Pictures the program loads by name: "ScrollBar.bmp", the eight slider arrows, the update tool's
// two sets, the device pictures, the macro editor's edit pictures, the keyboard page's colour
// pictures and the calibration step pictures. `surfaces` gives the element sizes the swapped
// pictures must match.
std::vector<ExtraPicture> RenderExtraPictures(const std::vector<SurfaceLayout>& surfaces);

// The program icon (connected or no device available) at a square size, with alpha.
QImage RenderIcon(int size, bool unplugged);
// The same icon as an SVG document.
std::string IconSvg(bool unplugged);

}  // namespace merovane::skinset
