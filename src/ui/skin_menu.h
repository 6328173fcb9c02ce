// Popup menus in the program's own dark, translucent look instead of the desktop theme.
//
// Use `SkinMenu` for every menu the program builds (function menu, profile selector, device menu,
// language menu, tray menu):
//
//   SkinMenu menu;
//   menu.SetMinimumItemSize(element.width() - 19, 19);   // optional
//   QAction* a = menu.addAction(tr("Profile1"));  a->setData(0);
//   a->setCheckable(true); a->setChecked(true);          // drawn with a tick
//   menu.setDefaultAction(a);                            // drawn bold and white
//   SkinMenu* sub = menu.AddSkinMenu(tr("Multimedia"));  // submenus look the same
//   if (QAction* chosen = menu.exec(globalTopLeft)) ...
//
// Any other QMenu (a submenu added with addMenu, a menu made by Qt itself) can be given the same
// look with `SkinExistingMenu`; after `InstallSkinnedMenus` every QMenu of the program gets it
// when it is first shown.
//
// Look: a 3-pixel frame (a black outer line, then the fill colour), a background of the fill
// colour laid at 87 % over a blurred copy of what lies under the menu, items at least 18 pixels
// high (separators 8), text from 22 pixels after the left edge to 12 before the right edge, the
// highlighted item in green on a grey box, disabled items grey even when highlighted, the default
// item bold and white, a tick for checked items and a small triangle for submenus.
#pragma once

#include <QColor>
#include <QImage>
#include <QMenu>
#include <QString>

namespace merovane {

// Settings as the program passes them at start-up; the defaults are the program's own look.
// Opacities are percentages (limited to 0..100); image files may be empty (JPEG or bitmap).
struct SkinMenuSettings {
  QColor frame{0x00, 0x00, 0x00};           // outer line and separators
  QColor fill{0x32, 0x32, 0x32};            // background and the rest of the frame
  QColor text{0xC0, 0xC0, 0xC0};
  QString checkImage;
  int backgroundOpacity = 87;
  QString backgroundImage;
  QString highlightImage;
  int highlightOpacity = 50;
  QColor disabledText{0x80, 0x80, 0x80};
  QColor defaultText{0xFF, 0xFF, 0xFF};      // drawn bold
  QColor highlightedText{0x00, 0xFF, 0x00};
  QColor highlightBorder{0x80, 0x80, 0x80};
  QColor highlightFill{0x64, 0x64, 0x64};
};

// The look in drawing form: opacities out of 256, images loaded.
struct SkinMenuAppearance {
  QColor frame, fill, text, disabledText, defaultText, highlightedText, highlightBorder, highlightFill;
  int backgroundOpacity = 222;  // of 256
  int highlightOpacity = 128;   // of 256
  QImage checkImage, backgroundImage, highlightImage;
};

SkinMenuAppearance MakeMenuAppearance(const SkinMenuSettings& settings);

// From now on every QMenu of the program is drawn in this look (also menus made by Qt, such as an
// edit's context menu). False without an application object. Calling it again replaces the look.
bool InstallSkinnedMenus(const SkinMenuSettings& settings = {});
// Stops catching new menus and returns to the default look (menus already skinned keep it).
void RemoveSkinnedMenus();
// The look menus are drawn in (the defaults until InstallSkinnedMenus).
const SkinMenuAppearance& CurrentMenuAppearance();

// Gives one existing QMenu the program's look (nothing when it already has it). Submenus added to
// it later get the look when they are shown.
void SkinExistingMenu(QMenu* menu);
bool IsSkinnedMenu(const QMenu* menu);
// Whether any skinned popup menu is open now (timers that would open a window wait for it).
bool SkinnedMenuOpen();

class SkinMenu : public QMenu {
  Q_OBJECT
 public:
  explicit SkinMenu(QWidget* parent = nullptr);
  explicit SkinMenu(const QString& title, QWidget* parent = nullptr);

  // A submenu in the same look, owned by this menu.
  SkinMenu* AddSkinMenu(const QString& title);
  // Items are at least `width` wide (this menu's column, not its submenus) and `height` high;
  // 0 keeps the normal rule.
  void SetMinimumItemSize(int width, int height);
};

// Layout constants of the look (pixels).
inline constexpr int kMenuFrameWidth = 3;
inline constexpr int kMenuSeparatorHeight = 8;
inline constexpr int kMenuMinimumItemHeight = 18;
inline constexpr int kMenuItemExtraWidth = 47;  // added to the text width
inline constexpr int kMenuTextLeft = 22;
inline constexpr int kMenuTextRightGap = 12;
inline constexpr int kMenuArrowRightGap = 10;
inline constexpr int kMenuBlurRadius = 5;

// Picture work of the translucent background, exposed for tests.
// Each pixel becomes the average of the (2r+1)^2 pixels around it, clipped at the edges.
QImage BoxBlur(const QImage& source, int radius);
// The background of a menu of `size`: the background image stretched, or the fill colour; mixed
// (opacity x background + (256 - opacity) x blurred screen) >> 8 when the opacity is below 256
// and the screen picture has the menu's size.
QImage MenuBackground(const QSize& size, const SkinMenuAppearance& look, const QImage& screenUnder);

}  // namespace merovane
