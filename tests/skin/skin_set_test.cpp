// The default skin set as the build draws it: every surface the program opens loads, carries every
// element name the program looks up (the same constants the windows and pages use), keeps its
// clickable elements inside its picture and apart from each other, and has room for its longest
// English and Japanese texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include "app/language.h"
#include "core/runtime.h"
#include "skin/skin.h"
#include "skin/skin_definition.h"
#include "skin/skin_image.h"
#include "skin/skin_fixture.h"
#include "skin_layout.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/message_box.h"
#include "ui/skin_names/brisel_backlight.h"
#include "ui/skin_names/light_sync.h"
#include "ui/skin_names/macro_editor.h"
#include "ui/skin_names/profile_manager.h"
#include "ui/skin_names/text_dialog.h"
#include "ui/skin_names/update_window.h"
#include "ui/skin_names/keyboard_picture.h"
#include "ui/skin_names/quorl_assignment.h"
#include "ui/skin_names/quorl_backlight.h"
#include "ui/skin_names/quorl_performance.h"
#include "ui/skin_names/tavik_assignment.h"
#include "ui/skin_names/tavik_backlight.h"
#include "ui/skin_names/tavik_calibration.h"
#include "ui/skin_names/tavik_performance.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
namespace names = skin_names;

const fs::path kSkins = MEROVANE_SKIN_DIR;
const fs::path kSources = MEROVANE_SKIN_SOURCES;

template <size_t N>
std::vector<std::string> List(const std::array<const char*, N>& a) {
  return std::vector<std::string>(a.begin(), a.end());
}

struct Surface {
  std::string file;
  std::vector<std::string> names;  // what the program looks up
};

// Every surface of the set with the names its window or page code looks up.
std::vector<Surface> Surfaces() {
  return {
      {names::main_window::kFile, List(names::main_window::kAll)},
      {names::message_box::kQuestionFile, List(names::message_box::kQuestionAll)},
      {names::message_box::kNoticeFile, List(names::message_box::kNoticeAll)},
      {names::tavik_performance::kFile, List(names::tavik_performance::kAll)},
      {names::tavik_backlight::kFile, List(names::tavik_backlight::kAll)},
      {names::tavik_assignment::kFile, List(names::tavik_assignment::kAll)},
      {names::tavik_calibration::kFile, List(names::tavik_calibration::kAll)},
      {names::quorl_performance::kFile, List(names::quorl_performance::kAll)},
      {names::quorl_backlight::kFile, List(names::quorl_backlight::kAll)},
      {names::quorl_assignment::kFile, List(names::quorl_assignment::kAll)},
      {names::keyboard_picture::kFile, List(names::keyboard_picture::kAll)},
      {names::brisel_backlight::kFile, List(names::brisel_backlight::kAll)},
      {names::text_dialog::kLaunchProgramFile, List(names::text_dialog::kLaunchProgramAll)},
      {names::text_dialog::kSendStringFile, List(names::text_dialog::kSendStringAll)},
      {names::macro_editor::kShortcutFile, List(names::macro_editor::kShortcutAll)},
      {names::macro_editor::kFireButtonFile, List(names::macro_editor::kFireAll)},
      {names::macro_editor::kFireKeyboardFile, List(names::macro_editor::kFireAll)},
      {names::macro_editor::kMacroManagerFile, List(names::macro_editor::kMacroManagerAll)},
      {names::macro_editor::kSelectMacroFile, List(names::macro_editor::kSelectMacroAll)},
      {names::macro_editor::kInsertRecordFile, List(names::macro_editor::kInsertRecordAll)},
      {names::macro_editor::kInsertDelayFile, List(names::macro_editor::kInsertDelayAll)},
      {names::profile_manager::kFile, List(names::profile_manager::kAll)},
      {names::light_sync::kFile, List(names::light_sync::kAll)},
      {names::update_window::kListFile, List(names::update_window::kListAll)},
      {names::update_window::kProgressFile, List(names::update_window::kProgressAll)},
  };
}

// Words of the flags field that mark an element the user cannot click.
bool ClickableFlags(const std::string& flags) {
  for (const char* word : {"LABEL,", "FIELD,", "AREA,", "TITLE,", "PROGRESS,", "PICTURE,", "LIST,", "LED,"}) {
    if (flags.rfind(word, 0) == 0) return false;
  }
  return true;
}

std::string Group(const std::string& flags) {
  size_t at = flags.find("GROUP");
  if (at == std::string::npos) return {};
  size_t end = flags.find(',', at);
  return flags.substr(at + 5, end - at - 5);
}

std::optional<SkinDefinition> ReadDefinition(const std::string& file) {
  return ReadSkinDefinition(SkinPath(kSkins, file));
}

class SkinSetTest : public testing::TestWithParam<Surface> {};

TEST_P(SkinSetTest, LoadsWithEveryStateImageOfTheFaceSize) {
  const Surface& s = GetParam();
  VirtualRuntime rt;
  SkinContext ctx(rt);
  auto skin = TSkin::CreateSkin(ctx, kSkins, s.file, nullptr, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr) << s.file;
  const QSize size = skin->StateImage(0).size();
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(skin->StateImage(i).size(), size) << s.file << " state " << i;
  }
  // The states differ where something can be clicked, so hover and press show.
  bool overDiffers = false, downDiffers = false;
  for (const auto& e : skin->Elements()) {
    const SkinRect& r = e.elementRect;
    for (int y = r.top; y < r.bottom && !(overDiffers && downDiffers); y += 2) {
      for (int x = r.left; x < r.right; x += 2) {
        overDiffers |= PixelColour(skin->StateImage(0), x, y) != PixelColour(skin->StateImage(1), x, y);
        downDiffers |= PixelColour(skin->StateImage(0), x, y) != PixelColour(skin->StateImage(2), x, y);
      }
    }
  }
  EXPECT_TRUE(overDiffers);
  EXPECT_TRUE(downDiffers);
}

// The state pictures are kept only around the elements: drawing every element hovered, pressed,
// selected, disabled and hidden shows exactly what the whole pictures give, and never needs one
// read whole.
TEST_P(SkinSetTest, DrawsEveryStateFromThePartsAroundItsElements) {
  const Surface& s = GetParam();
  VirtualRuntime rt;
  SkinContext ctx(rt);
  auto parts = TSkin::CreateSkin(ctx, kSkins, s.file, nullptr, nullptr, 0, 0);
  auto whole = TSkin::CreateSkin(ctx, kSkins, s.file, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(parts && whole) << s.file;
  for (int i = 1; i <= 4; ++i) whole->StateImage(i);
  std::vector<std::string> names;
  for (const auto& e : parts->Elements()) names.push_back(e.name);
  auto same = [&](const char* step) {
    EXPECT_TRUE(parts->Canvas() == whole->Canvas()) << s.file << " after " << step;
  };
  for (TSkin* skin : {parts.get(), whole.get()}) {
    // Hover and press over the middle of each element in turn.
    for (const auto& e : skin->Elements()) {
      const int x = (e.main.rect.left + e.main.rect.right) / 2, y = (e.main.rect.top + e.main.rect.bottom) / 2;
      skin->HandleMouse(x, y, false, true);
      skin->HandleMouse(x, y, true, true);
      skin->HandleMouse(x, y, false, false);
    }
  }
  same("hover and press");
  for (TSkin* skin : {parts.get(), whole.get()}) {
    for (const auto& n : names) skin->SetElementSelected(n, true);
  }
  same("selecting");
  for (TSkin* skin : {parts.get(), whole.get()}) {
    for (const auto& n : names) {
      skin->SetElementSelected(n, false);
      skin->SetElementEnabled(n, false);
    }
  }
  same("disabling");
  for (TSkin* skin : {parts.get(), whole.get()}) {
    for (const auto& n : names) {
      skin->SetDrawWhenHidden(n, true);
      skin->SetElementVisible(n, false);
    }
  }
  same("hiding");
  EXPECT_EQ(parts->WholeStateReads(), 0) << s.file;
}

TEST_P(SkinSetTest, HasEveryElementTheProgramLooksUpOnce) {
  const Surface& s = GetParam();
  auto def = ReadDefinition(s.file);
  ASSERT_TRUE(def) << s.file;
  std::map<std::string, int> count;
  for (const auto& e : def->elements) ++count[e.name];
  for (const auto& name : s.names) EXPECT_EQ(count[name], 1) << s.file << ": \"" << name << "\"";
}

TEST_P(SkinSetTest, ClickableElementsLieInsideThePictureAndApart) {
  const Surface& s = GetParam();
  auto def = ReadDefinition(s.file);
  ASSERT_TRUE(def);
  QImage normal = LoadSkinImage(SkinPath(SkinPath(kSkins, s.file).parent_path(), def->normal));
  ASSERT_FALSE(normal.isNull());
  struct Box {
    std::string name, group;
    int l, t, r, b;
  };
  std::vector<Box> boxes;
  for (const auto& e : def->elements) {
    if (!ClickableFlags(e.flags)) continue;
    // The slanted edges lean inside the rectangle at the top row; the rectangle must fit.
    int l = e.x + def->offsetX, t = e.y + def->offsetY;
    int r = l + e.w, b = t + e.h;
    if (e.p5 != kSkinAbsentShift && e.p7 < 0 && e.p8 < 0) {
      l += std::min(0, e.p5);
      r += std::max(0, e.p6 == kSkinAbsentShift ? e.p5 : e.p6);
    }
    EXPECT_TRUE(l >= 0 && t >= 0 && r <= normal.width() - 1 && b <= normal.height() - 1)
        << s.file << ": \"" << e.name << "\" runs past the picture";
    boxes.push_back({e.name, Group(e.flags), l, t, r, b});
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box& a = boxes[i];
      const Box& c = boxes[j];
      if (!a.group.empty() && a.group == c.group) continue;  // tabs, radio groups, alternatives
      const bool overlap = a.l < c.r && c.l < a.r && a.t < c.b && c.t < a.b;
      EXPECT_FALSE(overlap) << s.file << ": \"" << a.name << "\" overlaps \"" << c.name << "\"";
    }
  }
}

// Words of the flags field of an element a person presses: besides the clickable ones, the
// places of native edits and list boxes, which take the press that focuses them.
bool PressableFlags(const std::string& flags) {
  return ClickableFlags(flags) || flags.rfind("FIELD,", 0) == 0 || flags.rfind("LIST,", 0) == 0;
}

// Where a person presses an element, the press lands on it: the skin's own hit test, at the
// element's centre and just inside each of its corners, names that element, not an area or label
// listed before it (which would take the press and, hovered, paint over the element). And no
// element lies over the caption of one listed before it, which it would wipe whenever it is drawn.
TEST_P(SkinSetTest, PressesLandOnTheElementUnderThePointer) {
  const Surface& s = GetParam();
  auto def = ReadDefinition(s.file);
  ASSERT_TRUE(def);
  std::map<std::string, std::string> flagsOf, groupOf;
  for (const auto& e : def->elements) {
    flagsOf.emplace(e.name, e.flags);
    groupOf.emplace(e.name, Group(e.flags));
  }
  VirtualRuntime rt;
  SkinContext ctx(rt);
  auto skin = TSkin::CreateSkin(ctx, kSkins, s.file, nullptr, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr);
  const auto& elements = skin->Elements();
  int checked = 0;
  for (const TSkinButton& e : elements) {
    if (!PressableFlags(flagsOf[e.name])) continue;
    const SkinRect& r = e.main.rect;
    const int inset = std::min({3, (r.right - r.left - 1) / 2, (r.bottom - r.top - 1) / 2});
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const std::pair<int, int> points[] = {{cx, cy},
                                          {r.left + inset, r.top + inset},
                                          {r.right - 1 - inset, r.top + inset},
                                          {r.left + inset, r.bottom - 1 - inset},
                                          {r.right - 1 - inset, r.bottom - 1 - inset}};
    for (auto [x, y] : points) {
      // A slanted corner lies outside the element's own edges: walk in along the row.
      for (int step = 0; step < r.right - r.left && !skin->Hits(e, x, y); ++step) x += x < cx ? 1 : -1;
      if (!skin->Hits(e, x, y)) continue;
      const TSkinButton* target = skin->PressTarget(x, y);
      ASSERT_NE(target, nullptr) << s.file << ": \"" << e.name << "\" at " << x << "," << y;
      if (target == &e) {
        ++checked;
        continue;
      }
      // Members of one group (tabs, alternatives) may share an edge; the first takes it.
      const std::string& group = groupOf[e.name];
      const bool sameGroup = !group.empty() && group == groupOf[target->name];
      EXPECT_TRUE(sameGroup) << s.file << ": a press on \"" << e.name << "\" at " << x << "," << y
                             << " lands on \"" << target->name << "\" (" << flagsOf[target->name] << ")";
    }
  }
  EXPECT_GT(checked, 0) << s.file;

  // Captions: the text area of an element that shows text is not overlapped by a later element.
  for (size_t i = 0; i < elements.size(); ++i) {
    const TSkinButton& a = elements[i];
    const std::string& flags = flagsOf[a.name];
    const bool showsText = flags.rfind("LABEL,", 0) == 0 || flags.rfind("BUTTON,", 0) == 0 ||
                           flags.rfind("CHECK,", 0) == 0 || flags.rfind("RADIO,", 0) == 0 ||
                           flags.rfind("TAB,", 0) == 0 || flags.rfind("TITLE,", 0) == 0;
    if (!showsText) continue;
    const SkinRect& t = a.textArea;
    for (size_t j = i + 1; j < elements.size(); ++j) {
      const TSkinButton& b = elements[j];
      const std::string& group = groupOf[a.name];
      if (!group.empty() && group == groupOf[b.name]) continue;
      // An area only marks a place (where a page goes, a row's height); its window never draws it.
      if (flagsOf[b.name].rfind("AREA,", 0) == 0) continue;
      const SkinRect& o = b.elementRect;
      const bool overlap = t.left < o.right && o.left < t.right && t.top < o.bottom && o.top < t.bottom;
      EXPECT_FALSE(overlap) << s.file << ": \"" << b.name << "\" lies over the caption of \"" << a.name << "\"";
    }
  }
}

std::string Name(const testing::TestParamInfo<Surface>& info) {
  std::string n = info.param.file;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(DefaultSet, SkinSetTest, testing::ValuesIn(Surfaces()), Name);

// ------------------------------------------------------------------ texts fit

std::vector<skinset::SurfaceLayout> Layouts() {
  std::vector<skinset::SurfaceLayout> out;
  for (auto& entry : fs::recursive_directory_iterator(kSources)) {
    if (entry.path().extension() != ".layout") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto layout = skinset::ParseSurfaceLayout(text, &error);
    EXPECT_TRUE(layout) << entry.path() << ": " << error;
    if (layout) out.push_back(std::move(*layout));
  }
  return out;
}

// Every surface the program opens has a layout source, and every source draws a surface.
TEST(SkinSetSources, EachSurfaceHasOneSource) {
  std::multiset<std::string> files;
  for (const auto& L : Layouts()) files.insert(L.file);
  for (const auto& s : Surfaces()) EXPECT_EQ(files.count(s.file), 1u) << s.file;
}

// A language text the layout says an element shows fits its text area at the element's size in
// both offered languages: on one line, or within the area's height where the element wraps.
TEST(SkinSetSources, LongestTextsFit) {
  struct Lang {
    int32_t tag;
    const char* font;
  };
  for (const Lang& lang : {Lang{kLanguageEnglish, "DejaVu Sans"}, Lang{kLanguageJapanese, "Noto Sans CJK JP"}}) {
    auto table = ParseLanguageTable(BuiltInLanguageData(lang.tag));
    ASSERT_TRUE(table);
    for (const auto& L : Layouts()) {
      for (const auto& e : L.elements) {
        if (e.caption < 0) continue;
        QFont font{QString::fromLatin1(lang.font)};
        font.setPointSize(e.size);
        font.setBold(e.bold);
        QImage surface(1, 1, QImage::Format_RGB888);
        surface.setDotsPerMeterX(3780);
        surface.setDotsPerMeterY(3780);
        QFontMetrics metrics(font, &surface);
        QString text = QString::fromStdU16String((*table)[static_cast<size_t>(e.caption)]);
        if (e.name.rfind("Profile", 0) == 0) text += QStringLiteral("5");
        const int areaW = (e.hasTextArea ? e.textW : e.w) - std::abs(e.slantLeft) - std::abs(e.slantRight) - 8;
        const int areaH = e.hasTextArea ? e.textH : e.h;
        if (e.wrap) {
          QRect need = metrics.boundingRect(QRect(0, 0, areaW, 10000), Qt::TextWordWrap, text);
          EXPECT_LE(need.height(), areaH) << L.file << " \"" << e.name << "\" text " << e.caption << " in " << lang.font;
        } else {
          EXPECT_LE(metrics.horizontalAdvance(text), areaW)
              << L.file << " \"" << e.name << "\" text " << e.caption << " in " << lang.font;
          EXPECT_LE(metrics.height(), areaH + 2) << L.file << " \"" << e.name << "\"";
        }
      }
    }
  }
}

// Pictures named the way the program names model files ("Tavik\\...") are found in their folder.
TEST(SkinSetSources, BackslashNamesResolveAsFolders) {
  EXPECT_EQ(SkinPath(kSkins, "Tavik\\Device_Image.bmp"), kSkins / "Tavik" / "Device_Image.bmp");
  EXPECT_FALSE(LoadSkinImage(SkinPath(kSkins, "Tavik\\Device_Image.bmp")).isNull());
}

// The keyboard picture has exactly one key element per entry of the key-element list, each
// inside the picture, none overlapping another, and the Enter key's second part beside it.
TEST(SkinSetKeyboard, KeyElementsAreExactlyTheKeyList) {
  namespace kb = names::keyboard_picture;
  auto def = ReadDefinition(kb::kFile);
  ASSERT_TRUE(def);
  VirtualRuntime rt;
  SkinContext ctx(rt);
  auto skin = TSkin::CreateSkin(ctx, kSkins, kb::kFile, nullptr, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr);
  const int w = skin->StateImage(0).width(), h = skin->StateImage(0).height();
  std::vector<std::string> keys;
  for (const auto& e : def->elements) {
    if (e.flags.rfind("KEY,", 0) == 0) keys.push_back(e.name);
  }
  // The same names, each once (the page maps names to element indexes, so the file's order is free).
  std::vector<std::string> expected = List(kb::kKeys);
  std::sort(keys.begin(), keys.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);
  for (const auto& e : skin->Elements()) {
    const SkinRect& r = e.elementRect;
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right < w && r.bottom < h && !r.Empty()) << e.name;
  }
  // The Enter key's upper part sits right above it, sharing its right edge.
  const TSkinButton* enter = skin->FindElement("KEY_ENTER");
  const TSkinButton* ext = skin->FindElement(kb::kEnterExt);
  ASSERT_TRUE(enter && ext);
  EXPECT_EQ(ext->elementRect.right, enter->elementRect.right);
  EXPECT_LT(ext->elementRect.bottom, enter->elementRect.top);
  EXPECT_GT(ext->elementRect.bottom, enter->elementRect.top - 8);
  // Rows run left to right as on the keyboard: Q before W, A below Q, the space bar the widest.
  auto rect = [&](const char* n) { return skin->FindElement(n)->elementRect; };
  EXPECT_LT(rect("KEY_Q").left, rect("KEY_W").left);
  EXPECT_GT(rect("KEY_A").top, rect("KEY_Q").top);
  EXPECT_GT(rect("KEY_N7").left, rect("KEY_PAGEDOWN").left);
  for (const auto& e : skin->Elements()) {
    if (e.name == "KEY_SPACE") continue;
    EXPECT_LT(e.elementRect.Width(), rect("KEY_SPACE").Width()) << e.name;
  }
}

// A user's state image of another size than Normal covers the face all the same: a larger one is
// cut, a smaller one padded with Normal's pixels, and nothing outside it is read.
TEST(SkinSetBadInput, StateImagesOfAnotherSizeAreCutOrPadded) {
  test::TempFolder dir;
  test::SaveBmp(test::FlatImage(40, 30, test::kNormalColour), dir.Path() / "n.bmp");
  test::SaveBmp(test::FlatImage(60, 50, test::kOverColour), dir.Path() / "o.bmp");
  test::SaveBmp(test::FlatImage(20, 10, test::kDownColour), dir.Path() / "d.bmp");
  test::WriteText(dir.Path() / "Model" / "s.ini",
                  "[SCREEN]\nNormal=..\\n.bmp\nOver=..\\o.bmp\nDown=..\\d.bmp\n[BUTTONPOS]\nA=All,B,0,0,40,30\n");
  VirtualRuntime rt;
  SkinContext ctx(rt);
  auto skin = TSkin::CreateSkin(ctx, dir.Path(), "Model\\s.ini", nullptr, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->StateImage(1).size(), QSize(40, 30));
  EXPECT_EQ(skin->StateImage(2).size(), QSize(40, 30));
  EXPECT_EQ(PixelColour(skin->StateImage(1), 39, 29), test::kOverColour);
  EXPECT_EQ(PixelColour(skin->StateImage(2), 19, 9), test::kDownColour);
  EXPECT_EQ(PixelColour(skin->StateImage(2), 20, 9), test::kNormalColour);
  EXPECT_EQ(PixelColour(skin->StateImage(2), 39, 29), test::kNormalColour);
  // Pressing the element copies the padded Down face without reading past the small picture.
  skin->HandleMouse(30, 20, true, true);
  EXPECT_EQ(PixelColour(skin->Canvas(), 10, 5), test::kDownColour);
  EXPECT_EQ(PixelColour(skin->Canvas(), 30, 20), test::kNormalColour);
}

// A user's definition with thousands of elements, absurd rectangles, slants and text areas loads,
// keeps every element inside the face and draws without reading past it.
TEST(SkinSetBadInput, AbsurdDefinitionsLoad) {
  test::TempFolder dir;
  test::SaveBmp(test::FlatImage(64, 48, test::kNormalColour), dir.Path() / "n.bmp");
  std::string ini = "[SCREEN]\nNormal=n.bmp\nOver=n.bmp\nOffsetX=2147483647\nOffsetY=-2147483648\n[BUTTONPOS]\n";
  for (int i = 0; i < 5000; ++i) {
    ini += "E" + std::to_string(i) + "=Name" + std::to_string(i % 97) + ",X," + std::to_string(i * 7919 % 100000) +
           "," + std::to_string(i * 104729 % 99991) + ",2147483647," + std::to_string(1 + i % 3000) + "," +
           std::to_string(-2147483647 + i) + "," + std::to_string(i % 2 ? 2147483647 : -5) + "," +
           std::to_string(i % 5) + "," + std::to_string(i % 7 - 3) + "\n";
  }
  test::WriteText(dir.Path() / "a.ini", ini);
  VirtualRuntime rt;
  SkinContext ctx(rt);
  auto skin = TSkin::CreateSkin(ctx, dir.Path(), "a.ini", nullptr, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->Elements().size(), 5000u);
  for (const auto& e : skin->Elements()) {
    EXPECT_LE(e.elementRect.right, 63);
    EXPECT_LE(e.elementRect.bottom, 47);
  }
  skin->Redraw({}, true);
  skin->HandleMouse(10, 10, true, true);
  skin->HandleMouse(10, 10, false, true);
  EXPECT_EQ(skin->Canvas().size(), QSize(64, 48));
}

// A missing definition or Normal picture fails the skin; a missing optional picture does not.
TEST(SkinSetBadInput, MissingFilesFailOnlyWhenRequired) {
  test::TempFolder dir;
  VirtualRuntime rt;
  SkinContext ctx(rt);
  EXPECT_EQ(TSkin::CreateSkin(ctx, dir.Path(), "skin_main.ini", nullptr, nullptr, 0, 0), nullptr);
  test::WriteText(dir.Path() / "a.ini", "[SCREEN]\nNormal=none.bmp\n[BUTTONPOS]\nA=Ok,B,0,0,4,4\n");
  EXPECT_EQ(TSkin::CreateSkin(ctx, dir.Path(), "a.ini", nullptr, nullptr, 0, 0), nullptr);
  test::SaveBmp(test::FlatImage(8, 8, test::kNormalColour), dir.Path() / "n.bmp");
  test::WriteText(dir.Path() / "b.ini", "[SCREEN]\nNormal=n.bmp\nOver=gone.bmp\n[BUTTONPOS]\nA=Ok,B,0,0,4,4\n");
  auto skin = TSkin::CreateSkin(ctx, dir.Path(), "b.ini", nullptr, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr);
  EXPECT_TRUE(skin->StateImage(1).isNull());
}

}  // namespace
}  // namespace merovane
