#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include "skin/skin_fixture.h"
#include "ui/skin_menu.h"

namespace merovane::test {
namespace {

constexpr uint32_t Rgb(uint32_t rgb) {  // RGB as written -> host form
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB888); }

// Counts pixels of exactly `colour` (host form) inside `r`.
int CountColour(const QImage& image, const QRect& r, uint32_t colour) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += Pixel(image, x, y) == colour;
  return n;
}

// A plain window of one colour for the menu to lie over.
class Backdrop : public QWidget {
 public:
  explicit Backdrop(QColor c) : colour_(c) { setGeometry(0, 0, 800, 600); }
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }
  QColor colour_;
};

struct MenuItems {
  QAction* plain;
  QAction* separator;
  QAction* longer;
  QAction* checked;
  QAction* disabled;
  QAction* defaultItem;
  SkinMenu* sub;
};

MenuItems Fill(SkinMenu& menu) {
  MenuItems m;
  m.plain = menu.addAction(QStringLiteral("Left Button"));
  m.separator = menu.addSeparator();
  m.longer = menu.addAction(QStringLiteral("A somewhat longer function name"));
  m.checked = menu.addAction(QStringLiteral("Checked"));
  m.checked->setCheckable(true);
  m.checked->setChecked(true);
  m.disabled = menu.addAction(QStringLiteral("Disabled"));
  m.disabled->setEnabled(false);
  m.defaultItem = menu.addAction(QStringLiteral("Default"));
  menu.setDefaultAction(m.defaultItem);
  m.sub = menu.AddSkinMenu(QStringLiteral("Multimedia"));
  m.sub->addAction(QStringLiteral("Play"));
  return m;
}

int TextWidth(const QMenu& menu, const QString& text) {
  return QFontMetrics(menu.font()).boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, text).width();
}

TEST(SkinMenuTest, ItemHeightAndWidthRules) {
  SkinMenu menu;
  MenuItems m = Fill(menu);
  menu.ensurePolished();
  menu.adjustSize();
  const int textHeight = QFontMetrics(menu.font()).height();
  const int itemHeight = std::max(textHeight, kMenuMinimumItemHeight);
  EXPECT_EQ(menu.actionGeometry(m.plain).height(), itemHeight);
  EXPECT_EQ(menu.actionGeometry(m.separator).height(), kMenuSeparatorHeight);
  // every item spans the widest text + 47, inside a 3-pixel frame
  const int width = TextWidth(menu, m.longer->text()) + kMenuItemExtraWidth;
  for (QAction* a : {m.plain, m.separator, m.longer, m.disabled}) EXPECT_EQ(menu.actionGeometry(a).width(), width);
  EXPECT_EQ(menu.actionGeometry(m.plain).topLeft(), QPoint(kMenuFrameWidth, kMenuFrameWidth));
  EXPECT_EQ(menu.sizeHint().width(), width + 2 * kMenuFrameWidth);
  EXPECT_EQ(menu.sizeHint().height(), 6 * itemHeight + kMenuSeparatorHeight + 2 * kMenuFrameWidth);

  // a big font makes items as high as its text
  SkinMenu big;
  QFont f = big.font();
  f.setPixelSize(30);
  big.setFont(f);
  QAction* a = big.addAction(QStringLiteral("Big"));
  big.adjustSize();
  EXPECT_EQ(big.actionGeometry(a).height(), QFontMetrics(f).height());

  // a menu opened under an element: items at least as wide and high as asked
  SkinMenu below;
  QAction* p1 = below.addAction(QStringLiteral("Profile1"));
  below.SetMinimumItemSize(200, 19);
  below.adjustSize();
  EXPECT_EQ(below.actionGeometry(p1).size(), QSize(200, 19));
}

TEST(SkinMenuTest, DrawsFrameHighlightDisabledCheckedAndSubmenuLikeTheProgram) {
  Backdrop backdrop(Qt::white);
  backdrop.show();
  QApplication::processEvents();
  SkinMenu menu;
  MenuItems m = Fill(menu);
  EXPECT_FALSE(SkinnedMenuOpen());
  menu.popup(QPoint(100, 100));
  QApplication::processEvents();
  EXPECT_TRUE(SkinnedMenuOpen());
  menu.setActiveAction(m.plain);
  QApplication::processEvents();
  QImage shot = Grab(menu);
  Screenshot(shot, "menu_plain_highlighted");

  // frame: one black line, then the fill colour
  EXPECT_EQ(Pixel(shot, 0, 0), 0u);
  EXPECT_EQ(Pixel(shot, shot.width() - 1, shot.height() - 1), 0u);
  EXPECT_EQ(Pixel(shot, 1, 5), Rgb(0x323232));
  EXPECT_EQ(Pixel(shot, 2, 5), Rgb(0x323232));
  // background: 87 % fill over the blurred white screen beneath
  const uint32_t mixed = (222 * 0x32 + 34 * 255) >> 8;
  const QRect plain = menu.actionGeometry(m.plain);
  const QRect longer = menu.actionGeometry(m.longer);
  EXPECT_EQ(Pixel(shot, longer.right() - 3, longer.top() + 2), mixed | mixed << 8 | mixed << 16);
  // highlighted item: grey box with a lighter border, green text
  EXPECT_EQ(Pixel(shot, plain.left(), plain.center().y()), Rgb(0x808080));
  EXPECT_EQ(Pixel(shot, plain.right() - 2, plain.top() + 1), Rgb(0x646464));
  const QRect plainText(plain.left() + kMenuTextLeft, plain.top() + 2, 80, plain.height() - 4);
  EXPECT_GT(CountColour(shot, plainText, Rgb(0x00FF00)), 3);
  // others: the checked item's tick and text in C0C0C0; the default item in white
  const QRect checked = menu.actionGeometry(m.checked);
  EXPECT_GT(CountColour(shot, QRect(checked.left() + 2, checked.top(), kMenuTextLeft - 4, checked.height()),
                        Rgb(0xC0C0C0)),
            5);
  EXPECT_GT(CountColour(shot, menu.actionGeometry(m.defaultItem), Rgb(0xFFFFFF)), 3);
  // no tick on an unchecked item
  EXPECT_EQ(CountColour(shot, QRect(longer.left() + 2, longer.top(), kMenuTextLeft - 4, longer.height()),
                        Rgb(0xC0C0C0)),
            0);
  // the submenu's triangle ends 10 pixels before the right edge
  const QRect sub = menu.actionGeometry(m.sub->menuAction());
  const QRect arrowBand(sub.right() - kMenuArrowRightGap - 4, sub.top(), 5, sub.height());
  EXPECT_GT(CountColour(shot, arrowBand, Rgb(0xC0C0C0)), 4);
  EXPECT_EQ(CountColour(shot, QRect(sub.right() - kMenuArrowRightGap + 1, sub.top(), kMenuArrowRightGap, sub.height()),
                        Rgb(0xC0C0C0)),
            0);
  // the separator: a line of the frame colour through its middle, one pixel in from each side
  const QRect sep = menu.actionGeometry(m.separator);
  const int sy = sep.top() + sep.height() / 2;
  EXPECT_EQ(Pixel(shot, sep.left() + 1, sy), 0u);
  EXPECT_EQ(Pixel(shot, sep.right() - 1, sy), 0u);
  EXPECT_NE(Pixel(shot, sep.left() + 1, sy - 2), 0u);

  // a disabled item stays grey when highlighted
  menu.setActiveAction(m.disabled);
  QApplication::processEvents();
  shot = Grab(menu);
  Screenshot(shot, "menu_disabled_highlighted");
  const QRect dis = menu.actionGeometry(m.disabled);
  const QRect disText(dis.left() + kMenuTextLeft, dis.top() + 2, 60, dis.height() - 4);
  EXPECT_GT(CountColour(shot, disText, Rgb(0x808080)), 3);
  EXPECT_EQ(CountColour(shot, disText, Rgb(0x00FF00)), 0);
  menu.close();
  EXPECT_FALSE(SkinnedMenuOpen());
}

TEST(SkinMenuTest, BackgroundMixesTheBlurredScreen) {
  // one white pixel in a black corner: the 11 x 11 average, clipped at the edges
  QImage dot(20, 20, QImage::Format_RGB888);
  dot.fill(Qt::black);
  dot.setPixelColor(0, 0, Qt::white);
  QImage blurred = BoxBlur(dot, kMenuBlurRadius);
  EXPECT_EQ(Pixel(blurred, 0, 0) & 0xFF, 255u / 36);
  EXPECT_EQ(Pixel(blurred, 5, 5) & 0xFF, 255u / 121);
  EXPECT_EQ(Pixel(blurred, 6, 6), 0u);

  SkinMenuAppearance look = CurrentMenuAppearance();
  QImage white(30, 10, QImage::Format_RGB888);
  white.fill(Qt::white);
  QImage back = MenuBackground(QSize(30, 10), look, white);
  const uint32_t v = (222 * 0x32 + 34 * 255) >> 8;
  EXPECT_EQ(Pixel(back, 15, 5), v | v << 8 | v << 16);
  // no picture of the screen (or opaque menus): the fill colour alone
  EXPECT_EQ(Pixel(MenuBackground(QSize(30, 10), look, QImage()), 15, 5), Rgb(0x323232));
  look.backgroundOpacity = 256;
  EXPECT_EQ(Pixel(MenuBackground(QSize(30, 10), look, white), 15, 5), Rgb(0x323232));
  // opacities are limited and converted to 256ths
  SkinMenuSettings s;
  s.backgroundOpacity = 150;
  s.highlightOpacity = -5;
  EXPECT_EQ(MakeMenuAppearance(s).backgroundOpacity, 256);
  EXPECT_EQ(MakeMenuAppearance(s).highlightOpacity, 0);
  EXPECT_EQ(MakeMenuAppearance(SkinMenuSettings{}).backgroundOpacity, 222);
  EXPECT_EQ(MakeMenuAppearance(SkinMenuSettings{}).highlightOpacity, 128);
}

TEST(SkinMenuTest, EveryMenuOfTheProgramGetsTheLookOnceInstalled) {
  SkinMenu menu;
  QMenu* plainSub = menu.addMenu(QStringLiteral("Added with addMenu"));
  EXPECT_TRUE(IsSkinnedMenu(plainSub));

  QMenu before;
  before.ensurePolished();
  EXPECT_FALSE(IsSkinnedMenu(&before));
  ASSERT_TRUE(InstallSkinnedMenus());
  QMenu after;
  after.addAction(QStringLiteral("Copy"));
  after.ensurePolished();
  EXPECT_TRUE(IsSkinnedMenu(&after));
  after.adjustSize();
  EXPECT_EQ(after.actionGeometry(after.actions()[0]).height(),
            std::max(QFontMetrics(after.font()).height(), kMenuMinimumItemHeight));
  RemoveSkinnedMenus();
  QMenu removed;
  removed.ensurePolished();
  EXPECT_FALSE(IsSkinnedMenu(&removed));
}

}  // namespace
}  // namespace merovane::test
