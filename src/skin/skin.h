// The skin engine: a surface composed from a skin definition's state images, with named elements
// that track the mouse (hover, press, click, drag), draw their captions and call the owner's click
// handler. Owners address elements by name only; an unknown name does nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include "core/runtime.h"
#include "skin/skin_definition.h"

namespace merovane {

// Colours are host form: red in the low byte, green, blue; top byte 0.
inline constexpr uint32_t kSkinNoColour = 0x80000000u;

// A rectangle with exclusive right and bottom edges, as the skin files and pixel rules count.
struct SkinRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
  bool operator==(const SkinRect&) const = default;
};

enum SkinFontStyle : uint8_t { kSkinBold = 1, kSkinItalic = 2, kSkinUnderline = 4, kSkinStrikeOut = 8 };

struct TSkinTextStyle {
  int size = 8;             // points
  uint8_t style = 0;        // SkinFontStyle bits
  uint32_t colour = 0;
  bool operator==(const TSkinTextStyle&) const = default;
};
enum SkinTextState { kSkinStyleNormal = 0, kSkinStyleHover = 1, kSkinStylePressed = 2, kSkinStyleDisabled = 3 };

struct TSkinHitState {
  bool hover = false, pressed = false, captured = false, clicked = false;
  bool Any() const { return hover || pressed || captured || clicked; }
};

struct TSkinArea {
  SkinRect rect;
  TSkinHitState state;
};

enum SkinKind { kSkinButton = 0, kSkinLatch, kSkinSwatch, kSkinTinted, kSkinSpinner, kSkinSlider, kSkinProgress, kSkinPicture };

struct TSkinButton {
  std::string name;
  QString caption;
  QString hintText;
  bool showHint = false, hintIsCaption = false;
  int kind = kSkinButton;
  bool enabled = true, visible = true, selected = false;
  int group = -1;
  bool oneShot = false, armed = true;
  bool drawWhenHidden = false;
  SkinRect elementRect;
  TSkinArea main;  // the hit area and its state
  SkinRect textArea;
  int slantLeft = 0, slantRight = 0;
  TSkinTextStyle styles[4];
  int alignment = -1;
  bool wordWrap = false, fitToText = false, hintOnOverflow = true, overflow = false;
  uint32_t backColour = 0;
  bool changed = false;

  // latch
  bool noHoverImage = false;
  // colour swatch and tinted area
  uint32_t colour = 0;
  bool pictureMode = false, rainbow = false;
  int strength = -1;
  // spinner
  int minimum = 0, maximum = 100, value = 0;
  bool showNumber = false, valueAreaClicked = false;
  TSkinArea valueArea, upArea, downArea;
  // slider (minimum/maximum shared with the spinner and progress bar)
  int position = 0;
  bool reversed = false, useThumb = false, vertical = false, alwaysFilled = false, moved = false;
  int direction = 0;
  SkinRect track;
  TSkinArea thumb;  // the thumb rectangle and its own hit state
  QPoint thumbPoint;
  int highlightX1 = 0, highlightY1 = 0, highlightX2 = 0, highlightY2 = 0;
  // progress bar
  int threshold = 0;
  bool showPercent = false;
  // picture area
  SkinRect pictureRect;
  std::string lastPictureFile;
  // companion link
  std::string companion;
  SkinRect companionArea;
  bool hitThroughCompanion = false;
  bool exemptFromSelected = false;  // set on a companion that keeps its own look
  // last files swapped in by SetElementImages: normal, over, down, disable
  std::string lastImageFiles[4];
  // selection look while a rubber band covers the element
  bool selectionHidesSelected = false;

  bool Armed() const { return !oneShot || armed; }
};

class TSkin;

// What a skin needs from the window system: the visible picture, its parent window, the cursor,
// balloon hints and the desktop. The ui's presentation widget implements it; tests use a fake.
class SkinView {
 public:
  virtual ~SkinView() = default;
  // `changed` is the part of the canvas that differs from the last presentation; the view keeps
  // its own copy so that the skin can go on drawing without copying the whole canvas.
  // The view may keep showing `canvas` (the skin's own, alive until ForgetCanvas) and repaint
  // `changed` from it.
  virtual void ShowCanvas(const QImage& canvas, const QRect& changed) = 0;
  virtual void ForgetCanvas(const QImage& canvas) { (void)canvas; }
  virtual void PlacePicture(const QPoint& topLeft, const QSize& size) = 0;
  virtual void RaisePicture() = 0;
  virtual void SetHandCursor(bool hand) = 0;
  // The balloon's arrow points at `anchor` (screen); below: the balloon hangs under the element.
  virtual void ShowHint(const QString& text, const QPoint& anchor, bool below) = 0;
  virtual void CancelHint() = 0;
  virtual bool HintVisible() const = 0;
  virtual QPoint CursorPos() const = 0;                       // screen
  virtual QPoint PictureToScreen(const QPoint& p) const = 0;
  virtual QRect ScreenRect() const = 0;
  virtual QRect WindowRect() const = 0;                       // the parent window on the screen
  virtual void MoveWindow(const QPoint& topLeft) = 0;
  virtual void WindowMoved() = 0;                             // the window-moved notification
  virtual void SetWindowShape(const QRegion* shape) = 0;     // null: no shape
  virtual bool IsForeground() const = 0;
  virtual bool PointerOverPicture() const = 0;
  virtual bool LeftButtonDown() const = 0;
  virtual bool CtrlDown() const = 0;
  virtual void ShowSelection(const QRect* rect) = 0;         // null: none
  // The picture's mouse events go to `skin` (null: nowhere, when the skin is destroyed).
  virtual void HookMouse(TSkin* skin) { (void)skin; }
};

// What all skins of one program share: the runtime for the hover timers, the language font and
// the depth counters other windows read.
struct SkinContext {
  explicit SkinContext(Runtime& rt) : runtime(rt) {}
  Runtime& runtime;
  QString fontName = QStringLiteral("DejaVu Sans");
  int charset = 0;
  int clickHandlerDepth = 0;  // raised while any click handler runs
  int modalDialogDepth = 0;   // raised by skinned dialogs while they are open
  // Told why a definition file that is there was refused (too large, unreadable); the program
  // says it on stderr.
  std::function<void(const std::string&)> report;
};

class TSkin;
using SkinClickHandler = std::function<void(TSkin& skin, TSkinButton* element)>;

// Window shape from a mask picture: every run of a row whose pixels differ from `transparent`
// (host form) becomes a one-pixel-high rectangle.
QRegion BuildWindowShape(const QImage& mask, uint32_t transparent);

class TSkin {
 public:
  static std::unique_ptr<TSkin> CreateSkin(SkinContext& context, const std::filesystem::path& folder,
                                           const std::string& file, SkinView* view, SkinClickHandler handler,
                                           int left, int top, int maxWidth = 0, int maxHeight = 0);
  ~TSkin();
  TSkin(const TSkin&) = delete;
  TSkin& operator=(const TSkin&) = delete;

  // --- lookup and drawing
  TSkinButton* FindElement(const std::string& name);
  const std::vector<TSkinButton>& Elements() const { return elements_; }
  void Redraw(const std::string& name = {}, bool refit = false);
  void Present(bool force = false);
  const QImage& Canvas() const { return canvas_; }
  bool Dirty() const { return dirty_; }

  // --- element state
  bool SetElementText(const std::string& name, const QString& text);
  void SetTextStyle(const std::string& name, const QString& text, int alignment, const TSkinTextStyle styles[4],
                    bool wordWrap, bool disabled, bool fitToText, const SkinRect* textArea = nullptr);
  void SetElementEnabled(const std::string& name, bool on);
  void SetElementEnabled(std::initializer_list<std::string> names, bool on);
  bool IsElementEnabled(const std::string& name);
  void SetElementVisible(const std::string& name, bool on);
  void SetElementVisible(std::initializer_list<std::string> names, bool on);
  void SetDrawWhenHidden(const std::string& name, bool on);
  void SetElementSelected(const std::string& name, bool on);
  void SetElementSelected(std::initializer_list<std::string> names, bool on);
  bool IsElementSelected(const std::string& name);
  void SetTextColour(const std::string& name, uint32_t colour, bool redraw);
  void SetBackColour(const std::string& name, uint32_t colour, bool redraw);
  void SetElementHint(const std::string& name, const QString& text, bool show, bool hintIsCaption);
  void ClickElement(const std::string& name);
  bool IsElementActive(const std::string& name);
  bool AnyElementActive() const;

  // --- window
  void PlaceWindow(int left, int top, int right, int bottom, bool centre, uint32_t transparent = 0xFFFFFF);
  void SetSkinFont(const QString& fontName, int charset, bool redraw);
  void BringPictureToFront();
  void HandleMouse(int x, int y, bool leftDown, bool foreground);
  // The element a press at (x, y) goes to: the first in list order that is visible, enabled and
  // armed and whose hit area holds the point; null for the background.
  const TSkinButton* PressTarget(int x, int y) const;
  // Whether the element's own hit area (its slant included) holds the point.
  bool Hits(const TSkinButton& e, int x, int y) const;
  void ResetHover() { HandleMouse(0, 0, false, false); }
  void SetMovable(bool on) { movable_ = on; }
  void SetSelectionMode(bool on) { selectionMode_ = on; }
  bool HoverTimerRunning() const;
  const std::filesystem::path& MaskFile() const { return maskFile_; }

  // --- element kinds
  void MakeLatch(const std::string& name, int group, bool noHoverImage);
  void MakeLatch(std::initializer_list<std::string> names, int group);
  void MakeSwatch(const std::string& name, bool pictureMode);
  void SetSwatchColour(const std::string& name, uint32_t colour, int strength, bool present);
  void SetSwatchRainbow(const std::string& name, bool on);
  void MakeTinted(const std::string& name, int strength);
  void MakeSpinner(const std::string& name, int minimum, int maximum, int value, bool showNumber, const QString& text);
  void SetSpinnerValue(const std::string& name, int value, const QString& text);
  void MakeSlider(const std::string& name, int minimum, int maximum, int position, bool reversed, bool useThumb,
                  bool directionFlag, int x1, int y1, int x2, int y2, bool alwaysFilled);
  void SetSliderPosition(const std::string& name, int position);
  void MakeProgress(const std::string& name, int minimum, int maximum, int position, int threshold,
                    bool showPercent, bool reversed);
  void SetProgressRange(const std::string& name, int minimum, int maximum, int position);
  void SetProgressPosition(const std::string& name, int position);
  void MakePictureArea(const std::string& name, const std::string& source);
  void ShowPicture(const std::string& name, const std::filesystem::path& folder, const std::string& file);
  bool SetElementImages(const std::string& name, const std::filesystem::path& folder, const std::string& normal,
                        const std::string& over, const std::string& down, const std::string& disable,
                        bool ownPosition);
  void LinkElement(const std::string& name, const std::string& companion, bool companionVisible,
                   bool hitThroughCompanion, bool companionKeepsLook);

  // Arrow pictures by direction (0 up, 1 down, 2 left, 3 right) and enabled (0) / disabled (1).
  const QImage& ArrowPicture(int direction, bool disabled) const { return arrows_[direction][disabled ? 1 : 0]; }
  uint32_t ArrowTransparent(int direction, bool disabled) const { return arrowKeys_[direction][disabled ? 1 : 0]; }
  // State images: 0 Normal, 1 Over, 2 Down, 3 Disable, 4 Hide, 5 ColorMask. Every state but
  // Normal is read from its file the first time something needs it: a page opens with most of
  // its elements in one state, and reading five full-face bitmaps per page up front made the
  // program's start wait on the disk. Over, Down, Disable and Hide are then read and kept only
  // around the elements (all the drawing ever takes from them); this returns the whole picture,
  // reading it whole when only those parts are held.
  const QImage& StateImage(int index) const;
  // How many state pictures had to be read whole because something was drawn from them outside
  // the parts kept around the elements (a skin whose drawing stays inside its elements: 0).
  int WholeStateReads() const { return wholeStateReads_; }

  // The slider's position computed from a point (exposed for the pages that mirror it).
  int SliderPositionFromPoint(const TSkinButton& e, int x, int y) const;

 private:
  TSkin(SkinContext& context, SkinView* view, SkinClickHandler handler);

  int ChooseBitmap(const TSkinButton& e, const TSkinHitState& state) const;
  void DrawElement(TSkinButton& e, bool forceHidden = false);
  void CopyRect(int state, const SkinRect& r);
  void MarkDirty(const SkinRect& r);
  void CopySlanted(int state, const TSkinButton& e);
  void DrawCaption(TSkinButton& e, const SkinRect& area, const QString& text, const TSkinTextStyle& style,
                   int alignment, bool wordWrap);
  void DrawProgress(TSkinButton& e);
  void DrawSlider(TSkinButton& e);
  void DrawSwatch(TSkinButton& e);
  void TintArea(const TSkinButton& e, const SkinRect& r);
  void DrawCompanion(TSkinButton& e);
  int StyleIndex(const TSkinButton& e) const;
  QFont FontFor(const TSkinTextStyle& style) const;
  void FitHitArea(TSkinButton& e, const QString& text);
  bool ApplyText(TSkinButton& e, const QString& text);

  bool HitTest(const TSkinButton& e, const SkinRect& area, int x, int y) const;
  bool HitMain(const TSkinButton& e, int x, int y) const;
  bool UpdateArea(TSkinButton& e, TSkinArea& area, bool inside, bool down, bool fg, bool mayPress);
  bool UpdateElement(size_t index, int x, int y, bool down, bool fg);
  bool ApplyClickRule(TSkinButton& e, bool down, bool fg);
  void SetCursor(const TSkinButton* e);
  void ShowHintFor(const TSkinButton& e);
  void CancelHint();
  void StartHoverTimer();
  void StopHoverTimer();
  void OnHoverTimer();
  void UpdateSelection(int x, int y, bool finish);
  void RedrawAndPresent(TSkinButton& e);
  void SelectInGroup(TSkinButton& e);

  void PlaceThumb(TSkinButton& e);
  void DragThumb(TSkinButton& e, int x, int y);
  void UpdateProgressCaption(TSkinButton& e);
  TSkinButton* Companion(const TSkinButton& e);

  SkinContext& context_;
  SkinView* view_;
  SkinClickHandler handler_;
  // One state picture in memory: the whole of it, or only parts (rectangles merged from the
  // elements' areas) with everything else left unread.
  struct StatePicture {
    bool loaded = false;   // read, or known to be missing
    bool present = false;  // has pixels
    QImage whole;
    std::vector<std::pair<SkinRect, QImage>> parts;
  };
  // Where the pixels of `r` in a state are read: the picture holding them and the position of its
  // top-left corner on the face. Null when the state has no picture.
  struct PixelSource {
    const QImage* image = nullptr;
    int left = 0, top = 0;
    const uchar* At(int x, int y) const { return image->constScanLine(y - top) + (x - left) * 3; }
  };
  const StatePicture& State(int index) const;
  bool HasPicture(int index) const { return State(index).present; }
  PixelSource SourceFor(int index, const SkinRect& r) const;
  std::vector<SkinRect> ElementParts() const;
  QImage& Image(int index) const;  // the whole picture
  mutable StatePicture states_[6];
  mutable int wholeStateReads_ = 0;
  std::filesystem::path imageFiles_[6];
  int maxWidth_ = 0, maxHeight_ = 0;
  QImage arrows_[4][2];
  uint32_t arrowKeys_[4][2] = {};
  std::filesystem::path maskFile_;
  QImage canvas_;
  QFont font_;
  std::vector<TSkinButton> elements_;
  int captured_ = -1;
  bool dragging_ = false;
  QPoint dragStart_, dragLast_;     // screen, for moving the window
  QPoint selectStart_, selectNow_;  // picture coordinates
  bool movable_ = true;
  bool selectionMode_ = false;
  bool heldLatch_ = false;
  bool lastDown_ = false;  // the button as the latest report had it, before the latch
  int handlerDepth_ = 0;   // this skin's click handler is running
  bool dirty_ = false;
  SkinRect dirtyRect_;
  Runtime::TimerId hoverTimer_ = 0;
  int lastX_ = 0, lastY_ = 0;
  int charset_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace merovane
