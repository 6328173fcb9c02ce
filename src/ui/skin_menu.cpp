/*
 * Draws every QMenu it is given in the program's own look, replacing Qt's item painting while Qt
 * keeps doing layout, keyboard and mouse handling. SkinExistingMenu marks a menu by giving it a
 * MenuPainter child, sets the shared MenuStyle for sizes and behaviour, and skins the submenus it
 * already has. From then on the painter grabs the screen under the menu on Show, builds a cached
 * background (fill or image blended with a blurred copy of that grab), and paints items and frame
 * itself. InstallSkinnedMenus stores the look read by every painter and puts a MenuHook on the
 * application so each newly polished QMenu gets skinned too.
 */
#include "ui/skin_menu.h"

#include <algorithm>
#include <vector>

#include <QActionEvent>
#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionMenuItem>

#include "skin/skin_image.h"

namespace merovane {

namespace {

// Dynamic property that SetMinimumItemSize writes on a menu and sizeFromContents reads back from
// the same widget; an unset property reads as 0, which leaves the normal minimum.
constexpr char kMinItemHeightProperty[] = "merovaneMenuMinItemHeight";
// Object name of each MenuPainter; IsSkinnedMenu looks for a direct child with this name, so it
// doubles as the "already skinned" mark.
constexpr char kPainterName[] = "merovane-skin-menu";

// One process-wide look, built from default settings on first use; InstallSkinnedMenus overwrites
// it and RemoveSkinnedMenus resets it, and every painter reads it at paint time.
SkinMenuAppearance& Appearance() {
  static SkinMenuAppearance look = MakeMenuAppearance(SkinMenuSettings{});
  return look;
}

// Clamps to 0..100 first, then scales with integer division: 87 % gives 87 * 256 / 100 = 222, 50 %
// gives 128 and 100 % gives 256, the "fully opaque" value the drawing code tests for.
int Opacity256(int percent) { return std::clamp(percent, 0, 100) * 256 / 100; }

// An empty name gives a null image without trying to load, so the default settings load no files.
QImage LoadOptional(const QString& file) {
  if (file.isEmpty()) return {};
  return LoadSkinImage(file.toStdString());
}

// Sizes, margins and behaviour of skinned menus; the drawing itself is done by MenuPainter.
class MenuStyle : public QProxyStyle {
 public:
  // Zero margins make items start right at the inside of the 3-pixel frame the painter draws.
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      case PM_MenuPanelWidth: return kMenuFrameWidth;
      case PM_MenuHMargin:
      case PM_MenuVMargin:
      case PM_MenuDesktopFrameWidth:
      case PM_MenuTearoffHeight: return 0;
      case PM_SubMenuOverlap: return -kMenuFrameWidth;
      default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  // Every hint not listed here falls through to the base style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    switch (hint) {
      // Disabled items can be highlighted; they keep their grey text.
      case SH_Menu_AllowActiveAndDisabled: return 1;
      // Flashing is off, so a chosen item closes the menu at once; mouse tracking on lets the
      // highlight follow the pointer without a pressed button.
      case SH_Menu_SupportsSections: return 0;
      case SH_Menu_FlashTriggeredItem: return 0;
      case SH_Menu_Mask: return 0;
      case SH_Menu_MouseTracking: return 1;
      default: return QProxyStyle::styleHint(hint, option, widget, ret);
    }
  }

  // The menu's own size is passed through unchanged; only item sizes are adjusted.
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    if (type == CT_Menu) return contents;
    if (type != CT_MenuItem) return QProxyStyle::sizeFromContents(type, option, contents, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // Separators ask for width 1, so they never widen the menu, and a fixed height of 8.
    if (item && item->menuItemType == QStyleOptionMenuItem::Separator) return {1, kMenuSeparatorHeight};
    int minHeight = kMenuMinimumItemHeight;
    // Example: property 19 and a 15-pixel text height give max(15, max(18, 19)) = 19; without the
    // property the row is at least 18.
    if (widget) minHeight = std::max(minHeight, widget->property(kMinItemHeightProperty).toInt());
    return {contents.width() + kMenuItemExtraWidth, std::max(contents.height(), minHeight)};
  }
};

// One style object for all skinned menus, parented to the application so it is deleted with it;
// the QPointer turns null if it is destroyed and the next call makes a new one.
MenuStyle* SharedStyle() {
  static QPointer<MenuStyle> style;
  if (!style) {
    style = new MenuStyle;
    style->setParent(qApp);
  }
  return style;
}

void DrawTick(QPainter& p, const QRect& item, const QColor& colour) {
  // Three one-pixel strokes, one below the other, make a bold tick left of the text.
  const int x = item.left() + 6;
  // Each stroke runs from (x, y) down to (x + 2, y + 2) and up to (x + 6, y - 2), so the three
  // strokes together cover rows y - 2 to y + 4 around the item's middle.
  const int y = item.top() + item.height() / 2 - 2;
  p.setPen(QPen(colour, 1));
  for (int i = 0; i < 3; ++i) {
    const QPoint pts[3] = {QPoint(x, y + i), QPoint(x + 2, y + 2 + i), QPoint(x + 6, y - 2 + i)};
    p.drawPolyline(pts, 3);
  }
}

// A right-pointing triangle 3 pixels wide and 6 high whose tip sits 10 pixels inside the item's
// right edge.
void DrawSubmenuArrow(QPainter& p, const QRect& item, const QColor& colour) {
  const int tipX = item.right() - kMenuArrowRightGap;
  const int midY = item.top() + item.height() / 2;
  const QPoint pts[3] = {QPoint(tipX - 3, midY - 3), QPoint(tipX, midY), QPoint(tipX - 3, midY + 3)};
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(pts, 3);
  // The brush is cleared again so later outlines on the same painter are not filled with the arrow
  // colour.
  p.setBrush(Qt::NoBrush);
}

// Catches the menu's showing (to take the picture under it) and its painting.
class MenuPainter : public QObject {
 public:
  // Made a child of the menu, so it is destroyed together with it.
  explicit MenuPainter(QMenu* menu) : QObject(menu), menu_(menu) { setObjectName(kPainterName); }

  // Only the watched menu's own events are handled, and every event but Paint goes on to the menu.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != menu_) return false;
    switch (event->type()) {
      case QEvent::Show:
        CaptureUnder();
        break;
      case QEvent::Resize:
        // A new size makes the cached background useless; Paint rebuilds it on the next paint.
        background_ = QImage();
        break;
      case QEvent::ActionAdded: {
        auto* action = static_cast<QActionEvent*>(event)->action();
        // A submenu is skinned as soon as its action is added, before it is ever shown.
        if (auto* sub = action ? action->menu<QMenu*>() : nullptr) SkinExistingMenu(sub);
        break;
      }
      case QEvent::Paint:
        Paint();
        // Returning true keeps QMenu's own painting from running, so everything the menu shows
        // comes from Paint.
        return true;
      default:
        break;
    }
    return false;
  }

 private:
  // The screen under the menu, taken before the menu covers it.
  void CaptureUnder() {
    // Both pictures are cleared first so a grab from an earlier showing is never blended into this
    // one.
    screenUnder_ = QImage();
    background_ = QImage();
    const SkinMenuAppearance& look = CurrentMenuAppearance();
    // A fully opaque look needs no picture of the screen, so nothing is grabbed.
    if (look.backgroundOpacity >= 256) return;
    QScreen* screen = menu_->screen() ? menu_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect g = menu_->geometry();
    // The menu's geometry is global while the grab is relative to the screen; a menu at (2000,
    // 100) on a screen starting at (1920, 0) grabs from (80, 100).
    const QPoint origin = g.topLeft() - screen->geometry().topLeft();
    QPixmap shot = screen->grabWindow(0, origin.x(), origin.y(), g.width(), g.height());
    // A failed grab leaves screenUnder_ null; its size then differs from the menu's and
    // MenuBackground draws the plain opaque background.
    if (!shot.isNull()) screenUnder_ = shot.toImage().convertToFormat(QImage::Format_RGB888);
  }

  // Background first, then items, then the frame last so it lies over items that reach the edges.
  void Paint() {
    const SkinMenuAppearance& look = CurrentMenuAppearance();
    // The background is rebuilt only when the cached one is null or of another size, so the blur
    // runs once per showing or resize, not on every repaint.
    if (background_.size() != menu_->size()) background_ = MenuBackground(menu_->size(), look, screenUnder_);
    QPainter p(menu_);
    p.drawImage(0, 0, background_);
    for (QAction* action : menu_->actions()) {
      const QRect r = menu_->actionGeometry(action);
      // Hidden actions and actions with no area are skipped.
      if (!action->isVisible() || r.isEmpty()) continue;
      DrawItem(p, look, action, r);
    }
    DrawFrame(p, look);
  }

  // The frame is always drawn over the outermost 3 pixels, whatever the items painted there.
  void DrawFrame(QPainter& p, const SkinMenuAppearance& look) {
    const QRect all = menu_->rect();
    if (!look.backgroundImage.isNull()) {
      // The image supplies the frame: copy its border band.
      QRegion band = QRegion(all) - QRegion(all.adjusted(kMenuFrameWidth, kMenuFrameWidth, -kMenuFrameWidth,
                                                         -kMenuFrameWidth));
      p.save();
      p.setClipRegion(band);
      p.drawImage(all, look.backgroundImage);
      p.restore();
      return;
    }
    // Without an image: a 2-pixel ring of fill colour inside a 1-pixel outer line of frame colour.
    QRegion inner = QRegion(all.adjusted(1, 1, -1, -1)) -
                    QRegion(all.adjusted(kMenuFrameWidth, kMenuFrameWidth, -kMenuFrameWidth, -kMenuFrameWidth));
    for (const QRect& r : inner) p.fillRect(r, look.fill);
    p.setPen(QPen(look.frame, 1));
    p.setBrush(Qt::NoBrush);
    // A 1-pixel pen draws a rectangle one pixel wider and taller than given, hence the -1
    // adjustment to stay inside the menu.
    p.drawRect(all.adjusted(0, 0, -1, -1));
  }

  // Colour priority is disabled, then highlighted, then default, then normal, so a highlighted
  // disabled item stays grey.
  void DrawItem(QPainter& p, const SkinMenuAppearance& look, QAction* action, const QRect& r) {
    if (action->isSeparator()) {
      const int y = r.top() + r.height() / 2;
      p.setPen(QPen(look.frame, 1));
      p.drawLine(r.left() + 1, y, r.right() - 1, y);
      return;
    }
    const bool highlighted = menu_->activeAction() == action;
    const bool isDefault = menu_->defaultAction() == action;
    QColor colour = look.text;
    if (!action->isEnabled()) colour = look.disabledText;
    else if (highlighted) colour = look.highlightedText;
    else if (isDefault) colour = look.defaultText;
    if (highlighted) {
      if (!look.highlightImage.isNull()) {
        p.save();
        // Opacity is stored out of 256, so the default 128 draws the highlight image at half
        // strength, stretched over the whole row.
        p.setOpacity(look.highlightOpacity / 256.0);
        p.drawImage(r, look.highlightImage);
        p.restore();
      } else {
        p.fillRect(r, look.highlightFill);
        p.setPen(QPen(look.highlightBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
      }
    }
    if (action->isCheckable() && action->isChecked()) {
      if (!look.checkImage.isNull()) {
        const QSize s = look.checkImage.size();
        // The check image is centred in the 22-pixel column left of the text; a 12x10 image in an
        // 18-pixel row lands at (left + 5, top + 4).
        p.drawImage(QPoint(r.left() + (kMenuTextLeft - s.width()) / 2, r.top() + (r.height() - s.height()) / 2),
                    look.checkImage);
      } else {
        DrawTick(p, r, colour);
      }
    }
    if (action->menu<QMenu*>()) DrawSubmenuArrow(p, r, colour);
    QFont f = menu_->font();
    f.setBold(isDefault);
    p.setFont(f);
    p.setPen(colour);
    // Example: a 200-pixel row gets text from left + 22 with width 200 - 22 - 12 = 166.
    const QRect textRect(r.left() + kMenuTextLeft, r.top(), r.width() - kMenuTextLeft - kMenuTextRightGap, r.height());
    QString text = action->text();
    QString shortcut;
    // Text after a tab is the shortcut column and takes precedence; only without a tab is the
    // action's own key sequence shown.
    if (int tab = text.indexOf(u'\t'); tab >= 0) {
      shortcut = text.mid(tab + 1);
      text = text.left(tab);
    } else if (!action->shortcut().isEmpty()) {
      shortcut = action->shortcut().toString(QKeySequence::NativeText);
    }
    // TextHideMnemonic drops the ampersand markers without underlining; text and shortcut share
    // one rectangle, aligned left and right.
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic;
    p.drawText(textRect, flags | Qt::AlignLeft, text);
    if (!shortcut.isEmpty()) p.drawText(textRect, flags | Qt::AlignRight, shortcut);
  }

  // The watched menu, which also owns this painter.
  QMenu* menu_;
  // Grab from the last Show; null when the look is opaque or the grab failed.
  QImage screenUnder_;
  // Cached finished background, valid only while its size equals the menu's.
  QImage background_;
};

// Catches every menu of the program when it is first polished, before its size is computed.
class MenuHook : public QObject {
 public:
  // Installed on the application, so it sees events of every object; Polish arrives before a menu
  // is first sized, and false lets the event continue.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
      if (auto* menu = qobject_cast<QMenu*>(watched)) SkinExistingMenu(menu);
    }
    return false;
  }
};

// QPointer so the slot becomes null when the hook is deleted, which lets InstallSkinnedMenus make
// a new one later.
QPointer<MenuHook>& Hook() {
  static QPointer<MenuHook> hook;
  return hook;
}

}  // namespace

// Colours are copied as they are, opacities turned into out-of-256 values, and images loaded only
// when a file is named.
SkinMenuAppearance MakeMenuAppearance(const SkinMenuSettings& s) {
  SkinMenuAppearance a;
  a.frame = s.frame;
  a.fill = s.fill;
  a.text = s.text;
  a.disabledText = s.disabledText;
  a.defaultText = s.defaultText;
  a.highlightedText = s.highlightedText;
  a.highlightBorder = s.highlightBorder;
  a.highlightFill = s.highlightFill;
  a.backgroundOpacity = Opacity256(s.backgroundOpacity);
  a.highlightOpacity = Opacity256(s.highlightOpacity);
  a.checkImage = LoadOptional(s.checkImage);
  a.backgroundImage = LoadOptional(s.backgroundImage);
  a.highlightImage = LoadOptional(s.highlightImage);
  return a;
}

bool InstallSkinnedMenus(const SkinMenuSettings& settings) {
  if (!qApp) return false;
  // The look is swapped on every call, but the hook is created and installed only once.
  Appearance() = MakeMenuAppearance(settings);
  if (!Hook()) {
    Hook() = new MenuHook;
    Hook()->setParent(qApp);
    qApp->installEventFilter(Hook());
  }
  return true;
}

// The filter is removed before deletion; menus already skinned keep their painter and style and
// draw in the reset default look.
void RemoveSkinnedMenus() {
  if (Hook()) {
    if (qApp) qApp->removeEventFilter(Hook());
    delete Hook().data();
  }
  Appearance() = MakeMenuAppearance(SkinMenuSettings{});
}

const SkinMenuAppearance& CurrentMenuAppearance() { return Appearance(); }

bool IsSkinnedMenu(const QMenu* menu) {
  // Direct children only: a submenu is a child of its parent menu, so its own painter must not
  // mark the parent as skinned.
  return menu && menu->findChild<QObject*>(kPainterName, Qt::FindDirectChildrenOnly) != nullptr;
}

bool SkinnedMenuOpen() {
  // Popup menus are windows, so submenus are found here too even though they have a parent.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* menu = qobject_cast<QMenu*>(w);
    if (menu && menu->isVisible() && IsSkinnedMenu(menu)) return true;
  }
  return false;
}

void SkinExistingMenu(QMenu* menu) {
  // The guard makes repeated calls harmless and stops recursion at menus already skinned.
  if (!menu || IsSkinnedMenu(menu)) return;
  auto* painter = new MenuPainter(menu);
  menu->installEventFilter(painter);
  menu->setStyle(SharedStyle());
  // The menu paints every pixel itself; no desktop frame shadow or rounded mask.
  menu->setAttribute(Qt::WA_TranslucentBackground, false);
  // With opaque painting Qt does not clear the menu before Paint, which covers every pixel with
  // the background.
  menu->setAttribute(Qt::WA_OpaquePaintEvent, true);
  for (QAction* action : menu->actions()) {
    if (auto* sub = action->menu<QMenu*>()) SkinExistingMenu(sub);
  }
}

// Both constructors skin the menu right after QMenu is built.
SkinMenu::SkinMenu(QWidget* parent) : QMenu(parent) { SkinExistingMenu(this); }

SkinMenu::SkinMenu(const QString& title, QWidget* parent) : QMenu(title, parent) { SkinExistingMenu(this); }

SkinMenu* SkinMenu::AddSkinMenu(const QString& title) {
  auto* sub = new SkinMenu(title, this);
  // addMenu raises ActionAdded, but the submenu is already skinned, so the painter's call does
  // nothing.
  addMenu(sub);
  return sub;
}

void SkinMenu::SetMinimumItemSize(int width, int height) {
  // Width covers the item column, so both 3-pixel frame sides are added: 200 becomes a minimum of
  // 206; 0 or less removes the minimum.
  setMinimumWidth(width > 0 ? width + 2 * kMenuFrameWidth : 0);
  setProperty(kMinItemHeightProperty, std::max(0, height));
}

QImage BoxBlur(const QImage& source, int radius) {
  QImage src = source.convertToFormat(QImage::Format_RGB888);
  const int w = src.width(), h = src.height();
  // An empty image or a radius of 0 or less returns the converted copy unblurred.
  if (w == 0 || h == 0 || radius <= 0) return src;
  // Horizontal sums (and counts) per pixel, then vertical sums of those: the clipped window is a
  // rectangle, so this is exactly the average over it.
  std::vector<int> hsum(size_t(w) * h * 3);
  std::vector<int> hcount(w);
  // Number of columns in each clipped window: width 10, radius 5 gives 6 at x = 0 and 10 at x = 5.
  for (int x = 0; x < w; ++x) hcount[x] = std::min(w - 1, x + radius) - std::max(0, x - radius) + 1;
  for (int y = 0; y < h; ++y) {
    const uchar* row = src.constScanLine(y);
    for (int c = 0; c < 3; ++c) {
      int s = 0;
      // Starts with the window for x = 0, columns 0..min(w - 1, radius).
      for (int x = 0; x <= std::min(w - 1, radius); ++x) s += row[x * 3 + c];
      for (int x = 0; x < w; ++x) {
        hsum[(size_t(y) * w + x) * 3 + c] = s;
        // After storing x's sum, column x + r + 1 enters and x - r leaves, giving the window for x
        // + 1.
        const int add = x + radius + 1, drop = x - radius;
        if (add < w) s += row[add * 3 + c];
        if (drop >= 0) s -= row[drop * 3 + c];
      }
    }
  }
  QImage out(w, h, QImage::Format_RGB888);
  for (int x = 0; x < w; ++x) {
    for (int c = 0; c < 3; ++c) {
      long s = 0;
      // The same sliding window runs down each column over the horizontal sums, first covering
      // rows 0..min(h - 1, radius).
      for (int y = 0; y <= std::min(h - 1, radius); ++y) s += hsum[(size_t(y) * w + x) * 3 + c];
      for (int y = 0; y < h; ++y) {
        const int vcount = std::min(h - 1, y + radius) - std::max(0, y - radius) + 1;
        // Divides by the real pixel count of the clipped rectangle: with radius 5, the corner
        // pixel of a large image averages 6 x 6 = 36 pixels.
        out.scanLine(y)[x * 3 + c] = uchar(s / (long(vcount) * hcount[x]));
        const int add = y + radius + 1, drop = y - radius;
        if (add < h) s += hsum[(size_t(add) * w + x) * 3 + c];
        if (drop >= 0) s -= hsum[(size_t(drop) * w + x) * 3 + c];
      }
    }
  }
  return out;
}

QImage MenuBackground(const QSize& size, const SkinMenuAppearance& look, const QImage& screenUnder) {
  QImage back(size, QImage::Format_RGB888);
  // An empty size returns at once, before any filling or painting.
  if (size.isEmpty()) return back;
  back.fill(look.fill);
  if (!look.backgroundImage.isNull()) {
    QPainter p(&back);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(back.rect(), look.backgroundImage);
  }
  const int opacity = std::clamp(look.backgroundOpacity, 0, 256);
  // The screen picture is used only when the look is translucent and the grab has exactly the
  // menu's size.
  if (opacity >= 256 || screenUnder.size() != size) return back;
  QImage blurred = BoxBlur(screenUnder, kMenuBlurRadius);
  for (int y = 0; y < size.height(); ++y) {
    uchar* b = back.scanLine(y);
    const uchar* u = blurred.constScanLine(y);
    // Per byte of each RGB888 row; example with opacity 222, fill byte 50 and screen byte 200:
    // (222 * 50 + 34 * 200) >> 8 = 17900 >> 8 = 69.
    for (int i = 0; i < size.width() * 3; ++i) b[i] = uchar((opacity * b[i] + (256 - opacity) * u[i]) >> 8);
  }
  return back;
}

}  // namespace merovane
