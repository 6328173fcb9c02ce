// Builds the default skin set: reads every layout source (*.layout) under the sources folder,
// draws each surface's state images, writes its definition file and bitmaps into the skin folder
// (model surfaces into their model subfolders), adds the pictures the program loads by name, and
// writes the program icons beside the programs and into the desktop's icon theme.
//
// Usage: merovane-skin-set SOURCES_DIR OUTPUT_DIR
//   OUTPUT_DIR/skins/...          the skin folder
//   OUTPUT_DIR/Icon.ico, IconUnplug.ico
//   OUTPUT_DIR/icons/hicolor/<n>x<n>/apps/merovane.png, icons/hicolor/scalable/apps/merovane.svg
// Files whose bytes are unchanged are not rewritten.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "image_files.h"
#include "skin_layout.h"
#include "skin_render.h"

namespace fs = std::filesystem;
using namespace merovane::skinset;

namespace {

int g_written = 0;

// Returns true when the file already holds exactly these bytes or has been replaced. Returns false
// only when the temporary file cannot be opened or written, or the rename fails.
bool WriteIfChanged(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  // The error code is ignored here. If the folder cannot be made, the open of the temporary file
  // below fails and reports it.
  fs::create_directories(file.parent_path(), ec);
  {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      // Reads the whole existing file. A missing file leaves `in` false, so it falls straight
      // through to writing.
      std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == bytes) return true;
    }
  }
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked again after the write, because a short or failed write only shows in
    // the stream state.
    if (!out) return false;
  }
  fs::rename(tmp, file, ec);
  if (ec) return false;
  // Counts only files actually replaced. Unchanged files and failures are not counted, and main
  // prints this total.
  ++g_written;
  return true;
}

bool WriteText(const fs::path& file, const std::string& text) {
  return WriteIfChanged(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// "Tavik\x.bmp" → skins/Tavik/x.bmp
fs::path InSkinFolder(const fs::path& skins, const std::string& name) {
  // Layout names use backslash separators. They become forward slashes so that each part is a path
  // component under `skins`.
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  return skins / n;
}

// Lists the colormask and mask images only when they were drawn, which matches the bitmaps main
// writes. The button keys are numbered by element order, so reordering elements in a source
// renumbers every later key.
std::string DefinitionText(const SurfaceLayout& L, const std::string& source, const SurfaceImages& images) {
  std::string t;
  t += "; " + L.file + " - generated from " + source + " by merovane-skin-set; edit the source, not this file.\n";
  t += "[SCREEN]\n";
  t += "Normal=" + L.ImageName("normal") + "\n";
  t += "Over=" + L.ImageName("over") + "\n";
  t += "Down=" + L.ImageName("down") + "\n";
  t += "Disable=" + L.ImageName("disable") + "\n";
  t += "Hide=" + L.ImageName("hide") + "\n";
  if (!images.colorMask.isNull()) t += "ColorMask=" + L.ImageName("colormask") + "\n";
  if (!images.mask.isNull()) t += "Mask=" + L.ImageName("mask") + "\n";
  t += "OffsetX=0\nOffsetY=0\n\n[BUTTONPOS]\n";
  int n = 0;
  for (const auto& e : L.elements) {
    char key[16];
    // For example, n = 7 gives "B007". Past 999 the key grows to "B1000", which still fits in the
    // 16-byte buffer.
    std::snprintf(key, sizeof key, "B%03d", n++);
    t += std::string(key) + "=" + e.DefinitionValue() + "\n";
  }
  return t;
}

}  // namespace

// Exit codes: 2 for wrong arguments, 1 for no sources, a parse error or any failed write, and 0
// otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: merovane-skin-set SOURCES_DIR OUTPUT_DIR\n");
    return 2;
  }
  // Drawing needs fonts but no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // With a count of 1, Qt looks only at argv[0] and never at the two folder arguments.
  int qargc = 1;
  QGuiApplication app(qargc, argv);

  const fs::path sources = argv[1];
  const fs::path out = argv[2];
  const fs::path skins = out / "skins";

  std::vector<fs::path> files;
  std::error_code ec;
  // If `sources` cannot be opened, `ec` is set and the loop never runs. The empty list then stops
  // the program below.
  for (auto it = fs::recursive_directory_iterator(sources, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && it->path().extension() == ".layout") files.push_back(it->path());
  }
  // Sorting gives the same surface order on every run. `layouts` and `names` are filled in this
  // order and share indices.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "merovane-skin-set: no layout sources in %s\n", sources.string().c_str());
    return 1;
  }

  std::vector<SurfaceLayout> layouts;
  std::vector<std::string> names;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto layout = ParseSurfaceLayout(text, &error);
    // Any parse error stops the program before a single file is written.
    if (!layout) {
      std::fprintf(stderr, "%s: %s\n", f.string().c_str(), error.c_str());
      return 1;
    }
    layouts.push_back(std::move(*layout));
    // The source path relative to the sources folder, with forward slashes. It is named in the
    // definition file's header comment.
    names.push_back(fs::relative(f, sources).generic_string());
  }

  // Failures are collected rather than stopping the run, so every other file is still written. The
  // single error comes at the end.
  bool ok = true;
  for (size_t i = 0; i < layouts.size(); ++i) {
    const SurfaceLayout& L = layouts[i];
    SurfaceImages images = RenderSurface(L);
    // The bitmaps are written beside the definition file, in its (possibly model) subfolder.
    const fs::path folder = InSkinFolder(skins, L.file).parent_path();
    ok &= WriteText(InSkinFolder(skins, L.file), DefinitionText(L, "resources/skins/" + names[i], images));
    const std::pair<const char*, const QImage*> states[] = {
        {"normal", &images.normal}, {"over", &images.over},           {"down", &images.down},
        {"disable", &images.disable}, {"hide", &images.hide},         {"colormask", &images.colorMask},
        {"mask", &images.mask}};
    for (const auto& [word, image] : states) {
      // Skips a null colormask or mask, as DefinitionText does.
      if (image->isNull()) continue;
      ok &= WriteIfChanged(folder / L.ImageName(word), EncodeBmp24(*image));
    }
  }
  // The extra pictures get every layout so that swapped pictures match the element sizes.
  for (const auto& pic : RenderExtraPictures(layouts)) ok &= WriteIfChanged(InSkinFolder(skins, pic.path), EncodeBmp24(pic.image));

  // Program icons.
  for (bool unplugged : {false, true}) {
    std::vector<QImage> sizes;
    // Each .ico holds these six sizes, for both the connected and the unplugged icon.
    for (int s : {16, 24, 32, 48, 64, 256}) sizes.push_back(RenderIcon(s, unplugged));
    ok &= WriteIfChanged(out / (unplugged ? "IconUnplug.ico" : "Icon.ico"), EncodeIco(sizes));
  }
  // Only the connected icon goes into the icon theme.
  for (int s : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string dir = std::to_string(s) + "x" + std::to_string(s);
    ok &= WriteIfChanged(out / "icons/hicolor" / dir / "apps/merovane.png", EncodePng(RenderIcon(s, false)));
  }
  ok &= WriteText(out / "icons/hicolor/scalable/apps/merovane.svg", IconSvg(false));

  if (!ok) {
    std::fprintf(stderr, "merovane-skin-set: could not write every file under %s\n", out.string().c_str());
    return 1;
  }
  std::printf("merovane-skin-set: %zu surfaces, %d files written\n", layouts.size(), g_written);
  return 0;
}
