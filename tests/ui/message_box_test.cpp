/*
 * Tests the skinned message box against skin definitions written into a temporary folder, with
 * element rectangles the test knows, so drawn ink and click targets can be checked. The fixture
 * writes a question skin and a notice skin. RunWith opens a box through ShowMessageBox, acts on it
 * from a zero-delay timer once the modal loop runs, and records the modal depth, position and
 * modality seen while the box was open. Other tests build a SkinMessageBox directly, without
 * showing it, to inspect its captions, font sizes and drawn picture. Texts come from a small fake
 * table, so words from the table can be told apart from the English fallbacks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "skin/skin_fixture.h"
#include "ui/message_box.h"
#include "ui/skin_widget.h"

namespace merovane::test {
namespace {

using Box = SkinMessageBox;

// Returns an empty string for any index missing from the map. Replacing `texts` changes every
// caption looked up after that.
class FakeTexts : public TextSource {
 public:
  std::u16string GetText(int index) const override {
    auto it = texts.find(index);
    return it == texts.end() ? std::u16string() : it->second;
  }
  // These words differ from the English defaults, so a caption taken from the table is told apart
  // from the fallback checked in the last test.
  std::map<int, std::u16string> texts{{136, u"Achtung!"}, {80, u"JA"}, {82, u"NEIN"}};
};

// Element rectangles of the test skins (x, y, w, h).
const QRect kTitleRect(10, 6, 260, 20);
const QRect kMessageRect(10, 32, 280, 56);
const QRect kRemarkRect(10, 94, 280, 22);
const QRect kOkRect(40, 124, 90, 26);
const QRect kCancelRect(170, 124, 90, 26);
const QRect kExitRect(276, 2, 20, 16);

// Builds one definition line as name,X,x,y,w,h; for example, kOkRect gives
// "<name>,X,40,124,90,26".
std::string Line(const char* name, const QRect& r) {
  return std::string(name) + ",X," + std::to_string(r.x()) + "," + std::to_string(r.y()) + "," +
         std::to_string(r.width()) + "," + std::to_string(r.height());
}

class MessageBoxTest : public ::testing::Test {
 protected:
  MessageBoxTest() : context(runtime) {
    // Both skins are 300 × 160, which the centring test relies on.
    SkinFiles question(temp.Path(), 300, 160);
    question.WriteImages();
    question.WriteDefinition({Line(Box::kCaptionTitle, kTitleRect), Line(Box::kCaptionMessage, kMessageRect),
                              Line(Box::kCaptionRemark, kRemarkRect), Line(Box::kOk, kOkRect),
                              Line(Box::kCancel, kCancelRect), Line(Box::kExit, kExitRect)});
    // WriteDefinition always writes skin_test.ini, so each definition is renamed before the next
    // call overwrites it.
    std::filesystem::rename(temp.Path() / "skin_test.ini", temp.Path() / "skin_message.ini");
    // A notice: no "Ok", only the close element.
    question.WriteDefinition({Line(Box::kCaptionTitle, kTitleRect), Line(Box::kCaptionMessage, kMessageRect),
                              Line(Box::kExit, kExitRect)});
    std::filesystem::rename(temp.Path() / "skin_test.ini", temp.Path() / "skin_message_hint.ini");
    // The box is centred over this owner, at 200,150 with a size of 640 × 480.
    owner.setGeometry(200, 150, 640, 480);
    env.skins = &context;
    env.skinFolder = temp.Path();
    env.texts = &texts;
    env.owner = &owner;
  }

  // Runs a message box and does `act` on it once it is up; a box still open long after is closed
  // with an impossible result so that a broken case fails instead of hanging.
  int RunWith(const std::string& file, std::function<void(Box&)> act) {
    // `acted` stays false if no modal box was found when the timer fired, which the EXPECT below
    // reports.
    bool acted = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<Box*>(QApplication::activeModalWidget());
      if (!box) return;
      // Captured while the box is open inside its modal loop. After ShowMessageBox returns, the
      // depth is checked again and must be zero.
      seenDepth = context.modalDialogDepth;
      seenPos = box->pos();
      seenModal = box->isModal();
      // The box is activated and pending events are handled before `act` runs.
      box->activateWindow();
      QApplication::processEvents();
      acted = true;
      act(*box);
    });
    // The failsafe is a local timer, destroyed on return, so it cannot fire into a later case.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    bool stuck = false;
    QObject::connect(&failsafe, &QTimer::timeout, [&stuck] {
      // The case is marked stuck before closing, so it fails whatever result the forced close
      // produces.
      stuck = true;
      if (auto* box = qobject_cast<Box*>(QApplication::activeModalWidget())) box->done(kMessageBoxCancel);
    });
    failsafe.start(10000);
    // Every run shows the same message, title and remark, and only `file` and `act` vary.
    const int result = ShowMessageBox(env, file, QStringLiteral("Reset this profile?"), QStringLiteral("Reset"),
                                      QStringLiteral("This cannot be undone."));
    EXPECT_TRUE(acted);
    EXPECT_FALSE(stuck) << "the box did not close";
    return result;
  }

  TempFolder temp;
  VirtualRuntime runtime;
  SkinContext context;
  FakeTexts texts;
  QWidget owner;
  MessageBoxEnv env;
  int seenDepth = -1;
  QPoint seenPos;
  bool seenModal = false;
};

// Sends a move, a press and a release at the element's centre to the picture widget, so hover,
// press and release handling all run. Skin rectangles are used directly as picture coordinates.
void Click(Box& box, const QRect& element) {
  SkinWidget* picture = box.Picture();
  const QPoint at = element.center();
  for (auto [type, buttons] : {std::pair{QEvent::MouseMove, Qt::MouseButtons(Qt::NoButton)},
                               std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                               std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
    // The global position comes from mapToGlobal so that it matches the local point.
    QMouseEvent event(type, QPointF(at), QPointF(picture->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(picture, &event);
  }
}

// Keys go to the box itself, not to its picture.
void Key(Box& box, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&box, &press);
}

TEST_F(MessageBoxTest, ConfirmsOnlyByOkOrEnterAndCancelsEverythingElse) {
  struct Case {
    const char* what;
    std::string file;
    std::function<void(Box&)> act;
    int expected;
  };
  // Only a click on Ok, Enter or keypad Enter yields kMessageBoxOk, and Enter does so only on the
  // skin that has an Ok element. Every other act ends in kMessageBoxCancel.
  const Case cases[] = {
      {"click Ok", "skin_message.ini", [](Box& b) { Click(b, kOkRect); }, kMessageBoxOk},
      {"Enter", "skin_message.ini", [](Box& b) { Key(b, Qt::Key_Return); }, kMessageBoxOk},
      {"keypad Enter", "skin_message.ini", [](Box& b) { Key(b, Qt::Key_Enter); }, kMessageBoxOk},
      {"click Cancel", "skin_message.ini", [](Box& b) { Click(b, kCancelRect); }, kMessageBoxCancel},
      {"click Exit", "skin_message.ini", [](Box& b) { Click(b, kExitRect); }, kMessageBoxCancel},
      {"Escape", "skin_message.ini", [](Box& b) { Key(b, Qt::Key_Escape); }, kMessageBoxCancel},
      {"window closed", "skin_message.ini", [](Box& b) { b.close(); }, kMessageBoxCancel},
      {"Enter on a notice without Ok", "skin_message_hint.ini", [](Box& b) { Key(b, Qt::Key_Return); },
       kMessageBoxCancel},
      {"click on a caption", "skin_message.ini",
       [](Box& b) {
         Click(b, kMessageRect);
         // still open: a caption is no answer
         EXPECT_TRUE(b.isVisible());
         Key(b, Qt::Key_Escape);
       },
       kMessageBoxCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, so a case whose act never ran cannot pass on the previous case's depth.
    seenDepth = -1;
    EXPECT_EQ(RunWith(c.file, c.act), c.expected);
    // While open, the box has raised the context's modal depth to 1, and it is back to 0 once the
    // box closes.
    EXPECT_EQ(seenDepth, 1);
    EXPECT_TRUE(seenModal);
    EXPECT_EQ(context.modalDialogDepth, 0);
  }
}

TEST_F(MessageBoxTest, IsCentredOverItsOwner) {
  RunWith("skin_message.ini", [](Box& b) { Key(b, Qt::Key_Escape); });
  // Centred: x = 200 + (640 − 300) / 2 = 370 and y = 150 + (480 − 160) / 2 = 310.
  EXPECT_EQ(seenPos, QPoint(200 + (640 - 300) / 2, 150 + (480 - 160) / 2));
}

TEST_F(MessageBoxTest, WithoutItsSkinTheAnswerIsCancel) {
  bool opened = false;
  // Any modal window that opens is closed and noted. A missing skin must give Cancel without
  // showing anything.
  QTimer::singleShot(0, [&] {
    if (auto* w = QApplication::activeModalWidget()) {
      opened = true;
      w->close();
    }
  });
  EXPECT_EQ(ShowMessageBox(env, "skin_missing.ini", QStringLiteral("m"), QStringLiteral("t")), kMessageBoxCancel);
  // Lets the zero-delay timer fire even though no modal loop ran, so `opened` is checked only
  // after the callback had its chance.
  QApplication::processEvents();
  EXPECT_FALSE(opened);
}

// Pixels of `image` inside `r` that differ from the flat background.
int InkIn(const QImage& image, const QRect& r, QRect* bounds = nullptr) {
  // Counts pixels that differ from kNormalColour. When `bounds` is given, it receives the union of
  // those pixels, which stays a null QRect when there are none.
  int count = 0;
  QRect box;
  // The loops include the bottom and right edges, since QRect's bottom() is top + height − 1.
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if (Pixel(image, x, y) != kNormalColour) {
        ++count;
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  if (bounds) *bounds = box;
  return count;
}

TEST_F(MessageBoxTest, TextsLandInTheSkinsElementsAndTheMessageWraps) {
  const QString longMessage = QStringLiteral(
      "The macro library is full. Delete a macro you no longer use before recording a new one.");
  Box box(env, "skin_message.ini", longMessage, QString(), QStringLiteral("Remark"));
  ASSERT_TRUE(box.Ready());
  TSkin& skin = *box.Skin();
  // empty title: the language's word for "Warning!"; buttons in the current language
  EXPECT_EQ(skin.FindElement(Box::kCaptionTitle)->caption, QStringLiteral("Achtung!"));
  EXPECT_EQ(skin.FindElement(Box::kCaptionMessage)->caption, longMessage);
  EXPECT_EQ(skin.FindElement(Box::kCaptionRemark)->caption, QStringLiteral("Remark"));
  // 9 is the size used when a text fits. The reset test expects a smaller size for a remark that
  // does not fit.
  EXPECT_EQ(skin.FindElement(Box::kCaptionRemark)->styles[0].size, 9);  // fits at the usual size
  EXPECT_EQ(skin.FindElement(Box::kOk)->caption, QStringLiteral("JA"));
  EXPECT_EQ(skin.FindElement(Box::kCancel)->caption, QStringLiteral("NEIN"));

  const QImage& shown = box.Picture()->Shown();
  Screenshot(shown, "message_box");
  for (const QRect& r : {kTitleRect, kMessageRect, kRemarkRect, kOkRect, kCancelRect}) {
    SCOPED_TRACE(r.y());
    EXPECT_GT(InkIn(shown, r), 10);
  }
  // nothing is drawn between the elements
  EXPECT_EQ(InkIn(shown, QRect(0, 26, 300, 6)), 0);
  EXPECT_EQ(InkIn(shown, QRect(0, 88, 300, 6)), 0);
  EXPECT_EQ(InkIn(shown, QRect(0, 116, 300, 8)), 0);
  // the long message is broken into lines inside its element, centred
  QRect ink;
  InkIn(shown, kMessageRect, &ink);
  // Ink taller than one 10-point line plus 4 pixels means the message took at least two lines.
  const int lineHeight = QFontMetrics(QFont(context.fontName, 10)).height();
  EXPECT_GT(ink.height(), lineHeight + 4);
  // The left and right margins of the ink may differ by at most 40 pixels, which is how centring
  // is checked.
  EXPECT_LE(std::abs((ink.left() - kMessageRect.left()) - (kMessageRect.right() - ink.right())), 40);
}

TEST_F(MessageBoxTest, ResetQuestionReadsInEnglishAndJapanese) {
  struct Case {
    const char* name;
    const char* font;
    std::map<int, std::u16string> texts;
  };
  const Case cases[] = {
      {"en", "DejaVu Sans",
       {{80, u"OK"}, {82, u"CANCEL"}, {90, u"Default"},
        {138, u"Are you sure you want to reset the current profile to the factory settings?"},
        {139, u"We recommend saving before resetting your profile!"}}},
      {"ja", "Noto Sans CJK JP",
       {{80, u"OK"}, {82, u"キャンセル"}, {90, u"デフォルト"},
        {138, u"現在のプロファイルを工場出荷時の設定にリセットしてもよろしいですか?"},
        {139, u"プロファイルをリセットする前に保存することをお勧めします!"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context.fontName = QString::fromLatin1(c.font);
    // Replacing the fake's map makes the buttons use this case's words, which the Cancel caption
    // check compares against.
    texts.texts = c.texts;
    auto text = [&](int i) { return QString::fromStdU16String(c.texts.at(i)); };
    Box box(env, "skin_message.ini", text(138), text(90), text(139));
    ASSERT_TRUE(box.Ready());
    const QImage& shown = box.Picture()->Shown();
    Screenshot(shown, std::string("message_box_reset_") + c.name);
    // the long question wraps onto more than one line inside its element; the buttons are captioned
    QRect ink;
    InkIn(shown, kMessageRect, &ink);
    EXPECT_GT(ink.height(), QFontMetrics(QFont(context.fontName, 10)).height() + 4);
    EXPECT_GT(InkIn(shown, kOkRect), 10);
    EXPECT_GT(InkIn(shown, kCancelRect), 10);
    EXPECT_EQ(box.Skin()->FindElement(Box::kCancel)->caption, text(82));
    // the remark is too long for its one-line element at the usual size: smaller, but whole
    const TSkinButton* remark = box.Skin()->FindElement(Box::kCaptionRemark);
    // The remark shrank below the usual 9 but not below 7.
    EXPECT_LT(remark->styles[0].size, 9);
    EXPECT_GE(remark->styles[0].size, 7);
  }
}

TEST_F(MessageBoxTest, EnglishWordsWithoutLanguageTables) {
  // Without a text source, the box falls back to built-in English words.
  env.texts = nullptr;
  Box box(env, "skin_message.ini", QStringLiteral("m"), QString(), QString());
  ASSERT_TRUE(box.Ready());
  EXPECT_EQ(box.Skin()->FindElement(Box::kCaptionTitle)->caption, QStringLiteral("Warning!"));
  EXPECT_EQ(box.Skin()->FindElement(Box::kOk)->caption, QStringLiteral("OK"));
  EXPECT_EQ(box.Skin()->FindElement(Box::kCancel)->caption, QStringLiteral("CANCEL"));
}

}  // namespace
}  // namespace merovane::test
