// The skinned controls with the default skin set as the build draws it, in English and Japanese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>

#include "app/language.h"
#include "skin/skin_fixture.h"
#include "ui/message_box.h"
#include "ui/skin_names/message_box.h"
#include "ui/skin_scroll_bar.h"
#include "ui/skin_widget.h"

namespace merovane::test {
namespace {

namespace names = skin_names::message_box;
// The skin folder is fixed at build time through MEROVANE_SKIN_DIR, so these tests read the real
// skin files rather than ones written by a fixture.
const std::filesystem::path kSkins = MEROVANE_SKIN_DIR;

// Serves texts from a built-in language table. The constructor dereferences the parsed table, so
// parsing the built-in data for the tag is expected to succeed.
class TableTexts : public TextSource {
 public:
  explicit TableTexts(int32_t tag) : table_(*ParseLanguageTable(BuiltInLanguageData(tag))) {}
  std::u16string GetText(int index) const override {
    // The size_t cast happens only after the index is known to be non-negative, so a negative
    // index cannot wrap into a huge one. Any index outside the table yields an empty string.
    return index >= 0 && size_t(index) < table_.size() ? table_[index] : std::u16string();
  }
  QString Q(int index) const { return QString::fromStdU16String(GetText(index)); }

 private:
  LanguageTable table_;
};

struct Language {
  const char* name;
  int32_t tag;
  const char* font;
};
// Each language pairs its table tag with a font that can draw its script. The font name is put
// into the skin context before each box is built.
const Language kLanguages[] = {{"en", kLanguageEnglish, "DejaVu Sans"}, {"ja", kLanguageJapanese, "Noto Sans CJK JP"}};

// Ink: pixels that differ from the face without captions.
int InkOutside(const QImage& shown, const QImage& face, const std::vector<QRect>& allowed) {
  // Compares the two images at the same coordinates and counts a difference only when no allowed
  // rectangle contains it. Each differing pixel is tested against every rectangle.
  int n = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (Pixel(shown, x, y) == Pixel(face, x, y)) continue;
      bool inside = false;
      for (const QRect& r : allowed) inside = inside || r.contains(x, y);
      n += !inside;
    }
  }
  return n;
}

// SkinRect keeps edges while QRect takes an origin and a size; Width() and Height() supply the
// size.
QRect ToQRect(const SkinRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

TEST(DefaultSkinTest, MessageBoxesShowTheirTextsInsideTheirElementsAndAnswerEnter) {
  VirtualRuntime runtime;
  SkinContext context(runtime);
  QWidget owner;
  owner.setGeometry(100, 100, 800, 600);
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.name);
    TableTexts texts(lang.tag);
    context.fontName = QString::fromLatin1(lang.font);
    MessageBoxEnv env{&context, kSkins, &texts, &owner};
    struct Face {
      const char* file;
      const char* shot;
      QString message, title, remark;
    };
    // The question face gets a message, title and remark. The notice gets an empty title and
    // remark, so its title caption must fall back to text 136, as checked below.
    const Face faces[] = {{names::kQuestionFile, "question", texts.Q(138), texts.Q(90), texts.Q(139)},
                          {names::kNoticeFile, "notice", texts.Q(240), QString(), QString()}};
    for (const Face& face : faces) {
      SCOPED_TRACE(face.file);
      SkinMessageBox box(env, face.file, face.message, face.title, face.remark);
      ASSERT_TRUE(box.Ready());
      TSkin& skin = *box.Skin();
      const QImage& shown = box.Picture()->Shown();
      Screenshot(shown, std::string("message_box_default_") + face.shot + "_" + lang.name);
      std::vector<QRect> areas;
      for (const char* name : {names::kCaptionTitle, names::kCaptionMessage, names::kCaptionRemark, names::kOk,
                               names::kCancel, names::kExit}) {
        // FindElement returns null for a name the skin does not define, and that name is simply
        // left out of the allowed areas.
        if (TSkinButton* e = skin.FindElement(name)) areas.push_back(ToQRect(e->elementRect));
      }
      // every caption is drawn inside its own element; the face elsewhere is untouched
      EXPECT_EQ(InkOutside(shown, skin.StateImage(0), areas), 0);
      EXPECT_EQ(skin.FindElement(names::kCaptionTitle)->caption,
                face.title.isEmpty() ? texts.Q(136) : face.title);
      EXPECT_EQ(skin.FindElement(names::kOk)->caption, texts.Q(80));
      // a message that needs it is broken into lines and still fits at a readable size
      const TSkinButton* message = skin.FindElement(names::kCaptionMessage);
      EXPECT_GE(message->styles[0].size, 8);
    }
    // both faces have "Ok": Enter confirms
    for (const char* file : {names::kQuestionFile, names::kNoticeFile}) {
      bool shaped = false;
      // The box runs its own modal loop inside ShowMessageBox, so Enter is sent from a zero-delay
      // timer that fires once that loop is running. If no modal box is up, the callback does
      // nothing and both checks below fail.
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<SkinMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // The shape is read before Enter closes the box.
        shaped = !box->Picture()->Shape().isEmpty();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
      });
      EXPECT_EQ(ShowMessageBox(env, file, texts.Q(240), QString()), kMessageBoxOk) << file;
      EXPECT_TRUE(shaped) << "the rounded mask shapes the window";
    }
  }
}

TEST(DefaultSkinTest, ListScrollBarsComeFromTheSkinsBitmap) {
  // The bitmap is process-wide state read back through ScrollBarBitmap, which gives null when the
  // file was not usable.
  SetScrollBarBitmap(kSkins / kScrollBarBitmapFile);
  auto bitmap = ScrollBarBitmap();
  ASSERT_NE(bitmap, nullptr);
  QListWidget list;
  QPalette pal = list.palette();
  pal.setColor(QPalette::Base, QColor(0x1C, 0x1C, 0x1C));
  pal.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
  list.setPalette(pal);
  for (int i = 0; i < 60; ++i) list.addItem(QStringLiteral("Macro %1").arg(i + 1));
  list.resize(220, 180);
  ASSERT_TRUE(SkinListBoxScrollBars(&list));
  list.show();
  // Processing events after show lets the list lay out and paint before it is grabbed.
  QApplication::processEvents();
  auto* bar = qobject_cast<SkinScrollBar*>(list.verticalScrollBar());
  ASSERT_NE(bar, nullptr);
  Screenshot(list.grab().toImage(), "list_default_scroll_bar");
  QImage shot = bar->grab().toImage().convertToFormat(QImage::Format_RGB888);
  // arrows are unstretched cells: every pixel as in the bitmap
  for (int y = 0; y < kScrollBarCell; ++y) {
    for (int x = 0; x < kScrollBarCell; ++x) {
      ASSERT_EQ(Pixel(shot, x, y), Pixel(*bitmap, x, y)) << x << "," << y;
      ASSERT_EQ(Pixel(shot, x, bar->height() - kScrollBarCell + y), Pixel(*bitmap, kScrollBarCell + x, y));
    }
  }
  // Clears the shared bitmap so that later tests in the process do not inherit it.
  SetScrollBarBitmap({});
}

}  // namespace
}  // namespace merovane::test
