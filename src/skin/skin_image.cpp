#include "skin/skin_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include <jpeglib.h>

#include <QByteArray>
#include <QFile>

#include "core/files.h"

namespace merovane {
namespace {

// Decoded pictures beyond this many pixels are refused: no skin face is anywhere near it, and a
// hostile header must not make us allocate gigabytes.
constexpr uint64_t kMaxPixels = 64ull << 20;

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(err->jump, 1);
}
void JpegSilence(j_common_ptr, int) {}
void JpegNoMessage(j_common_ptr) {}

// Kept out of the function with setjmp so that no object with a destructor lives across it.
bool DecodeJpegInto(std::span<const uint8_t> bytes, QImage* out) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegSilence;
  err.mgr.output_message = JpegNoMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Pictures are decoded for speed rather than quality.
  info.dct_method = JDCT_IFAST;
  info.out_color_space = JCS_RGB;
  if (uint64_t{info.image_width} * info.image_height > kMaxPixels || info.image_width == 0 ||
      info.image_height == 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  if (info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  *out = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
  if (out->isNull()) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// The header of an uncompressed 24-bit Windows bitmap whose pixels all lie inside `b`.
struct Bmp24 {
  uint32_t offset = 0;
  int32_t width = 0;
  uint64_t rows = 0;
  uint64_t stride = 0;
  bool topDown = false;
  const uint8_t* Row(std::span<const uint8_t> b, uint64_t y) const {
    return b.data() + offset + stride * (topDown ? y : rows - 1 - y);
  }
};

uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool ReadBmp24Header(std::span<const uint8_t> b, Bmp24* out) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t offset = Le32(&b[10]);
  const uint32_t header = Le32(&b[14]);
  if (header < 40 || Le16(&b[26]) != 1 || Le16(&b[28]) != 24 || Le32(&b[30]) != 0) return false;
  const int32_t w = static_cast<int32_t>(Le32(&b[18]));
  const int32_t h = static_cast<int32_t>(Le32(&b[22]));
  if (w <= 0 || h == 0 || h == INT32_MIN) return false;
  const bool topDown = h < 0;
  const uint64_t rows = topDown ? static_cast<uint64_t>(-int64_t{h}) : static_cast<uint64_t>(h);
  if (uint64_t{static_cast<uint32_t>(w)} * rows > kMaxPixels) return false;
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(w)} * 3 + 3) & ~uint64_t{3};
  if (offset < 14 + header || uint64_t{offset} + stride * rows > b.size()) return false;
  *out = Bmp24{offset, w, rows, stride, topDown};
  return true;
}

QImage Finish(QImage image, int maxWidth, int maxHeight) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return QImage();
  int w = image.width(), h = image.height();
  if (maxWidth > 0) w = std::min(w, maxWidth);
  if (maxHeight > 0) h = std::min(h, maxHeight);
  if (w != image.width() || h != image.height()) image = image.copy(0, 0, w, h);
  if (image.format() != QImage::Format_RGB888) image = image.convertToFormat(QImage::Format_RGB888);
  return image;
}

bool HasJpegName(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg";
}

// The skin set's own form, an uncompressed 24-bit Windows bitmap, read into the 24-bit image the
// pixel rules work on. Anything else: false.
bool DecodeBmp24(std::span<const uint8_t> b, int maxWidth, int maxHeight, QImage* out) {
  Bmp24 bmp;
  if (!ReadBmp24Header(b, &bmp)) return false;
  // Rows are copied as they are (blue-green-red) and turned into red-green-blue in one pass of
  // Qt's own vectorised conversion: start-up reads megabytes of these.
  // Only the part that will be kept is copied (pages are cut to the page area).
  const int keepWidth = maxWidth > 0 ? std::min<int32_t>(bmp.width, maxWidth) : bmp.width;
  const uint64_t keepRows = maxHeight > 0 ? std::min<uint64_t>(bmp.rows, static_cast<uint64_t>(maxHeight)) : bmp.rows;
  QImage image(keepWidth, static_cast<int>(keepRows), QImage::Format_BGR888);
  if (image.isNull()) return false;
  for (uint64_t y = 0; y < keepRows; ++y) {
    std::memcpy(image.scanLine(static_cast<int>(y)), bmp.Row(b, y), static_cast<size_t>(keepWidth) * 3);
  }
  image.convertTo(QImage::Format_RGB888);
  *out = std::move(image);
  return true;
}

// The rectangles of a 24-bit bitmap, reading nothing else of it.
bool DecodeBmp24Parts(std::span<const uint8_t> b, std::span<const QRect> rects, int maxWidth, int maxHeight,
                      std::vector<QImage>* parts) {
  Bmp24 bmp;
  if (!ReadBmp24Header(b, &bmp)) return false;
  const int width = maxWidth > 0 ? std::min<int32_t>(bmp.width, maxWidth) : bmp.width;
  const int height = static_cast<int>(maxHeight > 0 ? std::min<uint64_t>(bmp.rows, static_cast<uint64_t>(maxHeight))
                                                    : std::min<uint64_t>(bmp.rows, INT32_MAX));
  parts->clear();
  for (const QRect& rect : rects) {
    const QRect r = rect.intersected(QRect(0, 0, width, height));
    if (r.isEmpty() || r.topLeft() != rect.topLeft()) {
      parts->emplace_back();
      continue;
    }
    QImage part(r.width(), r.height(), QImage::Format_BGR888);
    if (part.isNull()) return false;
    for (int y = 0; y < r.height(); ++y) {
      std::memcpy(part.scanLine(y), bmp.Row(b, static_cast<uint64_t>(r.top() + y)) + r.left() * 3,
                  static_cast<size_t>(r.width()) * 3);
    }
    part.convertTo(QImage::Format_RGB888);
    parts->push_back(std::move(part));
  }
  return true;
}

}  // namespace

QImage DecodeSkinImage(std::span<const uint8_t> bytes, bool jpeg, int maxWidth, int maxHeight) {
  if (bytes.empty()) return QImage();
  QImage image;
  if (jpeg) {
    if (!DecodeJpegInto(bytes, &image)) return QImage();
  } else if (DecodeBmp24(bytes, maxWidth, maxHeight, &image)) {
    // read directly
  } else {
    // Qt refuses pictures above its allocation limit by itself; the bitmap reader is the system's.
    image.loadFromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF)), "BMP");
  }
  return Finish(std::move(image), maxWidth, maxHeight);
}

namespace {

// Hands the bytes of a picture file to `use`: the file is mapped, not read, since skin faces are
// megabytes and copying them into a fresh buffer first cost more than decoding them.
template <class Use>
bool WithFileBytes(const std::filesystem::path& file, Use use) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return false;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size > (64u << 20)) return false;
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return false;
  const qint64 length = std::min<qint64>(in.size(), static_cast<qint64>(size));
  if (length <= 0) return false;
  if (const uchar* mapped = in.map(0, length)) {
    use(std::span<const uint8_t>(mapped, static_cast<size_t>(length)));
    in.unmap(const_cast<uchar*>(mapped));
    return true;
  }
  // A file system that cannot map files: read it whole.
  const QByteArray bytes = in.readAll();
  use(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
  return true;
}

}  // namespace

QImage LoadSkinImage(const std::filesystem::path& file, int maxWidth, int maxHeight) {
  QImage image;
  WithFileBytes(file, [&](std::span<const uint8_t> bytes) {
    image = DecodeSkinImage(bytes, HasJpegName(file), maxWidth, maxHeight);
  });
  return image;
}

bool LoadSkinImageParts(const std::filesystem::path& file, std::span<const QRect> rects, int maxWidth,
                        int maxHeight, std::vector<QImage>* parts) {
  bool ok = false;
  WithFileBytes(file, [&](std::span<const uint8_t> bytes) {
    if (!HasJpegName(file) && DecodeBmp24Parts(bytes, rects, maxWidth, maxHeight, parts)) {
      ok = true;
      return;
    }
    const QImage whole = DecodeSkinImage(bytes, HasJpegName(file), maxWidth, maxHeight);
    if (whole.isNull()) return;
    parts->clear();
    for (const QRect& rect : rects) {
      const QRect r = rect.intersected(whole.rect());
      parts->push_back(r.isEmpty() || r.topLeft() != rect.topLeft() ? QImage() : whole.copy(r));
    }
    ok = true;
  });
  return ok;
}

std::filesystem::path SkinPath(const std::filesystem::path& folder, std::string_view name) {
  std::string relative(name);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return folder / relative;
}

uint32_t PixelColour(const QImage& image, int x, int y) {
  if (image.isNull() || x < 0 || y < 0 || x >= image.width() || y >= image.height()) return 0;
  const uchar* p = image.constScanLine(y) + x * 3;
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}

}  // namespace merovane
