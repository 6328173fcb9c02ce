// The contact sheet of the default skin set: renders every surface in its four state images, every
// surface through the skin engine with sample captions from the English and the Japanese language
// tables, and the main window with each model page in place, into PNG files for review.
//
// Usage: merovane-skin-sheet LAYOUT_SOURCES_DIR SKIN_DIR OUTPUT_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include "app/language.h"
#include "core/runtime.h"
#include "skin/skin.h"
#include "skin/skin_image.h"
#include "skin_layout.h"

namespace fs = std::filesystem;
using namespace merovane;
using namespace merovane::skinset;

namespace {

// `tag` selects the built-in language table in main. `font` is used for the engine context and the
// captions.
struct SheetLanguage {
  const char* tag;
  QString font;
  LanguageTable table;
};

// Uses the language table entry when the caption index is in range, adding "1" to profile names.
// Otherwise it uses the layout's sample text, where underscores become spaces and a literal
// backslash-n becomes a line break. For example, "Save_as\nfile" gives "Save as" on one line and
// "file" on the next.
QString SampleText(const LayoutElement& e, const SheetLanguage& lang) {
  if (e.caption >= 0 && static_cast<size_t>(e.caption) < lang.table.size()) {
    QString t = QString::fromStdU16String(lang.table[static_cast<size_t>(e.caption)]);
    if (e.name == "Profile Select" || e.name.rfind("Profile", 0) == 0) t += QStringLiteral("1");
    return t;
  }
  QString s = QString::fromStdString(e.sample);
  s.replace(QLatin1Char('_'), QLatin1Char(' '));
  s.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  return s;
}

// Text styles as the windows set them: grey, light grey when hovered, black on the light pressed
// face (green on a dark one), dark grey when disabled.
void SampleStyle(const SurfaceLayout& L, const LayoutElement& e, TSkinTextStyle styles[4], int* alignment) {
  // Colours are 0xRRGGBB. The alignment stays 0 except for checks, radios and the default looks,
  // which get -1.
  uint32_t normal = 0x808080, hover = 0xC0C0C0, pressed = 0x000000, disabled = 0x4B4B4B;
  *alignment = 0;
  switch (e.look) {
    case ElementLook::kButton:
    case ElementLook::kTab:
      if (e.pressDark) pressed = 0x00FF00;
      break;
    case ElementLook::kCheck:
    case ElementLook::kRadio:
      pressed = 0x00FF00;
      *alignment = -1;
      break;
    case ElementLook::kTitle:
      // Title text is black on a light title bar and white otherwise, the same in every state.
      normal = hover = pressed = disabled = L.lightTitle ? 0x000000 : 0xFFFFFF;
      break;
    case ElementLook::kProgress:
      normal = hover = pressed = disabled = 0xFFFFFF;
      break;
    default:
      // Other looks keep the dark-grey disabled colour; only the first three states become light
      // grey.
      normal = hover = pressed = 0xC0C0C0;
      *alignment = -1;
      break;
  }
  const uint32_t colours[4] = {normal, hover, pressed, disabled};
  // All four states share the element's size and bold flag; only the colour differs.
  for (int i = 0; i < 4; ++i) {
    styles[i].size = e.size;
    styles[i].style = e.bold ? kSkinBold : 0;
    styles[i].colour = colours[i];
  }
}

// Builds a surface through the engine and puts the sample captions on it; the first member of
// every group is selected and one button is hovered, so the sheet shows those states with text.
std::unique_ptr<TSkin> LiveSkin(SkinContext& ctx, const fs::path& skins, const SurfaceLayout& L, const SheetLanguage& lang,
                                bool demoStates) {
  // The font is set on the context before CreateSkin, so the surface is built with this language's
  // font.
  ctx.fontName = lang.font;
  auto skin = TSkin::CreateSkin(ctx, skins, L.file, nullptr, nullptr, 0, 0);
  if (!skin) return nullptr;
  skin->SetSkinFont(lang.font, 1, false);
  // The first element of each group is latched. The latch number is the number of groups seen so
  // far: the first group gets 1, the second 2.
  std::map<std::string, bool> groupSeen;
  for (const auto& e : L.elements) {
    QString text = SampleText(e, lang);
    TSkinTextStyle styles[4];
    int alignment = 0;
    SampleStyle(L, e, styles, &alignment);
    skin->SetTextStyle(e.name, text, alignment, styles, e.wrap, false, false);
    // Progress bars are shown at 42 of 100 and sliders at 6 of 0 to 10.
    if (e.look == ElementLook::kProgress) skin->MakeProgress(e.name, 0, 100, 42, 100, true, false);
    if (e.look == ElementLook::kSlider) skin->MakeSlider(e.name, 0, 10, 6, false, true, false, 0, 0, 0, 0, false);
    if (demoStates && !e.group.empty() && !groupSeen[e.group]) {
      groupSeen[e.group] = true;
      skin->MakeLatch(e.name, static_cast<int>(groupSeen.size()), false);
      skin->SetElementSelected(e.name, true);
    }
  }
  if (demoStates) {
    for (const auto& e : L.elements) {
      // Hovers the first captioned button without a glyph, by moving the mouse to its centre. Only
      // one button is hovered.
      if (e.look == ElementLook::kButton && e.glyph.empty() && e.caption >= 0) {
        skin->HandleMouse(e.x + e.w / 2, e.y + e.h / 2, false, true);
        break;
      }
    }
  }
  // Redraws once, after all the text, latches and hover are set, so the canvas shows them all.
  skin->Redraw({}, false);
  return skin;
}

QImage Labelled(const QImage& img, const QString& label) {
  // Adds a 22-pixel strip above the image for the label.
  QImage out(img.width(), img.height() + 22, QImage::Format_RGB32);
  out.fill(QColor(0x30, 0x30, 0x30));
  QPainter p(&out);
  p.setPen(Qt::white);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(13);
  p.setFont(f);
  p.drawText(QRect(6, 0, img.width() - 12, 22), Qt::AlignVCenter | Qt::AlignLeft, label);
  p.drawImage(0, 22, img);
  return out;
}

QImage Grid(const std::vector<QImage>& images, int columns) {
  int cw = 0, ch = 0;
  for (const auto& i : images) {
    cw = std::max(cw, i.width());
    ch = std::max(ch, i.height());
  }
  // Every cell takes the size of the largest image, with 8-pixel gaps. For example, 5 images in 2
  // columns give 3 rows and a width of 2·cw + 24. An empty list gives a bare 8-pixel-high strip.
  const int rows = (static_cast<int>(images.size()) + columns - 1) / columns;
  QImage out(columns * cw + (columns + 1) * 8, rows * ch + (rows + 1) * 8, QImage::Format_RGB32);
  out.fill(QColor(0x50, 0x50, 0x50));
  QPainter p(&out);
  for (size_t i = 0; i < images.size(); ++i) {
    const int c = static_cast<int>(i) % columns, r = static_cast<int>(i) / columns;
    p.drawImage(8 + c * (cw + 8), 8 + r * (ch + 8), images[i]);
  }
  return out;
}

std::string Stem(const SurfaceLayout& L) {
  std::string s = L.file;
  // For example, "Tavik\skin_x.ini" gives "Tavik-skin_x".
  std::replace(s.begin(), s.end(), '\\', '-');
  size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.resize(dot);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: merovane-skin-sheet LAYOUT_SOURCES_DIR SKIN_DIR OUTPUT_DIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qargc = 1;
  QGuiApplication app(qargc, argv);
  const fs::path sources = argv[1], skins = argv[2], out = argv[3];
  // This uses the throwing form, so an output folder that cannot be made ends the program with an
  // exception.
  fs::create_directories(out);

  std::vector<SheetLanguage> langs = {{"en", QStringLiteral("DejaVu Sans"), {}}, {"ja", QStringLiteral("Noto Sans CJK JP"), {}}};
  for (auto& l : langs) {
    // Any tag other than "en" takes the Japanese table.
    const int32_t tag = std::string(l.tag) == "en" ? kLanguageEnglish : kLanguageJapanese;
    auto table = ParseLanguageTable(BuiltInLanguageData(tag));
    if (!table) {
      std::fprintf(stderr, "merovane-skin-sheet: language table %s unreadable\n", l.tag);
      return 1;
    }
    l.table = *table;
  }

  std::vector<fs::path> files;
  // This uses the throwing iterator: an unreadable sources folder throws instead of giving an
  // empty list.
  for (auto& entry : fs::recursive_directory_iterator(sources)) {
    if (entry.is_regular_file() && entry.path().extension() == ".layout") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<SurfaceLayout> layouts;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto layout = ParseSurfaceLayout(text, &error);
    if (!layout) {
      std::fprintf(stderr, "%s: %s\n", f.string().c_str(), error.c_str());
      return 1;
    }
    layouts.push_back(std::move(*layout));
  }

  // One runtime and one context serve every skin built below.
  SteadyRuntime runtime;
  SkinContext ctx(runtime);
  int written = 0;
  // A failed save is reported but does not stop the run. Only successful saves are counted.
  auto save = [&](const QImage& img, const std::string& name) {
    if (img.save(QString::fromStdString((out / name).string()), "PNG")) ++written;
    else std::fprintf(stderr, "merovane-skin-sheet: cannot write %s\n", name.c_str());
  };

  for (const auto& L : layouts) {
    // The four state images.
    auto skin = TSkin::CreateSkin(ctx, skins, L.file, nullptr, nullptr, 0, 0);
    if (!skin) {
      std::fprintf(stderr, "merovane-skin-sheet: %s does not load\n", L.file.c_str());
      return 1;
    }
    const char* names[4] = {"Normal", "Over", "Down", "Disable"};
    std::vector<QImage> states;
    // StateImage indices 0 to 3 are taken in the order of `names`.
    for (int i = 0; i < 4; ++i) states.push_back(Labelled(skin->StateImage(i), QString::fromLatin1(names[i])));
    save(Grid(states, 2), Stem(L) + "-states.png");
    // Captions in both languages.
    std::vector<QImage> live;
    for (const auto& lang : langs) {
      auto s = LiveSkin(ctx, skins, L, lang, true);
      if (s) live.push_back(Labelled(s->Canvas(), QString::fromLatin1(lang.tag)));
    }
    // The two languages go side by side only when both rendered and the first is narrower than 700
    // pixels; otherwise they are stacked.
    save(Grid(live, live.size() > 1 && live[0].width() < 700 ? 2 : 1), Stem(L) + "-captions.png");
  }

  // The main window with every model page in place.
  const SurfaceLayout* mainLayout = nullptr;
  for (const auto& L : layouts) {
    // If several layouts match, the last one wins.
    if (L.file == "skin_main.ini") mainLayout = &L;
  }
  if (mainLayout) {
    const LayoutElement* pagePos = mainLayout->Find("Page Pos");
    for (const auto& lang : langs) {
      for (const auto& L : layouts) {
        const std::string folder = L.Folder();
        // Skips top-level layouts (no folder), calibration layouts and keyboard layouts. The
        // keyboard is drawn into its page below instead.
        if (folder.empty() || L.file.find("calibration") != std::string::npos || L.file.find("keyboard") != std::string::npos)
          continue;
        // The main window is rebuilt for each page, so that each shot shows that page's device
        // picture.
        auto main = LiveSkin(ctx, skins, *mainLayout, lang, false);
        if (main) {
          main->MakePictureArea("Device Image", "Device Image");
          main->ShowPicture("Device Image", skins, folder + "\\Device_Image.bmp");
          main->SetElementImages("Update Tool", skins, "Main_UpdateToolButton-1_normal.bmp", "Main_UpdateToolButton-1_over.bmp",
                                 "Main_UpdateToolButton-1_down.bmp", "", false);
          main->SetElementText("Update Tool", QStringLiteral("2"));
        }
        auto page = LiveSkin(ctx, skins, L, lang, true);
        // A shot is skipped if any part fails or the main layout has no "Page Pos"; the page is
        // still built first.
        if (!main || !page || !pagePos) continue;
        QImage shot = main->Canvas().convertToFormat(QImage::Format_RGB32);
        QPainter p(&shot);
        p.drawImage(pagePos->x, pagePos->y, page->Canvas());
        // "Keyboard Pos" is relative to the page. The keyboard is always drawn from the "Quorl"
        // keyboard layout, whatever the page's folder.
        if (const LayoutElement* kp = L.Find("Keyboard Pos")) {
          for (const auto& K : layouts) {
            if (K.file != "Quorl\\skin_keyboard.ini") continue;
            auto kb = LiveSkin(ctx, skins, K, lang, false);
            if (kb) p.drawImage(pagePos->x + kp->x, pagePos->y + kp->y, kb->Canvas());
          }
        }
        p.end();
        // Names look like "main-Tavik-skin_x-en.png": one picture per page and language.
        save(shot, "main-" + Stem(L) + "-" + lang.tag + ".png");
      }
    }
  }
  std::printf("merovane-skin-sheet: %d pictures in %s\n", written, out.string().c_str());
  return 0;
}
