#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <climits>
#include <cstring>
#include <vector>

#include "skin/skin_fixture.h"
#include "ui/center_edit.h"

namespace merovane::test {
namespace {

void Type(QWidget& w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&w, &press);
  }
}

// The bounding box of the dark pixels of a white edit with black text.
QRect Ink(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((Pixel(image, x, y) & 0xFF) < 0x80) box |= QRect(x, y, 1, 1);
  return box;
}

void BlackOnWhite(QLineEdit& edit) {
  QPalette pal = edit.palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  edit.setPalette(pal);
}

TEST(CenterEditTest, SitsOnItsElementByTheHeightOfALineOfText) {
  QWidget page;
  page.resize(300, 200);
  auto* edit = new CenterEdit(&page);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(14);
  edit->setFont(f);
  BlackOnWhite(*edit);
  const int line = QFontMetrics(f).boundingRect(QRect(), Qt::TextSingleLine, QStringLiteral("jqglih")).height();
  EXPECT_EQ(edit->LineHeight(), line);
  const QRect element(40, 60, 120, 40);
  edit->PlaceOn(element);
  EXPECT_EQ(edit->geometry(), QRect(40, 60 + (40 - line) / 2, 120, line));
  EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_FALSE(edit->hasFrame());

  page.show();
  QApplication::processEvents();
  // the line of text fills the edit: descenders and ascenders are not cut
  edit->setText(QStringLiteral("jqglih"));
  QImage shot = edit->grab().toImage().convertToFormat(QImage::Format_RGB888);
  Screenshot(shot, "center_edit_jqglih");
  QRect ink = Ink(shot);
  EXPECT_GE(ink.top(), 0);
  EXPECT_LE(ink.bottom(), line - 1);
  EXPECT_GE(ink.bottom(), line - 1 - QFontMetrics(f).descent());
  EXPECT_LE(ink.top(), QFontMetrics(f).ascent() - QFontMetrics(f).capHeight() + 1);
  // digits are centred across the element
  edit->setText(QStringLiteral("800"));
  shot = edit->grab().toImage().convertToFormat(QImage::Format_RGB888);
  ink = Ink(shot);
  EXPECT_LE(std::abs(ink.left() - (shot.width() - 1 - ink.right())), 2);
}

TEST(CenterEditTest, DigitsOnlyAndCorrectedAsTyped) {
  CenterEdit edit;
  edit.SetDigitsOnly(true);
  Type(edit, QStringLiteral("1a2-3 "));
  EXPECT_EQ(edit.text(), QStringLiteral("123"));
  EXPECT_EQ(edit.Value(), 123);

  struct Case {
    const char* typed;
    const char* shown;
    int last;
  };
  edit.SetRange(0, 255);
  for (const Case& c : {Case{"300", "255", 255}, Case{"42", "42", 42}, Case{"0", "0", 0}}) {
    SCOPED_TRACE(c.typed);
    edit.clear();
    std::vector<int> seen;
    auto connection = QObject::connect(&edit, &CenterEdit::valueEdited, [&](int v) { seen.push_back(v); });
    Type(edit, QString::fromLatin1(c.typed));
    QObject::disconnect(connection);
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown));
    ASSERT_EQ(seen.size(), strlen(c.typed));
    EXPECT_EQ(seen.back(), c.last);
  }
  // a caller's own rule, applied on every change
  edit.SetCorrection([](int v) { return std::min(v, 1000); });
  edit.clear();
  Type(edit, QStringLiteral("1650"));
  EXPECT_EQ(edit.text(), QStringLiteral("1000"));
  // numbers far too long for an int still read as a number, never as garbage
  edit.SetCorrection(nullptr);
  edit.clear();
  Type(edit, QStringLiteral("99999999999999999999"));
  EXPECT_EQ(edit.Value(), INT_MAX);
  // a free-text centred edit keeps whatever is typed
  CenterEdit text;
  Type(text, QStringLiteral("a-1"));
  EXPECT_EQ(text.text(), QStringLiteral("a-1"));
}

}  // namespace
}  // namespace merovane::test
