// Skin pictures are read from files anyone can replace: bitmaps and JPEGs of any content must
// decode or be refused, never crash, and always come out as 24-bit images within the size limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include <QGuiApplication>
#include <QImage>

#include "skin/skin_image.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool jpeg = data[0] & 1;
  const int limit = (data[0] >> 1) & 0x3F;  // 0 = no limit
  std::span<const uint8_t> bytes(data + 1, size - 1);
  QImage image = merovane::DecodeSkinImage(bytes, jpeg, limit, limit);
  if (!image.isNull()) {
    if (image.format() != QImage::Format_RGB888 || image.width() <= 0 || image.height() <= 0) __builtin_trap();
    if (limit > 0 && (image.width() > limit || image.height() > limit)) __builtin_trap();
    (void)merovane::PixelColour(image, image.width() - 1, image.height() - 1);
  }
  return 0;
}
