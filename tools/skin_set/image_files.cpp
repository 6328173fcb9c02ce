/*
 * Turns QImage pictures into the bytes of three file formats. The bitmap and icon writers build
 * their headers by hand with the little-endian Put16 and Put32 helpers. Both share PutInfoHeader
 * for the 40-byte info block, then append pixel rows bottom-up, as those formats store them. The
 * PNG writer hands the work to Qt's encoder through an in-memory buffer. Each function returns a
 * new byte vector and keeps no state between calls.
 */
#include "image_files.h"

#include <QBuffer>

namespace merovane::skinset {
namespace {

// Appends the low byte, then the next one, so 0x1234 becomes 34 12; bits above 16 are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes the low half first, so 54 becomes 36 00 00 00, the little-endian order both formats
// expect.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// BITMAPINFOHEADER.
void PutInfoHeader(std::vector<uint8_t>& b, int w, int h, int bits, uint32_t imageSize) {
  // Writes the fields in the standard order: header size 40, width, height, one plane, bit count,
  // no compression, image byte size, the two resolution fields in pixels per metre, and zero for
  // colours used and important. The caller passes the height as it is stored; the icon writer
  // doubles it.
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bits));
  Put32(b, 0);  // BI_RGB
  Put32(b, imageSize);
  Put32(b, 3780);
  Put32(b, 3780);
  Put32(b, 0);
  Put32(b, 0);
}

}  // namespace

std::vector<uint8_t> EncodeBmp24(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  // Each row is rounded up to a multiple of four bytes: a width of 5 gives 15 bytes of colour, and
  // (15 + 3) & ~3 makes a stride of 16.
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  const uint32_t size = stride * static_cast<uint32_t>(h);
  std::vector<uint8_t> b;
  b.reserve(54 + size);
  b.push_back('B');
  b.push_back('M');
  // The 14-byte file header plus the 40-byte info header put the pixels at offset 54, so the file
  // size is 54 plus the pixel bytes.
  Put32(b, 54 + size);
  Put32(b, 0);
  Put32(b, 54);
  PutInfoHeader(b, w, h, 24, size);
  // A positive height in the header means the last image row is stored first; each pixel is
  // written as blue, green, red.
  for (int y = h - 1; y >= 0; --y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      b.push_back(static_cast<uint8_t>(qBlue(line[x])));
      b.push_back(static_cast<uint8_t>(qGreen(line[x])));
      b.push_back(static_cast<uint8_t>(qRed(line[x])));
    }
    // Fills the row up to the stride with zero bytes, for example one byte when the width is 5.
    for (uint32_t pad = static_cast<uint32_t>(w) * 3; pad < stride; ++pad) b.push_back(0);
  }
  return b;
}

// Encodes every entry first, because the directory written afterwards needs each entry's byte size
// to work out the offsets.
std::vector<uint8_t> EncodeIco(const std::vector<QImage>& images) {
  std::vector<std::vector<uint8_t>> entries;
  for (const QImage& source : images) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // The AND mask has one bit per pixel, and its rows are padded to four bytes: width 16 needs 4
    // bytes and width 48 needs 8.
    const uint32_t maskStride = ((static_cast<uint32_t>(w) + 31) / 32) * 4;
    std::vector<uint8_t> e;
    // The stored height is doubled because an icon entry's height counts the colour rows and the
    // mask rows together.
    PutInfoHeader(e, w, h * 2, 32, static_cast<uint32_t>(w * h * 4) + maskStride * static_cast<uint32_t>(h));
    for (int y = h - 1; y >= 0; --y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        e.push_back(static_cast<uint8_t>(qBlue(line[x])));
        e.push_back(static_cast<uint8_t>(qGreen(line[x])));
        e.push_back(static_cast<uint8_t>(qRed(line[x])));
        e.push_back(static_cast<uint8_t>(qAlpha(line[x])));
      }
    }
    // AND mask: set where the picture is fully transparent.
    for (int y = h - 1; y >= 0; --y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      // Bits are packed from the high bit down: x = 9 sets bit 0x40 of byte 1.
      std::vector<uint8_t> row(maskStride, 0);
      for (int x = 0; x < w; ++x) {
        if (qAlpha(line[x]) == 0) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      e.insert(e.end(), row.begin(), row.end());
    }
    entries.push_back(std::move(e));
  }
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(images.size()));
  // The directory is a 6-byte header plus 16 bytes per entry, so with two images the first entry
  // starts at byte 38.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int w = images[i].width(), h = images[i].height();
    // A one-byte size field cannot hold 256, so 256 and larger are written as 0.
    b.push_back(static_cast<uint8_t>(w >= 256 ? 0 : w));
    b.push_back(static_cast<uint8_t>(h >= 256 ? 0 : h));
    // Colour count 0 and a reserved 0, followed by one plane and 32 bits per pixel.
    b.push_back(0);
    b.push_back(0);
    Put16(b, 1);
    Put16(b, 32);
    Put32(b, static_cast<uint32_t>(entries[i].size()));
    Put32(b, offset);
    offset += static_cast<uint32_t>(entries[i].size());
  }
  // Entries are appended in the same order as the directory, so each stored offset points at its
  // own entry.
  for (const auto& e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}

std::vector<uint8_t> EncodePng(const QImage& image) {
  QByteArray bytes;
  // The buffer writes into the byte array, so the PNG bytes end up in memory and are never written
  // to a file.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace merovane::skinset
