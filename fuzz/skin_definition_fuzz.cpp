// Skin definition files come from the skin folder, which users may edit: any text must either
// build a skin or fail cleanly, and a built skin must survive drawing and the mouse.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <QGuiApplication>
#include <QImage>

#include "core/runtime.h"
#include "skin/skin.h"
#include "skin/skin_definition.h"

namespace {

std::filesystem::path g_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  g_folder = std::filesystem::temp_directory_path() / ("merovane_skin_fuzz_" + std::to_string(::getpid()));
  std::filesystem::create_directories(g_folder);
  QImage face(64, 48, QImage::Format_RGB888);
  face.fill(QColor(20, 30, 40));
  face.save(QString::fromStdString((g_folder / "face.bmp").string()), "BMP");
  face.fill(QColor(200, 210, 220));
  face.save(QString::fromStdString((g_folder / "over.bmp").string()), "BMP");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  merovane::SkinDefinition def = merovane::ParseSkinDefinition(text);
  for (const auto& e : def.elements) {
    if (e.w <= 0 || e.h <= 0 || e.name.empty() || e.flags.empty()) __builtin_trap();
  }

  // The same text after a fixed screen section, built into a skin and exercised.
  {
    std::ofstream out(g_folder / "skin.ini", std::ios::binary | std::ios::trunc);
    out << "[SCREEN]\nNormal=face.bmp\nOver=over.bmp\nDown=over.bmp\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  merovane::VirtualRuntime runtime;
  merovane::SkinContext context(runtime);
  auto skin = merovane::TSkin::CreateSkin(context, g_folder, "skin.ini", nullptr, nullptr, 0, 0);
  if (!skin) return 0;
  skin->Redraw();
  const int points[][3] = {{5, 5, 0}, {5, 5, 1}, {30, 20, 1}, {30, 20, 0}, {63, 47, 1}, {-5, 100, 0}};
  for (const auto& p : points) skin->HandleMouse(p[0], p[1], p[2] != 0, true);
  skin->ResetHover();
  return 0;
}
