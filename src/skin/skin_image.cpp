#include "skin/skin_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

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

}  // namespace

QImage DecodeSkinImage(std::span<const uint8_t> bytes, bool jpeg, int maxWidth, int maxHeight) {
  if (bytes.empty()) return QImage();
  QImage image;
  if (jpeg) {
    if (!DecodeJpegInto(bytes, &image)) return QImage();
  } else {
    // Qt refuses pictures above its allocation limit by itself; the bitmap reader is the system's.
    image.loadFromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF)), "BMP");
  }
  return Finish(std::move(image), maxWidth, maxHeight);
}

QImage LoadSkinImage(const std::filesystem::path& file, int maxWidth, int maxHeight) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return QImage();
  auto bytes = ReadFileBytes(file);
  if (!bytes || bytes->size() > (64u << 20)) return QImage();
  return DecodeSkinImage(*bytes, HasJpegName(file), maxWidth, maxHeight);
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
