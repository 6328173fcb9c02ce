/*
 * Runs a skin-based modal editor for one assignment entry in one of five roles: a shortcut, a
 * mouse fire button, a key fire button, the macro manager, or macro selection. OpenMacroEditor
 * copies the entry into a working record (the library's own working record for the two macro
 * roles, a private one otherwise), builds the face for the role and shows it with exec. When
 * confirmed, the edited fields are composed into that record and copied back into the entry; a
 * cancelled macro role reloads the library from its file. Clicks on the skin arrive in
 * OnSkinClick, and keys reach the recorder through an application-wide event filter or the desktop
 * capture relay. Each change to the event list is committed to the library at once and redrawn,
 * and the manager role also hosts the macro list with an in-place name edit and an insert page
 * laid over the face.
 */
#include "ui/macro_editor_window.h"

#include <algorithm>
#include <cstring>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

#include "core/bytes.h"
#include "macros/macro_file.h"
#include "app/program.h"
#include "ui/center_edit.h"
#include "ui/dialog_styles.h"
#include "ui/event_list_view.h"
#include "ui/main_window.h"
#include "ui/skin_menu.h"
#include "ui/skin_names/macro_editor.h"
#include "ui/skin_names/message_box.h"
#include "ui/skin_scroll_bar.h"
#include "ui/skin_widget.h"

namespace merovane {

namespace me = skin_names::macro_editor;
namespace st = dialog_style;
namespace fs = std::filesystem;

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

// One caption text per role, indexed by role_, which OpenMacroEditor keeps inside the range of
// roles.
constexpr int kTitleOfRole[5] = {19, 18, 17, 54, 55};
constexpr int kFireButtonText[3] = {102, 103, 104};
// Fire button choice 0, 1 or 2 maps to mask 1, 2 or 4, which is written into the first and third
// event words of the block.
constexpr uint16_t kFireMasks[3] = {1, 2, 4};
// The insert page's modes, in menu order, by their language texts.
constexpr int kInsertModeText[4] = {142, 143, 196, 197};
// The upper bound in milliseconds for every delay edit; the lower bound is always 1.
constexpr int kFixedDelayMax = 1000;
constexpr int kInsertDefaultDelayMs = 20;

// A selected row is tinted towards this colour by 84/256, as the event list tints its rows.
const QColor kSelectionTint(166, 202, 240);
// Used as the alpha of the tint colour when a selected row is painted.
constexpr int kTintWeight = 84;

// Backslashes in a skin file name are turned into forward slashes before the skin is loaded.
std::string SlashPath(std::string file) {
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

// The names of the macro list: left-aligned 4 pixels in, centred vertically, cut with an
// ellipsis; a selected row tinted over the skin's own list face.
class MacroNameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws only the tint, the elided name and a dotted focus frame, without the base class
  // painting. The list's palette is transparent, so the skin's face shows under the rows.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    if (option.state & QStyle::State_Selected) {
      QColor c = kSelectionTint;
      c.setAlpha(kTintWeight);
      p->fillRect(option.rect, c);
    }
    const QRect text = option.rect.adjusted(4, 0, -2, 0);
    const QString name = index.data(Qt::DisplayRole).toString();
    p->setFont(option.font);
    p->setPen(option.state & QStyle::State_Selected ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xC0, 0xC0, 0xC0));
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(option.font).elidedText(name, Qt::ElideRight, text.width()));
    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DotLine));
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    p->restore();
  }
  // Every row gets rowHeight, which BuildFace sets from the skin's item-height element when that
  // element has a height.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(rowHeight);
    return s;
  }
  int rowHeight = 22;
};

// A button that opens a menu and shows the choice: its text reads as a value, light on the dark face.
void MenuButton(TSkin& skin, const std::string& name, const QString& text, int size) {
  // Does nothing for an element the skin lacks, so callers need no check of their own.
  const TSkinButton* e = skin.FindElement(name);
  if (!e) return;
  const TSkinTextStyle styles[4] = {st::Style(size, true, 0xD0D0D0), st::Style(size, true, 0xFFFFFF),
                                    st::Style(size, true, 0xFFFFFF), st::Style(size, true, 0x606060)};
  skin.SetTextStyle(name, text, 0, styles, false, !e->enabled, false);
}

// Turns the skin's rectangle into a QRect from its left, top, width and height; a missing element
// gives an empty QRect.
QRect ElementRect(TSkin& skin, const std::string& name) {
  const TSkinButton* e = skin.FindElement(name);
  if (!e) return {};
  return QRect(e->elementRect.left, e->elementRect.top, e->elementRect.Width(), e->elementRect.Height());
}

// These helpers accept a null skin: Selected then reads false, and Select and Enable do nothing.
// The setters run only when the state changes.
bool Selected(TSkin* skin, const std::string& name) { return skin && skin->IsElementSelected(name); }

void Select(TSkin* skin, const std::string& name, bool on) {
  if (!skin) return;
  if (TSkinButton* e = skin->FindElement(name); e && e->selected != on) skin->SetElementSelected(name, on);
}

void Enable(TSkin* skin, const std::string& name, bool on) {
  if (!skin) return;
  if (TSkinButton* e = skin->FindElement(name); e && e->enabled != on) skin->SetElementEnabled(name, on);
}

std::u16string KeyWordName(const KeyboardLayout& layout, uint16_t word) {
  // A consumer word carries bits 13..12 = 01; its key code has bit 15 set.
  uint16_t code = static_cast<uint16_t>(word & 0x0FFF);
  // For example, word 0x1045 has bits 13..12 equal to 01, so code becomes kConsumerKeyBit | 0x045,
  // while word 0x0045 keeps plain 0x045.
  if ((word & 0x3000) == 0x1000) code = static_cast<uint16_t>(kConsumerKeyBit | code);
  return KeyCodeName(layout, code).name;
}

}  // namespace

// ------------------------------------------------------------------ describing entries

int RoleOfEntry(const AssignmentEntry& entry) {
  // The role comes from the low four bits of the block's kind. Any other kind gives -1, which
  // DescribeEntry answers with an empty text; kRoleMacroSelect is never returned here.
  switch (BlockKind(EntryBlock(entry)) & 0x0F) {
    case kKindShortcut: return kRoleShortcut;
    case kKindMouseFire: return kRoleFireButton;
    case kKindKeyFire: return kRoleKeyFire;
    case kKindMacro: return kRoleMacroManager;
    default: return -1;
  }
}

std::u16string DescribeEntry(int role, const AssignmentEntry& entry, const TextSource& texts,
                             const KeyboardLayout& layout) {
  const AssignmentBlock block = EntryBlock(entry);
  const size_t count = BlockEventCount(block);
  switch (role) {
    case kRoleMacroManager:
    case kRoleMacroSelect: {
      // The name's last code unit is forced to 0, so a full field still ends.
      std::u16string name = EntryName(entry);
      if (name.size() > kRecordNameUnits) name.resize(kRecordNameUnits);
      return name;
    }
    case kRoleFireButton: {
      // An empty block reads as word 0, which is choice 0. Bit 2 is tested before bit 4; for
      // example, a first word of 0x2006 gives choice 1.
      const uint16_t first = count > 0 ? BlockEventWord(block, 0) : 0;
      int choice = (first & 2) ? 1 : (first & 4) ? 2 : 0;
      return texts.GetText(kFireButtonText[choice]);
    }
    case kRoleKeyFire:
      // The key fire's key is the first event word; an empty block names no key.
      return count > 0 ? KeyWordName(layout, BlockEventWord(block, 0)) : std::u16string();
    case kRoleShortcut: {
      // The parts are joined with '+' and empty parts are skipped; for example, Ctrl and Shift
      // with a key named X give "Ctrl+Shift+X".
      std::u16string text;
      auto add = [&text](std::u16string_view part) {
        if (part.empty()) return;
        if (!text.empty()) text += u"+";
        text += part;
      };
      // The modifier flags count only while the none byte is zero. The key name comes from the
      // fifth event word, so a block with fewer than five events gives the modifiers alone.
      if (!entry[kRecordShortcutNoneOffset]) {
        static constexpr const char16_t* kModifierNames[4] = {u"Ctrl", u"Shift", u"Alt", u"Win"};
        for (size_t i = 0; i < 4; ++i)
          if (entry[kRecordShortcutFlagsOffset + i]) add(kModifierNames[i]);
      }
      if (count >= 5) add(KeyWordName(layout, BlockEventWord(block, 4)));
      return text;
    }
    default:
      return {};
  }
}

std::u16string SetupMacroDescriber::Describe(const AssignmentEntry& entry) const {
  // The role is taken from the entry's own block kind, so entries are never described with the
  // select role.
  return DescribeEntry(RoleOfEntry(entry), entry, texts_, layout_);
}

// The skin file for each role; an unknown role gives an empty name.
std::string SkinFileOfRole(int role) {
  switch (role) {
    case kRoleShortcut: return me::kShortcutFile;
    case kRoleFireButton: return me::kFireButtonFile;
    case kRoleKeyFire: return me::kFireKeyboardFile;
    case kRoleMacroManager: return me::kMacroManagerFile;
    case kRoleMacroSelect: return me::kSelectMacroFile;
    default: return {};
  }
}

// ------------------------------------------------------------------ keyboard capture relay

// The desktop's capture, with the window told after each key so that it can show what changed.
class TFormSetup::CaptureRelay : public KeyboardCapture {
 public:
  explicit CaptureRelay(TFormSetup& owner) : owner_(owner) {}
  // Wraps the caller's sink so that the window redraws after the recorder has seen each key.
  // Without a desktop capture, Begin returns false and nothing is captured.
  bool Begin(uint64_t window, std::function<void(const CapturedKey&)> sink) override {
    if (!owner_.env_.capture) return false;
    return owner_.env_.capture->Begin(window, [this, sink = std::move(sink)](const CapturedKey& key) {
      sink(key);
      owner_.AfterKey();
    });
  }
  void End() override {
    if (owner_.env_.capture) owner_.env_.capture->End();
  }
  bool Capturing() const override { return owner_.env_.capture && owner_.env_.capture->Capturing(); }

 private:
  TFormSetup& owner_;
};

// ------------------------------------------------------------------ the window

TFormSetup::TFormSetup(const MacroEditorEnv& env)
    : QDialog(env.owner, Qt::Dialog | Qt::FramelessWindowHint),
      env_(env),
      layout_(env.layout ? *env.layout : tableLayout_),
      events_(layout_),
      recorder_(*env.library, events_, layout_),
      relay_(std::make_unique<CaptureRelay>(*this)),
      seam_(recorder_, relay_.get()) {
  // Closing this window never counts towards quitting the application. events_, recorder_ and
  // seam_ are built from layout_, events_ and relay_, so those members must be declared before the
  // ones that take them.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("Merovane"));
  recorder_.OnRecordingChanged = [this](bool recording) { RecordingChanged(recording); };
  events_.OnChanged = [this] { OnEventsChanged(); };
  // The private working record starts from the editor's defaults. The insert page's option bytes
  // start from a fresh macro's host part; this copy is made only here and is kept from one opening
  // to the next.
  SetDefaultEditorState(std::span<uint8_t, kMacroRecordSize>(ownWorking_));
  MacroRecord fresh = NewMacroRecord();
  std::copy_n(fresh.begin(), kAssignmentHostPartSize, insertState_.begin());
}

TFormSetup::~TFormSetup() {
  // The keyboard capture stops first; then the insert page's skin is freed, before the main skin.
  seam_.Stop();
  insertSkin_.reset();
  skin_.reset();
}

// Without a text source, every caption is empty.
QString TFormSetup::Text(int index) const { return env_.texts ? Q(env_.texts->GetText(index)) : QString(); }

// Picks the record being edited: the library's working record for the two macro roles, otherwise
// ownWorking_. Between openings role_ is -1, so both accessors then give ownWorking_.
MacroRecord& TFormSetup::W() {
  return role_ == kRoleMacroManager || role_ == kRoleMacroSelect ? env_.library->Working() : ownWorking_;
}
const MacroRecord& TFormSetup::Working() const {
  return role_ == kRoleMacroManager || role_ == kRoleMacroSelect ? env_.library->Working() : ownWorking_;
}

bool TFormSetup::NameEditOpen() const { return nameEdit_ && nameEdit_->isVisible(); }

// Blocks in exec until the window closes, and returns kSetupConfirmed or kSetupCancelled. It
// refuses while already open, without a skin context or library, and for a role outside
// kRoleShortcut..kRoleMacroSelect. The per-opening state is reset first; the insert page's option
// bytes are not.
int TFormSetup::OpenMacroEditor(const std::string& skinFile, int role, AssignmentEntry& entry) {
  if (open_ || !env_.skins || !env_.library || role < kRoleShortcut || role > kRoleMacroSelect) return kSetupCancelled;
  MacroLibrary& library = *env_.library;
  role_ = role;
  fireButton_ = 0;
  insertMode_ = 1;
  insertDelayMs_ = kInsertDefaultDelayMs;
  nameEditRow_ = nameEditPrevious_ = -1;
  recorder_.CaptureName.clear();
  recorder_.CaptureWord = 0;
  recorder_.EditorActive = true;
  events_.Clear();

  // For the macro roles, the library is reloaded from its file, and the select role is refused
  // when the library is empty. The entry's macro is selected by name, keeping the entry's option
  // bytes. An empty or unknown name leaves nothing selected and starts a fresh working record.
  if (role == kRoleMacroManager || role == kRoleMacroSelect) {
    library.LoadMacroLibrary(true);
    if (role == kRoleMacroSelect && library.Count() == 0) {
      role_ = -1;
      return kSetupCancelled;
    }
    library.Working() = entry;
    const int index = library.FindMacroByName(RecordName(entry));
    if (index >= 0 && !RecordName(entry).empty()) {
      SelectMacro(index);
    } else {
      library.Select(-1);
      library.Working() = NewMacroRecord();
    }
  } else {
    ownWorking_ = entry;
  }

  // The picture widget is the skin's surface. If the skin fails to load, the picture is freed and
  // role_ is reset, so W() falls back to ownWorking_.
  picture_ = new SkinWidget(this);
  skin_ = TSkin::CreateSkin(*env_.skins, env_.skinFolder, SlashPath(skinFile), picture_,
                            [this](TSkin& s, TSkinButton* e) { OnSkinClick(s, e); }, 0, 0);
  if (!skin_) {
    delete picture_;
    picture_ = nullptr;
    role_ = -1;
    return kSetupCancelled;
  }
  skin_->SetMovable(true);
  skin_->SetSkinFont(env_.skins->fontName, env_.skins->charset, false);
  // The window takes exactly the size of the skin's canvas.
  setFixedSize(skin_->Canvas().size());
  picture_->installEventFilter(this);
  BuildFace();
  ShowWorking();
  skin_->Present(true);

  // The window is placed over the owner's frame, or else over the primary screen's available area,
  // or else over 1024x768 when there is no screen. Right and bottom get +1 because QRect's right()
  // and bottom() are inclusive.
  QRect over;
  if (env_.owner) over = env_.owner->window()->frameGeometry();
  if (over.isEmpty()) {
    QScreen* s = QGuiApplication::primaryScreen();
    over = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  }
  skin_->PlaceWindow(over.left(), over.top(), over.right() + 1, over.bottom() + 1, true, 0xFFFFFF);

  setWindowModality(Qt::ApplicationModal);
  // The depth is raised for exactly as long as exec runs, and lowered right after it returns.
  ++env_.skins->modalDialogDepth;
  open_ = true;
  closing_ = false;
  shownNotified_ = false;
  // Keys typed anywhere in the window reach the recorder first while it wants them.
  qApp->installEventFilter(this);
  // The capture is told which native window is the editor only when a desktop capture exists.
  if (env_.capture) seam_.SetEditorWindow(static_cast<uint64_t>(winId()));
  if (captureField_) captureField_->setFocus();
  UpdateCapture();
  // exec runs a nested event loop. Clicks, keys, menus and file dialogs all run inside it until
  // done() is called.
  const int shown = exec();
  qApp->removeEventFilter(this);
  --env_.skins->modalDialogDepth;

  // Closing stops a recording and lets the keyboard go, however the window was closed.
  if (recorder_.InsertPending()) recorder_.CancelInsert();
  if (recorder_.Recording()) recorder_.StopRecording();
  recorder_.CaptureFieldShown = recorder_.CaptureFieldFocused = false;
  seam_.Stop();
  open_ = false;

  // Any result from exec other than kSetupConfirmed counts as cancelled.
  const int result = shown == kSetupConfirmed ? kSetupConfirmed : kSetupCancelled;
  if (result == kSetupConfirmed) {
    // The whole working record is copied into the caller's entry; Compose has already written the
    // face's fields into it.
    entry = W();
  } else if (role == kRoleMacroManager || role == kRoleMacroSelect) {
    // Nothing of what was done in the window stays: the library is as its file holds it.
    library.LoadMacroLibrary(true);
    library.Select(-1);
  }
  // The face is torn down after each opening, and role_ goes back to -1.
  ReleaseFace();
  role_ = -1;
  return result;
}

void TFormSetup::ReleaseFace() {
  // Frees every widget that BuildFace made and nulls its pointer; the insert page goes first,
  // through CloseInsertPage.
  CloseInsertPage();
  // The event list lies on the face's picture and draws from its skin: it goes first.
  delete eventView_;
  eventView_ = nullptr;
  skin_.reset();
  delete picture_;
  picture_ = nullptr;
  // The name edit is a child of the list's viewport, so it is deleted before the list; deleting a
  // null pointer does nothing.
  for (QWidget* w : std::initializer_list<QWidget*>{captureField_, speedEdit_, timesEdit_, fixedDelayEdit_,
                                                    nameEdit_, macroList_})
    delete w;
  captureField_ = speedEdit_ = timesEdit_ = fixedDelayEdit_ = nullptr;
  nameEdit_ = nullptr;
  macroList_ = nullptr;
}

// Lays a frameless edit over the named element, 3 pixels in from the left and right, filled with
// the canvas colour at the element's centre (black when the centre lies outside the canvas). For
// example, an element spanning 10..70 gets an edit from 13 with width 54. Digit edits get their
// range from minimum to maximum. Returns null when the skin lacks the element.
CenterEdit* TFormSetup::PlaceEdit(TSkin& skin, QWidget* parent, const std::string& element, bool digitsOnly,
                                  int maxLength, int minimum, int maximum) {
  TSkinButton* e = skin.FindElement(element);
  if (!e) return nullptr;
  auto* edit = new CenterEdit(parent);
  edit->setFrame(false);
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  edit->SetDigitsOnly(digitsOnly);
  if (digitsOnly) edit->SetRange(minimum, maximum);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  QFont f(env_.skins->fontName);
  f.setPointSize(10);
  f.setBold(true);
  edit->setFont(f);
  const QImage& canvas = skin.Canvas();
  const QPoint mid((e->elementRect.left + e->elementRect.right) / 2, (e->elementRect.top + e->elementRect.bottom) / 2);
  const QColor back = canvas.valid(mid) ? canvas.pixelColor(mid) : QColor(Qt::black);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, back);
  pal.setColor(QPalette::Window, back);
  pal.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
  edit->setPalette(pal);
  edit->setAutoFillBackground(true);
  edit->PlaceOn(QRect(e->elementRect.left + 3, e->elementRect.top, e->elementRect.Width() - 6, e->elementRect.Height()));
  edit->show();
  edit->raise();
  return edit;
}

// Styles the common title and buttons, then builds the controls of the role. Afterwards, the
// capture field is made read-only and filtered, and each number edit stores into the working
// record as it is edited.
void TFormSetup::BuildFace() {
  TSkin& s = *skin_;
  const QString font = env_.skins->fontName;
  st::Title(s, me::kCaptionTitle, Text(kTitleOfRole[role_]));
  // Ok reads one text for the manager and another for every other role.
  st::Button(s, me::kOk, Text(role_ == kRoleMacroManager ? 83 : 80));
  st::Button(s, me::kCancel, Text(82));
  auto label = [&](const char* name, const QString& text, int size, bool bold, uint32_t rgb = 0xC0C0C0,
                   bool wrap = false) { st::Label(s, name, text, size, bold, rgb, wrap, -1, font); };
  auto choice = [&](const char* name, const QString& text, int size) {
    const TSkinButton* e = s.FindElement(name);
    if (!e) return;
    // Check boxes and radio buttons: text to the right of the box, lit when chosen.
    const TSkinTextStyle styles[4] = {st::Style(size, false, 0xA0A0A0), st::Style(size, false, 0xE0E0E0),
                                      st::Style(size, true, 0xFFFFFF), st::Style(size, false, 0x505050)};
    SkinRect area = e->textArea;
    // The text starts 24 pixels in, past the box, when the area is wider than 28, but never past
    // the area's right edge. For example, an area 10..100 becomes 34..100.
    if (area.Width() > 28) area.left = std::min(area.right, area.left + 24);
    s.SetTextStyle(name, text, -1, styles, false, !e->enabled, false, &area);
  };
  auto pictureOf = [&](const char* element, const char* file) {
    // A picture is set for an element only when its file exists in the skin folder.
    if (fs::exists(env_.skinFolder / file)) s.SetElementImages(element, env_.skinFolder, file, file, file, file, false);
  };

  switch (role_) {
    case kRoleShortcut: {
      label(me::kCaptionSingleKey, Text(177), 10, true);
      // Group -1: each of the five latches toggles on its own, including the none latch.
      s.MakeLatch({me::kNone, me::kCtrl, me::kShift, me::kAlt, me::kWin}, -1);
      choice(me::kNone, Text(181), 10);
      choice(me::kCtrl, QStringLiteral("Ctrl"), 10);
      choice(me::kShift, QStringLiteral("Shift"), 10);
      choice(me::kAlt, QStringLiteral("Alt"), 10);
      choice(me::kWin, QStringLiteral("Win"), 10);
      // The shortcut's key shows in a field that is made read-only below; keys reach the recorder
      // while this field has the focus.
      captureField_ = PlaceEdit(s, this, me::kSingleKey, false, 0, 0, 0);
      break;
    }
    case kRoleFireButton:
    case kRoleKeyFire: {
      label(me::kButtonCaption, Text(171), 10, true);
      label(me::kSpeedCaption, Text(172), 10, true);
      label(me::kTimesCaption, Text(173), 10, true);
      label(me::kSpeedHintCaption, Text(174), 8, false, 0x909090, true);
      label(me::kTimesHintCaption, Text(175), 8, false, 0x909090, true);
      // The mouse fire role shows a menu button on this element, and the key fire role a capture
      // field instead.
      if (role_ == kRoleFireButton) MenuButton(s, me::kBtn, Text(kFireButtonText[0]), 10);
      else captureField_ = PlaceEdit(s, this, me::kBtn, false, 0, 0, 0);
      // Speed runs from 1 to 255 and times from 0 to 255 here; the manager's times edit runs from
      // 1.
      speedEdit_ = PlaceEdit(s, this, me::kSpeed, true, 3, 1, 255);
      timesEdit_ = PlaceEdit(s, this, me::kTimes, true, 3, 0, 255);
      break;
    }
    case kRoleMacroManager: {
      // Only a place for the insert pages: it neither takes the mouse nor is drawn over the
      // playback options it lies under.
      s.MakePictureArea(me::kInsertPagePos, "");
      label(me::kCaptionMacroSelect, Text(185), 9, true);
      label(me::kCaptionMacroName, Text(158), 9, true);
      label(me::kCaptionInsertOption, Text(184), 9, true);
      label(me::kCaptionDelayTime, Text(186), 8, true);
      label(me::kCaptionEditDelay, QStringLiteral("ms"), 8, false);
      label(me::kCaptionRecordMode, Text(187), 8, true);
      label(me::kCaptionMacroData, Text(159), 9, true);
      label(me::kEventListNo, Text(188), 8, true, 0xA0A0A0);
      label(me::kEventListDevice, Text(189), 8, true, 0xA0A0A0);
      label(me::kEventListAction, Text(190), 8, true, 0xA0A0A0);
      label(me::kEventListKey, Text(191), 8, true, 0xA0A0A0);
      MenuButton(s, me::kMacroSelectManager, QString(), 10);
      st::Button(s, me::kRecordStart, Text(kTextRecordStart), 10);
      st::Button(s, me::kRecordStop, Text(kTextRecordStop), 10);
      s.MakeLatch(me::kDelayOnOff, -1, false);
      // Groups 1, 2 and 3 are exclusive sets; the lone delay on/off latch (group -1) toggles by
      // itself.
      s.MakeLatch({me::kDelayOn, me::kDelayOff, me::kDelayOnFixed}, 1);
      s.MakeLatch({me::kRecordBefore, me::kRecordAfter}, 2);
      s.MakeLatch({me::kLoopTimes, me::kLoopUntilPress, me::kLoopUntilRelease}, 3);
      choice(me::kDelayOnOff, Text(160), 8);
      choice(me::kDelayOn, Text(160), 8);
      choice(me::kDelayOff, Text(161), 8);
      choice(me::kDelayOnFixed, Text(162), 8);
      choice(me::kRecordBefore, Text(142), 8);
      choice(me::kRecordAfter, Text(143), 8);
      choice(me::kLoopTimes, Text(163), 8);
      choice(me::kLoopUntilPress, Text(164), 7);
      choice(me::kLoopUntilRelease, Text(165), 7);
      pictureOf(me::kEditTimes, me::kRepeatEditPicture);
      pictureOf(me::kEditFixedDelay, me::kDelayEditPicture);
      timesEdit_ = PlaceEdit(s, this, me::kEditTimes, true, 3, 1, 255);
      fixedDelayEdit_ = PlaceEdit(s, this, me::kEditFixedDelay, true, 4, 1, kFixedDelayMax);
      // The list of library macros on the skin's list face.
      const QRect listRect = ElementRect(s, me::kMacroList);
      macroList_ = new QListWidget(this);
      macroList_->setFrameShape(QFrame::NoFrame);
      // The list is inset 2 pixels from the skin's list face on every side.
      macroList_->setGeometry(listRect.adjusted(2, 2, -2, -2));
      macroList_->setSelectionMode(QAbstractItemView::SingleSelection);
      macroList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
      macroList_->setUniformItemSizes(true);
      macroList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // With no auto-fill and a transparent base and window colour, the skin's face shows under
      // the rows.
      macroList_->viewport()->setAutoFillBackground(false);
      QPalette pal = macroList_->palette();
      pal.setColor(QPalette::Base, Qt::transparent);
      pal.setColor(QPalette::Window, Qt::transparent);
      macroList_->setPalette(pal);
      auto* delegate = new MacroNameDelegate(macroList_);
      const QRect itemRect = ElementRect(s, me::kMacroListItemHeight);
      // The row height follows the skin's item-height element when it has one, and is 22
      // otherwise.
      if (itemRect.height() > 0) delegate->rowHeight = itemRect.height();
      macroList_->setItemDelegate(delegate);
      QFont f(font);
      f.setPointSize(10);
      macroList_->setFont(f);
      SkinListBoxScrollBars(macroList_);
      // Choosing a row selects that macro, and an open name edit is committed first. FillMacroList
      // and SelectMacro set the row with signals blocked, and the test against Selected skips an
      // echo.
      connect(macroList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!open_ || !macroList_ || row == env_.library->Selected()) return;
        if (NameEditOpen()) CommitNameEdit();
        SelectMacro(row);
      });
      // A double-click remembers the row to come back to if a new name is cancelled, then opens
      // the name edit on that row.
      connect(macroList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        nameEditPrevious_ = macroList_->row(item);
        OpenNameEdit(macroList_->row(item));
      });
      // Presses on the viewport reach eventFilter, which settles an open name edit.
      macroList_->viewport()->installEventFilter(this);
      macroList_->show();
      // The name edit lives on the viewport, so visualItemRect's coordinates fit it directly. It
      // stays hidden until OpenNameEdit shows it.
      nameEdit_ = new QLineEdit(macroList_->viewport());
      nameEdit_->setFrame(false);
      nameEdit_->setMaxLength(static_cast<int>(kRecordNameUnits));
      nameEdit_->setFont(f);
      nameEdit_->setContextMenuPolicy(Qt::NoContextMenu);
      nameEdit_->setAutoFillBackground(true);
      nameEdit_->hide();
      nameEdit_->installEventFilter(this);
      connect(nameEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { NameEditTyped(t); });
      FillMacroList();
      // The selected macro's events, drawn on the skin's list.
      if (env_.language) {
        eventView_ = new EventListView(events_, *env_.language, this);
        if (eventView_->Attach(s, picture_, env_.skinFolder)) {
          eventView_->OnRecord = [this](int position) { StartRecording(position); };
          eventView_->OnActionsChanged = [this] { RefreshLibraryState(); };
          // A confirmation counts only for answer 1; without a message box, every confirmation is
          // declined.
          eventView_->AskConfirm = [this](const QString& message) {
            return env_.messageBox &&
                   env_.messageBox(skin_names::message_box::kQuestionFile, message, QString(), QString()) == 1;
          };
          eventView_->show();
          eventView_->raise();
        } else {
          delete eventView_;
          eventView_ = nullptr;
        }
      }
      break;
    }
    case kRoleMacroSelect: {
      label(me::kCaptionMacroSelect, Text(193), 10, true);
      label(me::kCaptionRepeatTimes, Text(163), 10, false);
      label(me::kCaptionRepeatAlways, Text(164), 10, false);
      label(me::kCaptionRepeatBreak, Text(165), 10, false);
      MenuButton(s, me::kMacroSelect, QString(), 10);
      s.MakeLatch({me::kRepeatTimes, me::kRepeatAlways, me::kRepeatBreak}, 3);
      pictureOf(me::kEditTimes, me::kRepeatEditPicture);
      timesEdit_ = PlaceEdit(s, this, me::kEditTimes, true, 3, 0, 255);
      break;
    }
    default:
      break;
  }

  // Keys reach the capture field only through the recorder, so the field is read-only and its key
  // and focus events are filtered.
  if (captureField_) {
    captureField_->setReadOnly(true);
    captureField_->installEventFilter(this);
  }
  if (speedEdit_) connect(speedEdit_, &CenterEdit::valueEdited, this, [this](int) { StoreEditValues(); });
  if (timesEdit_) connect(timesEdit_, &CenterEdit::valueEdited, this, [this](int) { StoreEditValues(); });
  if (fixedDelayEdit_) connect(fixedDelayEdit_, &CenterEdit::valueEdited, this, [this](int) { StoreEditValues(); });
  for (CenterEdit* e : {speedEdit_, timesEdit_, fixedDelayEdit_})
    if (e) e->installEventFilter(this);
}

// ------------------------------------------------------------------ fields

void TFormSetup::ShowWorking() {
  // Reads the working record into the face for the current role, then presents it. The shortcut's
  // key is the fifth event word. For the fire roles, the button or key is the first word, the
  // speed is the second word's low byte clamped to 1..255, and the times come from the block's
  // repeat byte. The macro roles fill the event list from the block.
  if (!skin_) return;
  MacroRecord& w = W();
  const AssignmentBlock block = RecordBlock(w);
  const size_t count = BlockEventCount(block);
  switch (role_) {
    case kRoleShortcut: {
      const uint16_t key = count >= 5 ? BlockEventWord(block, 4) : 0;
      recorder_.CaptureWord = key;
      recorder_.CaptureName = key ? KeyWordName(layout_, key) : std::u16string();
      ShowCapturedKey();
      ShowShortcutFlags();
      break;
    }
    case kRoleFireButton:
    case kRoleKeyFire: {
      const uint16_t first = count > 0 ? BlockEventWord(block, 0) : 0;
      if (role_ == kRoleFireButton) {
        fireButton_ = (first & 2) ? 1 : (first & 4) ? 2 : 0;
        skin_->SetElementText(me::kBtn, Text(kFireButtonText[fireButton_]));
      } else {
        recorder_.CaptureWord = first;
        recorder_.CaptureName = first ? KeyWordName(layout_, first) : std::u16string();
        ShowCapturedKey();
      }
      const int speed = count > 1 ? (BlockEventWord(block, 1) & 0xFF) : 0;
      if (speedEdit_) speedEdit_->SetValue(std::clamp(speed, 1, 255));
      if (timesEdit_) timesEdit_->SetValue(count > 0 ? block[kBlockRepeatOffset] : 0);
      break;
    }
    case kRoleMacroManager:
    case kRoleMacroSelect: {
      if (events_.Fill(block)) w[kRecordOptionsOffset] |= kOptionRecordDelays;
      const uint8_t options = w[kRecordOptionsOffset];
      const RepeatMode mode = RecordRepeatMode(w);
      if (role_ == kRoleMacroManager) {
        Select(skin_.get(), me::kDelayOnOff, options & kOptionRecordDelays);
        // The two low option bits select the delay latches: kOptionRecordDelays means On and 0
        // means Off, while the fixed latch follows its own bit. Clicks write 1, 0 or 3 into these
        // two bits.
        Select(skin_.get(), me::kDelayOn, (options & 3) == kOptionRecordDelays);
        Select(skin_.get(), me::kDelayOff, (options & 3) == 0);
        Select(skin_.get(), me::kDelayOnFixed, options & kOptionFixedDelay);
        Select(skin_.get(), me::kRecordAfter, options & kOptionInsertAfter);
        Select(skin_.get(), me::kRecordBefore, !(options & kOptionInsertAfter));
        Select(skin_.get(), me::kLoopTimes, mode == RepeatMode::kTimes);
        Select(skin_.get(), me::kLoopUntilPress, mode == RepeatMode::kUntilPressedAgain);
        Select(skin_.get(), me::kLoopUntilRelease, mode == RepeatMode::kWhileHeld);
        // A stored fixed delay outside 1..1000 is shown clamped; the record keeps its own value
        // until an edit stores one.
        if (fixedDelayEdit_)
          fixedDelayEdit_->SetValue(std::clamp<int>(GetI32(w.data() + kRecordFixedDelayOffset), 1, kFixedDelayMax));
      } else {
        Select(skin_.get(), me::kRepeatTimes, mode == RepeatMode::kTimes);
        Select(skin_.get(), me::kRepeatAlways, mode == RepeatMode::kUntilPressedAgain);
        Select(skin_.get(), me::kRepeatBreak, mode == RepeatMode::kWhileHeld);
      }
      if (timesEdit_) {
        // The manager shows at least 1 time and the select role at least 0, matching the edits'
        // ranges.
        const int minimum = role_ == kRoleMacroManager ? 1 : 0;
        timesEdit_->SetValue(std::max<int>(w[kRecordRepeatCountOffset], minimum));
      }
      const QString name = Q(RecordName(w));
      skin_->SetElementText(me::kMacroSelect, name);
      skin_->SetElementText(me::kMacroSelectManager, name);
      RefreshEventView();
      RefreshLibraryState();
      break;
    }
    default:
      break;
  }
  skin_->Present(false);
}

// While the none byte is set, the four modifiers show unselected and disabled, whatever their own
// bytes hold.
void TFormSetup::ShowShortcutFlags() {
  MacroRecord& w = W();
  const bool none = w[kRecordShortcutNoneOffset] != 0;
  Select(skin_.get(), me::kNone, none);
  const char* names[4] = {me::kCtrl, me::kShift, me::kAlt, me::kWin};
  for (size_t i = 0; i < 4; ++i) {
    Select(skin_.get(), names[i], !none && w[kRecordShortcutFlagsOffset + i] != 0);
    Enable(skin_.get(), names[i], !none);
  }
}

void TFormSetup::ShowCapturedKey() {
  if (captureField_) captureField_->setText(Q(recorder_.CaptureName));
}

void TFormSetup::StoreEditValues() {
  MacroRecord& w = W();
  if ((role_ == kRoleMacroManager || role_ == kRoleMacroSelect) && timesEdit_ && !timesEdit_->text().isEmpty())
    w[kRecordRepeatCountOffset] = static_cast<uint8_t>(std::clamp(timesEdit_->Value(), 0, 255));
  if (role_ == kRoleMacroManager && fixedDelayEdit_ && !fixedDelayEdit_->text().isEmpty())
    PutI32(w.data() + kRecordFixedDelayOffset, static_cast<uint32_t>(std::clamp(fixedDelayEdit_->Value(), 1, kFixedDelayMax)));
}

// An edit left empty takes its minimum once the user is done with it.
void TFormSetup::NormaliseEdits() {
  // Runs when a number edit loses the focus, on Enter in a number edit, on Ok, and before every
  // recording starts.
  auto fix = [](CenterEdit* e, int minimum) {
    if (e && e->text().isEmpty()) e->SetValue(minimum);
  };
  fix(speedEdit_, 1);
  fix(timesEdit_, role_ == kRoleMacroManager ? 1 : 0);
  fix(fixedDelayEdit_, 1);
  fix(insertDelayEdit_, 1);
  StoreEditValues();
}

// Writes the face's state into the working record; a false result makes Ok close the window as
// cancelled. The shortcut reads its flags from the latches as they are now selected. The fire
// roles pass the edits' texts as they stand. The macro roles commit the event list with the times
// text, and the manager then confirms.
bool TFormSetup::Compose() {
  MacroRecord& w = W();
  switch (role_) {
    case kRoleShortcut: {
      ShortcutChoice c;
      c.none = Selected(skin_.get(), me::kNone);
      c.ctrl = Selected(skin_.get(), me::kCtrl);
      c.shift = Selected(skin_.get(), me::kShift);
      c.alt = Selected(skin_.get(), me::kAlt);
      c.win = Selected(skin_.get(), me::kWin);
      c.keyWord = recorder_.CaptureWord;
      return ComposeShortcut(w, c);
    }
    case kRoleFireButton:
      // Composing a mouse fire is never refused.
      ComposeMouseFire(w, fireButton_, U(speedEdit_ ? speedEdit_->text() : QString()),
                       U(timesEdit_ ? timesEdit_->text() : QString()));
      return true;
    case kRoleKeyFire:
      return ComposeKeyFire(w, recorder_.CaptureWord, U(speedEdit_ ? speedEdit_->text() : QString()),
                            U(timesEdit_ ? timesEdit_->text() : QString()));
    case kRoleMacroManager:
    case kRoleMacroSelect: {
      MacroLibrary& library = *env_.library;
      const std::vector<uint16_t> words = events_.Words();
      if (!library.CommitEvents(words, U(timesEdit_ ? timesEdit_->text() : QString()))) return false;
      if (role_ == kRoleMacroManager) library.ConfirmMacroManager();
      return true;
    }
    default:
      return false;
  }
}

// ------------------------------------------------------------------ clicks

void TFormSetup::ApplyLatchClick(TSkin& skin, const std::string& element) {
  // A latch in group -1 flips. A latch in a group is only ever turned on here and never turns
  // itself off.
  TSkinButton* e = skin.FindElement(element);
  if (!e || e->kind != kSkinLatch || !e->enabled || !e->visible) return;
  if (e->group < 0) skin.SetElementSelected(element, !e->selected);
  else if (!e->selected) skin.SetElementSelected(element, true);
}

// A click made from code, handled as the skin would handle one from the mouse. Only enabled,
// visible and armed elements respond, and the latch state is set before the click is reported, so
// the handler reads the new selection.
void TFormSetup::Click(const std::string& element) {
  if (!skin_) return;
  // The buttons' states follow the event list's selection as it stands now.
  if (role_ == kRoleMacroManager) RefreshLibraryState();
  TSkinButton* e = skin_->FindElement(element);
  if (!e || !e->enabled || !e->visible || !e->Armed()) return;
  // A latch in a group that is already chosen reports no click.
  if (e->kind == kSkinLatch && e->group >= 0 && e->selected) return;
  ApplyLatchClick(*skin_, element);
  skin_->ClickElement(element);
}

// The same as Click, for the insert page's skin.
void TFormSetup::ClickInsertPage(const std::string& element) {
  if (!insertSkin_) return;
  TSkinButton* e = insertSkin_->FindElement(element);
  if (!e || !e->enabled || !e->visible || !e->Armed()) return;
  if (e->kind == kSkinLatch && e->group >= 0 && e->selected) return;
  ApplyLatchClick(*insertSkin_, element);
  insertSkin_->ClickElement(element);
}

void TFormSetup::Finish(int result) {
  // A close is carried out only while the window is open.
  if (open_) done(result);
}

// Escape and other rejections end as cancelled, through Finish.
void TFormSetup::reject() { Finish(kSetupCancelled); }

// closing_ keeps a second done from reaching QDialog during the same closing; OpenMacroEditor
// clears it at the next opening.
void TFormSetup::done(int result) {
  if (closing_) return;
  closing_ = true;
  QDialog::done(result);
}

// The menu opens one pixel right of and below the element's bottom-left corner, in global
// coordinates, or at (0,0) without a picture. When set, RunPopup takes over. Otherwise exec blocks
// until a choice is made, and the chosen action's data is passed on.
void TFormSetup::PopupBelow(QMenu* menu, TSkin& skin, SkinWidget* picture, const std::string& element,
                            std::function<void(int)> chosen) {
  const QRect r = ElementRect(skin, element);
  const QPoint at = picture ? picture->mapToGlobal(QPoint(r.left() + 1, r.bottom() + 1)) : QPoint();
  if (RunPopup) {
    RunPopup(menu, at, std::move(chosen));
    return;
  }
  if (QAction* a = menu->exec(at); a && chosen) chosen(a->data().toInt());
}

void TFormSetup::OnSkinClick(TSkin& skin, TSkinButton* element) {
  // Handles only the main skin's clicks; the insert page has OnInsertClick. Ok first settles every
  // open edit, insert and recording, so that Compose sees them, and closes as cancelled when
  // Compose refuses. Cancel and Exit close without composing.
  if (!element || &skin != skin_.get()) return;
  const std::string name = element->name;
  MacroRecord& w = W();
  if (name == me::kOk) {
    if (NameEditOpen()) CommitNameEdit();
    // A delay being typed counts, as a click anywhere else in the window would make it.
    if (eventView_ && eventView_->DelayEditOpen()) eventView_->CommitDelayEdit();
    NormaliseEdits();
    if (recorder_.InsertPending()) InsertPageOk();
    if (recorder_.Recording()) StopRecording();
    done(Compose() ? kSetupConfirmed : kSetupCancelled);
    return;
  }
  if (name == me::kCancel || name == me::kExit) {
    done(kSetupCancelled);
    return;
  }
  switch (role_) {
    case kRoleShortcut: {
      if (name == me::kNone) {
        // The none byte follows its latch, and the modifiers are then redrawn as enabled or
        // disabled.
        w[kRecordShortcutNoneOffset] = Selected(skin_.get(), me::kNone) ? 1 : 0;
        ShowShortcutFlags();
      } else {
        const char* names[4] = {me::kCtrl, me::kShift, me::kAlt, me::kWin};
        for (size_t i = 0; i < 4; ++i)
          if (name == names[i]) w[kRecordShortcutFlagsOffset + i] = Selected(skin_.get(), name) ? 1 : 0;
      }
      // The focus goes back to the capture field, so the next key is captured.
      if (captureField_) captureField_->setFocus();
      break;
    }
    case kRoleFireButton:
      if (name == me::kBtn) {
        SkinMenu menu(this);
        for (int i = 0; i < 3; ++i) {
          QAction* a = menu.addAction(Text(kFireButtonText[i]));
          a->setData(i);
          a->setCheckable(true);
          a->setChecked(i == fireButton_);
        }
        // Menu items are at least the button's width less 19 pixels, and 19 pixels high.
        menu.SetMinimumItemSize(ElementRect(skin, name).width() - 19, 19);
        PopupBelow(&menu, skin, picture_, name, [this](int tag) {
          if (tag < 0 || tag > 2) return;
          fireButton_ = tag;
          // The block follows the choice at once, so that describing the entry names it.
          MacroRecord& rec = W();
          AssignmentBlock b = RecordBlock(rec);
          // The block is rewritten only when it holds at least three events. Word 0 gets 0x2000
          // and word 2 gets 0x6000, each with the button's mask; for example, choice 1 writes
          // 0x2002 and 0x6002.
          if (BlockEventCount(b) >= 3) {
            SetBlockEventWord(b, 0, static_cast<uint16_t>(0x2000 | kFireMasks[tag]));
            SetBlockEventWord(b, 2, static_cast<uint16_t>(0x6000 | kFireMasks[tag]));
            SetRecordBlock(rec, b);
          }
          if (skin_) skin_->SetElementText(me::kBtn, Text(kFireButtonText[tag]));
        });
      }
      break;
    case kRoleKeyFire:
      if (name == me::kBtn && captureField_) captureField_->setFocus();
      break;
    case kRoleMacroSelect:
      if (name == me::kMacroSelect) {
        ChooseFromMenu(name);
      } else if (name == me::kRepeatTimes || name == me::kRepeatAlways || name == me::kRepeatBreak) {
        SetRecordRepeatMode(w, name == me::kRepeatTimes    ? RepeatMode::kTimes
                               : name == me::kRepeatAlways ? RepeatMode::kUntilPressedAgain
                                                           : RepeatMode::kWhileHeld);
      }
      break;
    case kRoleMacroManager: {
      if (name == me::kNew || name == me::kImportMacro) {
        if (name == me::kNew) NewMacro();
        else ImportMacroFile();
      } else if (name == me::kDelete) {
        DeleteMacro();
      } else if (name == me::kCopy) {
        CopyMacro();
      } else if (name == me::kExportMacro) {
        ExportMacroFile();
      } else if (name == me::kRecordStart || name == me::kStartRecord) {
        // The same button both starts and stops a recording.
        if (recorder_.Recording()) StopRecording();
        else StartRecording(-1);
      } else if (name == me::kRecordStop) {
        StopRecording();
      } else if (name == me::kDelayOnOff) {
        if (Selected(skin_.get(), me::kDelayOnOff)) w[kRecordOptionsOffset] |= kOptionRecordDelays;
        else w[kRecordOptionsOffset] &= static_cast<uint8_t>(~kOptionRecordDelays);
        ShowWorking();
      } else if (name == me::kDelayOn || name == me::kDelayOff || name == me::kDelayOnFixed) {
        // The three delay latches write 1, 0 or 3 into the two low option bits and keep the rest.
        // For example, options 0x0D with Off become 0x0C.
        const uint8_t bits = name == me::kDelayOn ? 1 : name == me::kDelayOff ? 0 : 3;
        w[kRecordOptionsOffset] = static_cast<uint8_t>((w[kRecordOptionsOffset] & ~3) | bits);
        ShowWorking();
      } else if (name == me::kRecordAfter || name == me::kRecordBefore) {
        if (Selected(skin_.get(), me::kRecordAfter)) w[kRecordOptionsOffset] |= kOptionInsertAfter;
        else w[kRecordOptionsOffset] &= static_cast<uint8_t>(~kOptionInsertAfter);
      } else if (name == me::kLoopTimes || name == me::kLoopUntilPress || name == me::kLoopUntilRelease) {
        SetRecordRepeatMode(w, name == me::kLoopTimes        ? RepeatMode::kTimes
                               : name == me::kLoopUntilPress ? RepeatMode::kUntilPressedAgain
                                                             : RepeatMode::kWhileHeld);
      } else if (name == me::kMacroSelectManager) {
        // The menu takes the place of the name edit, so a name being typed is dropped, not kept.
        if (NameEditOpen()) CancelNameEdit();
        ChooseFromMenu(name);
      } else if (name == me::kItemInsert) {
        ToggleInsertPage();
      } else {
        // Any other element goes to the event list's controls.
        HandleEventElement(name);
      }
      break;
    }
    default:
      break;
  }
  // skin_ can be null by the time the handler returns, so Present is guarded.
  if (skin_) skin_->Present(false);
}

// ------------------------------------------------------------------ library

void TFormSetup::FillMacroList() {
  // Rebuilds the list from the library's names with signals blocked, so setting the current row
  // does not select a macro a second time.
  if (!macroList_) return;
  const MacroLibrary& library = *env_.library;
  QSignalBlocker block(macroList_);
  macroList_->clear();
  for (const std::u16string& name : library.ListNames()) macroList_->addItem(Q(name));
  macroList_->setCurrentRow(library.Selected());
  if (library.Selected() >= 0) macroList_->scrollToItem(macroList_->item(library.Selected()));
}

void TFormSetup::SelectMacro(int index) {
  MacroLibrary& library = *env_.library;
  // The options belong to the assignment being edited, not to the macro.
  MacroRecord& w = library.Working();
  // The bytes from kRecordRepeatCountOffset up to kAssignmentHostPartSize belong to the
  // assignment. They survive a change of macro, but an index out of range replaces them with a
  // fresh record's.
  std::array<uint8_t, kAssignmentHostPartSize - kRecordRepeatCountOffset> state{};
  std::copy(w.begin() + kRecordRepeatCountOffset, w.begin() + kAssignmentHostPartSize, state.begin());
  if (index < 0 || index >= library.Count()) {
    library.Select(-1);
    w = NewMacroRecord();
  } else {
    library.Select(index);
    std::copy(state.begin(), state.end(), w.begin() + kRecordRepeatCountOffset);
  }
  // The list follows the selection without sending its signal back into SelectMacro.
  if (macroList_ && macroList_->currentRow() != library.Selected()) {
    QSignalBlocker block(macroList_);
    macroList_->setCurrentRow(library.Selected());
  }
  if (skin_) ShowWorking();
}

void TFormSetup::RefreshLibraryState() {
  // Sets which library, option, event list and insert page controls are enabled, from the
  // library's selection, the recorder's state and whether the insert page is open. For the select
  // role, only the repeat options and the times edit follow the selection.
  if (!skin_) return;
  const MacroLibrary& library = *env_.library;
  const bool selected = library.Selected() >= 0;
  const bool recording = recorder_.Recording();
  const bool pending = recorder_.InsertPending();
  const bool insertOpen = InsertPageOpen();
  TSkin* s = skin_.get();
  if (role_ == kRoleMacroSelect) {
    for (const char* n : {me::kRepeatTimes, me::kRepeatAlways, me::kRepeatBreak}) Enable(s, n, selected);
    if (timesEdit_) timesEdit_->setEnabled(selected);
    return;
  }
  if (role_ != kRoleMacroManager) return;
  const bool idle = !recording && !pending && !insertOpen;
  // New and Import need a free place, or an unnamed macro that can be reused, which is the same
  // rule NewMacro and ImportMacroFile follow.
  const bool roomOrUnnamed = !library.Full() || library.FindMacroByName(u"") >= 0;
  Enable(s, me::kNew, idle && roomOrUnnamed);
  Enable(s, me::kImportMacro, idle && roomOrUnnamed);
  Enable(s, me::kDelete, idle && selected);
  Enable(s, me::kCopy, idle && selected && !library.Full());
  // Export needs a selected macro that has a name and at least one event.
  Enable(s, me::kExportMacro, idle && selected && !RecordName(library.Working()).empty() && events_.Size() > 0);
  Enable(s, me::kMacroSelectManager, idle);
  const bool options = selected && !pending && !insertOpen && !recording;
  for (const char* n : {me::kDelayOnOff, me::kDelayOn, me::kDelayOff, me::kDelayOnFixed, me::kRecordBefore,
                        me::kRecordAfter, me::kLoopTimes, me::kLoopUntilPress, me::kLoopUntilRelease})
    Enable(s, n, options);
  if (timesEdit_) timesEdit_->setEnabled(options);
  if (fixedDelayEdit_) fixedDelayEdit_->setEnabled(options);
  if (macroList_) macroList_->setEnabled(idle);
  Enable(s, me::kRecordStart, !recording && !insertOpen);
  Enable(s, me::kRecordStop, recording && !insertOpen);
  // Ok stays disabled while a recording runs.
  Enable(s, me::kOk, !recording);
  const EventListActions a = events_.Actions(selected, recording, true);
  Enable(s, me::kInsertDelay, !insertOpen && a.insertDelayBefore);
  Enable(s, me::kItemDelete, !insertOpen && a.remove);
  Enable(s, me::kItemDeleteAll, !insertOpen && a.removeAll);
  Enable(s, me::kItemUp, !insertOpen && a.moveUp);
  Enable(s, me::kItemDown, !insertOpen && a.moveDown);
  // The insert button also closes the page, so it stays enabled while the page is open.
  Enable(s, me::kItemInsert, !recording && (insertOpen || a.insertPage));
  if (insertSkin_) {
    const bool insertRecording = recording && pending;
    // On the insert page, the record button stops an insert recording, or starts one while the
    // list has room; its caption follows the recorder.
    Enable(insertSkin_.get(), me::kStartRecord, insertRecording || (!recording && events_.Size() < kMaxEventRows));
    insertSkin_->SetElementText(me::kStartRecord, Text(recorder_.RecordButtonText()));
    // The page's Ok needs no running recording on the delay face; on the record face, the
    // recorder's own rule decides.
    Enable(insertSkin_.get(), me::kOk, InsertDelayFace() ? !recording : recorder_.InsertOkEnabled());
    Enable(insertSkin_.get(), me::kInsertModeSelect, !recording);
    for (const char* n : {me::kDelayOnOff, me::kDelayOn, me::kDelayOff, me::kDelayOnFixed})
      Enable(insertSkin_.get(), n, !recording);
    if (insertDelayEdit_) insertDelayEdit_->setEnabled(!recording);
    insertSkin_->Present(false);
  }
  s->Present(false);
}

// Each item's data is its library index. '&' is doubled so that Qt shows it instead of making a
// shortcut of it. A tag outside the library's range is ignored.
void TFormSetup::ChooseFromMenu(const std::string& element) {
  MacroLibrary& library = *env_.library;
  SkinMenu menu(this);
  const std::vector<std::u16string>& names = library.ListNames();
  for (size_t i = 0; i < names.size(); ++i) {
    QString caption = Q(names[i]);
    caption.replace(QStringLiteral("&"), QStringLiteral("&&"));
    QAction* a = menu.addAction(caption);
    a->setData(static_cast<int>(i));
    a->setCheckable(true);
    a->setChecked(static_cast<int>(i) == library.Selected());
  }
  menu.SetMinimumItemSize(ElementRect(*skin_, element).width() - 19, 19);
  PopupBelow(&menu, *skin_, picture_, element, [this](int tag) {
    if (tag >= 0 && tag < env_.library->Count()) SelectMacro(tag);
  });
}

// A name typed in an open name edit is used for the new macro when no macro has it; otherwise the
// new macro starts unnamed. An unnamed macro in the library is reused before a new entry is made,
// and the name edit then opens on the result.
void TFormSetup::NewMacro() {
  MacroLibrary& library = *env_.library;
  const std::u16string typed = NameEditOpen() ? CutMacroName(U(nameEdit_->text())) : std::u16string();
  HideNameEdit();
  nameEditPrevious_ = library.Selected();
  const bool freeName = !typed.empty() && library.FindMacroByName(typed) < 0;
  const std::u16string name = freeName ? typed : std::u16string();
  int index = library.FindMacroByName(u"");
  if (index >= 0) {
    // An unnamed macro is reused: it starts afresh under the new name.
    library.Select(index);
    library.Working() = NewMacroRecord();
    SetRecordName(library.Working(), name);
    library.StoreMacro(index);
  } else {
    index = library.NewMacroEntry(name);
    // Without room nothing is added, although the name edit is already hidden.
    if (index < 0) return;
  }
  library.Select(index);
  FillMacroList();
  ShowWorking();
  OpenNameEdit(index);
}

void TFormSetup::DeleteMacro() {
  // Asks first, and deletes only on answer 1. The assignment's option bytes carry over to the
  // macro selected after the removal, in the same way as in SelectMacro.
  MacroLibrary& library = *env_.library;
  const int index = library.Selected();
  if (index < 0) return;
  if (!env_.messageBox || env_.messageBox(skin_names::message_box::kQuestionFile, Text(141), QString(), QString()) != 1)
    return;
  HideNameEdit();
  MacroRecord& w = library.Working();
  std::array<uint8_t, kAssignmentHostPartSize - kRecordRepeatCountOffset> state{};
  std::copy(w.begin() + kRecordRepeatCountOffset, w.begin() + kAssignmentHostPartSize, state.begin());
  library.RemoveMacro(index);
  FillMacroList();
  const int next = library.Selected();
  library.Working() = NewMacroRecord();
  std::copy(state.begin(), state.end(), library.Working().begin() + kRecordRepeatCountOffset);
  SelectMacro(next);
}

void TFormSetup::CopyMacro() {
  // The copy takes the first free name from Copy-00000 to Copy-00099, together with the whole
  // working record, and is stored as a new entry. If all hundred names are taken, nothing happens.
  MacroLibrary& library = *env_.library;
  if (library.Selected() < 0 || library.Full()) return;
  HideNameEdit();
  nameEditPrevious_ = library.Selected();
  std::u16string name;
  for (int n = 0; n <= 99 && name.empty(); ++n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Copy-%05d", n);
    // The ASCII bytes widen one to one into UTF-16 code units.
    std::u16string candidate(buf, buf + std::strlen(buf));
    if (library.FindMacroByName(candidate) < 0) name = candidate;
  }
  if (name.empty()) return;
  const MacroRecord copy = library.Working();
  const int index = library.NewMacroEntry(u"");
  if (index < 0) return;
  library.Working() = copy;
  SetRecordName(library.Working(), name);
  library.StoreMacro(index);
  library.Select(index);
  FillMacroList();
  ShowWorking();
  OpenNameEdit(index);
}

void TFormSetup::ExportMacroFile() {
  // The path comes from the AskMacroFile hook when it is set. Otherwise a save dialog opens in the
  // config folder with the macro file filter, and kMacroFileExtension + 1 drops the extension's
  // first character to form the default suffix.
  MacroLibrary& library = *env_.library;
  if (!CanExportMacro(library, events_.Size())) return;
  const QString start = QString::fromStdString(env_.configDir.string());
  QString path;
  if (AskMacroFile) {
    path = AskMacroFile(true, start, Q(ExportFileNameProposal(library)));
  } else {
    QFileDialog dialog(this, Text(54), start, QStringLiteral("%1 (*%2)").arg(kMacroFileCaption, kMacroFileExtension));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromLatin1(kMacroFileExtension + 1));
    dialog.selectFile(Q(ExportFileNameProposal(library)));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().front();
  }
  // The click that closed the file dialog must not reach the skin.
  while ((QGuiApplication::mouseButtons() & Qt::LeftButton) && env_.skins) env_.skins->runtime.ProcessMessages();
  // A cancelled dialog gives an empty path, and nothing is exported.
  if (path.isEmpty()) return;
  ExportMacro(library, events_.Size(), fs::path(path.toStdU16String()));
}

void TFormSetup::ImportMacroFile() {
  MacroLibrary& library = *env_.library;
  if (library.Full() && library.FindMacroByName(u"") < 0) return;
  HideNameEdit();
  const QString start = QString::fromStdString(env_.configDir.string());
  QString path;
  if (AskMacroFile) {
    path = AskMacroFile(false, start, QString());
  } else {
    path = QFileDialog::getOpenFileName(this, Text(54), start,
                                        QStringLiteral("%1 (*%2)").arg(kMacroFileCaption, kMacroFileExtension));
  }
  while ((QGuiApplication::mouseButtons() & Qt::LeftButton) && env_.skins) env_.skins->runtime.ProcessMessages();
  if (path.isEmpty()) return;
  // A failed import gives a negative index and leaves the list as it was.
  const int index = ImportMacro(library, fs::path(path.toStdU16String()));
  if (index < 0) return;
  FillMacroList();
  ShowWorking();
}

void TFormSetup::OpenNameEdit(int row) {
  // Not available during a recording or a pending insert. The row is selected first if needed and
  // scrolled into view. The edit is then laid over the row, white with black text, holding the
  // current name fully selected, and the colour check runs at once for that name.
  if (!nameEdit_ || !macroList_ || row < 0 || row >= macroList_->count()) return;
  if (recorder_.Recording() || recorder_.InsertPending()) return;
  if (row != env_.library->Selected()) SelectMacro(row);
  nameEditRow_ = row;
  macroList_->scrollToItem(macroList_->item(row));
  const QRect r = macroList_->visualItemRect(macroList_->item(row));
  nameEdit_->setGeometry(r);
  QPalette pal = nameEdit_->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  nameEdit_->setPalette(pal);
  nameEdit_->setText(Q(env_.library->ListNames()[static_cast<size_t>(row)]));
  nameEdit_->show();
  nameEdit_->raise();
  nameEdit_->setFocus();
  nameEdit_->selectAll();
  NameEditTyped(nameEdit_->text());
}

void TFormSetup::NameEditTyped(const QString& text) {
  if (!nameEdit_) return;
  const MacroLibrary& library = *env_.library;
  // The text is cut the way a stored name would be before it is looked up.
  const int owner = library.FindMacroByName(CutMacroName(U(text)));
  // The name of another macro shows fuchsia: Enter would select that macro.
  const bool taken = !text.isEmpty() && owner >= 0 && owner != nameEditRow_;
  QPalette pal = nameEdit_->palette();
  pal.setColor(QPalette::Text, taken ? QColor(0xFF, 0x00, 0xFF) : QColor(Qt::black));
  nameEdit_->setPalette(pal);
}

void TFormSetup::HideNameEdit() {
  // The focus returns to the list, so the next keys go there.
  if (nameEdit_) nameEdit_->hide();
  nameEditRow_ = -1;
  if (macroList_) macroList_->setFocus();
}

void TFormSetup::CommitNameEdit() {
  // Settles the name of the selected macro. An empty name is handed to the library as unnamed, a
  // name owned by another macro selects that macro instead, and a free name is stored; the macro's
  // own name changes nothing.
  if (!NameEditOpen()) return;
  MacroLibrary& library = *env_.library;
  std::u16string name = CutMacroName(U(nameEdit_->text()));
  // Half a character cut off at the length limit would show broken everywhere the name goes.
  if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
  const int row = library.Selected();
  HideNameEdit();
  if (row < 0) return;
  if (name.empty()) {
    library.NameUnnamedMacro(false);
  } else {
    const int owner = library.FindMacroByName(name);
    if (owner >= 0 && owner != row) {
      // The name belongs to another macro: that one is chosen, and an unnamed one goes.
      int target = owner;
      if (library.ListNames()[static_cast<size_t>(row)].empty()) {
        library.RemoveMacro(row);
        // Removing a row before the owner moves the owner down one; for example, removing unnamed
        // row 2 turns owner 5 into 4.
        if (target > row) --target;
      }
      FillMacroList();
      SelectMacro(target);
      RefreshLibraryState();
      return;
    }
    if (owner < 0) {
      SetRecordName(library.Working(), name);
      library.StoreMacro(row);
    }
  }
  FillMacroList();
  ShowWorking();
}

void TFormSetup::CancelNameEdit() {
  // A named macro keeps its name unchanged; only a macro with no name is removed.
  if (!NameEditOpen()) return;
  MacroLibrary& library = *env_.library;
  const int row = library.Selected();
  HideNameEdit();
  if (row >= 0 && library.ListNames()[static_cast<size_t>(row)].empty()) {
    // A macro that never got a name goes again; the one chosen before comes back.
    const int previous = nameEditPrevious_;
    library.RemoveMacro(row);
    FillMacroList();
    // The remembered row comes back when it is still within the library after the removal,
    // otherwise whatever the library selected.
    SelectMacro(previous >= 0 && previous < library.Count() ? previous : library.Selected());
  }
}

void TFormSetup::RefreshLibraryView() {
  // Runs when the library reports a change made elsewhere. Any insert or recording stops, and the
  // library reloads from its file. The working record is kept, and its macro is selected again by
  // name, keeping the assignment's options; a name the file no longer holds leaves nothing
  // selected.
  if (!open_ || (role_ != kRoleMacroManager && role_ != kRoleMacroSelect)) return;
  MacroLibrary& library = *env_.library;
  if (recorder_.InsertPending()) recorder_.CancelInsert();
  if (recorder_.Recording()) recorder_.StopRecording();
  HideNameEdit();
  const std::u16string name = RecordName(library.Working());
  const MacroRecord state = library.Working();
  library.LoadMacroLibrary(true);
  library.Working() = state;
  const int index = name.empty() ? -1 : library.FindMacroByName(name);
  FillMacroList();
  if (index >= 0) {
    SelectMacro(index);
  } else {
    library.Select(-1);
    ShowWorking();
  }
}

// ------------------------------------------------------------------ events and recording

void TFormSetup::OnEventsChanged() {
  // The block is rebuilt from the list's words and the times text as it stands, then the view and
  // the buttons are redrawn.
  if (role_ != kRoleMacroManager && role_ != kRoleMacroSelect) return;
  // Every change rebuilds the block and stores it into the selected macro (in memory).
  env_.library->CommitEvents(events_.Words(), U(timesEdit_ ? timesEdit_->text() : QString()));
  RefreshEventView();
  RefreshLibraryState();
}

void TFormSetup::RefreshEventView() {
  // The view's state mirrors the selection and the recording before it reloads.
  if (!eventView_) return;
  eventView_->SetState(env_.library->Selected() >= 0, recorder_.Recording(), true);
  eventView_->Reload();
}

void TFormSetup::HandleEventElement(const std::string& element) {
  // The event view gets the element first. Whatever it leaves is done on the list model here, each
  // step only when its action is allowed, and Delete All only after answer 1.
  if (eventView_) {
    eventView_->SetState(env_.library->Selected() >= 0, recorder_.Recording(), true);
    if (eventView_->HandleElement(element)) return;
  }
  const EventListActions a = events_.Actions(env_.library->Selected() >= 0, recorder_.Recording(), true);
  if (element == me::kInsertDelay) {
    if (a.insertDelayBefore) events_.InsertDelay(false);
  } else if (element == me::kItemDelete) {
    if (a.remove) events_.DeleteSelected();
  } else if (element == me::kItemDeleteAll) {
    if (a.removeAll && env_.messageBox &&
        env_.messageBox(skin_names::message_box::kQuestionFile, Text(180), QString(), QString()) == 1)
      events_.DeleteAll();
  } else if (element == me::kItemUp) {
    if (a.moveUp) events_.MoveUp();
  } else if (element == me::kItemDown) {
    if (a.moveDown) events_.MoveDown();
  }
}

void TFormSetup::StartRecording(int position) {
  // Needs a selected macro, and otherwise shows a notice. The name and number edits are settled
  // first. The Record button passes -1 as the position.
  if (env_.library->Selected() < 0) {
    if (env_.messageBox) env_.messageBox(skin_names::message_box::kNoticeFile, Text(kTextSelectMacroFirst), QString(), QString());
    return;
  }
  if (NameEditOpen()) CommitNameEdit();
  NormaliseEdits();
  // The keys go to the recorder, not to an edit that happens to have the focus.
  setFocus();
  recorder_.StartRecording(position);
  FillMacroList();
}

void TFormSetup::StopRecording() { recorder_.StopRecording(); }

void TFormSetup::RecordingChanged(bool recording) {
  (void)recording;
  // The list is refilled when a recording ends; then the view, the buttons and the capture follow.
  if (!recording) FillMacroList();
  RefreshEventView();
  RefreshLibraryState();
  UpdateCapture();
}

void TFormSetup::AfterKey() {
  // Runs after every key the recorder took, whether from the relay, DeliverKey or FeedWindowKey.
  // Nothing is drawn once the window is closed.
  if (!open_) return;
  ShowCapturedKey();
  RefreshEventView();
  if (InsertPageOpen()) RefreshLibraryState();
  UpdateCapture();
}

// The window's focus child, also while another window (a menu) is in front for a moment.
bool TFormSetup::CaptureFocused() const {
  return captureField_ && (captureField_->hasFocus() || focusWidget() == captureField_);
}

void TFormSetup::UpdateCapture() {
  // Tells the recorder whether a capture field exists and has the focus, then lets the seam decide
  // whether the desktop capture runs.
  recorder_.CaptureFieldShown = open_ && captureField_ != nullptr;
  recorder_.CaptureFieldFocused = recorder_.CaptureFieldShown && CaptureFocused();
  seam_.Update();
}

void TFormSetup::DeliverKey(const CapturedKey& key) {
  if (!open_ || key.scanCode >= 256) return;
  // Keys the seam does not want are dropped before the recorder sees them.
  if (!seam_.Wanted()) return;
  recorder_.OnKeyEvent(key.virtualKey, key.scanCode, key.timeMs, key.flags);
  AfterKey();
}

// Turns a Qt key event into a CapturedKey for the recorder and returns true when the event is used
// up. Nothing is taken unless a recording runs or the capture field has the focus.
bool TFormSetup::FeedWindowKey(QKeyEvent* key) {
  recorder_.EditorActive = true;
  recorder_.CaptureFieldShown = captureField_ != nullptr;
  recorder_.CaptureFieldFocused = captureField_ && CaptureFocused();
  if (!recorder_.Recording() && !recorder_.CaptureFieldFocused) return false;
  // While the desktop's capture holds the keyboard it delivers the keys; anything that still
  // reaches the window is not passed on.
  if (seam_.Capturing()) return true;
  // Held keys report presses only.
  if (key->isAutoRepeat() && key->type() == QEvent::KeyRelease) return true;
  const quint32 native = key->nativeScanCode();
  // Codes below the offset, and keys with no scan code, are swallowed rather than passed to the
  // window.
  if (native < kX11KeycodeOffset) return true;
  const auto scan = ScanCodeFromLinuxKey(static_cast<uint16_t>(native - kX11KeycodeOffset));
  if (!scan) return true;
  CapturedKey k;
  k.scanCode = scan->scanCode;
  // The virtual key stays at its default. The recorder gets the scan code, the event's time cut to
  // 32 bits, and the extended, injected and key-up flags.
  k.timeMs = static_cast<uint32_t>(key->timestamp());
  k.flags = (scan->extended ? kKeyFlagExtended : 0) | (scan->injected ? kKeyFlagInjected : 0) |
            (key->type() == QEvent::KeyRelease ? kKeyFlagUp : 0);
  recorder_.OnKeyEvent(k.virtualKey, k.scanCode, k.timeMs, k.flags);
  AfterKey();
  return true;
}

// ------------------------------------------------------------------ insert page

void TFormSetup::ToggleInsertPage() {
  // The insert button closes an open page the same way Cancel does.
  if (InsertPageOpen()) {
    InsertPageCancel();
    return;
  }
  const EventListActions a = events_.Actions(env_.library->Selected() >= 0, recorder_.Recording(), true);
  if (!a.insertPage) return;
  OpenInsertPage();
}

void TFormSetup::OpenInsertPage() {
  if (!skin_ || role_ != kRoleMacroManager) return;
  // A name being typed is committed before the page covers the options.
  if (NameEditOpen()) CommitNameEdit();
  BuildInsertFace();
  if (skin_) skin_->SetElementText(me::kCaptionInsertOption, Text(183));
  RefreshLibraryState();
}

void TFormSetup::BuildInsertFace() {
  // Rebuilds the insert page from scratch at the manager's insert position, with one skin for the
  // delay face and another for the record face. Deleting the old picture also frees the delay edit
  // that lives on it.
  insertSkin_.reset();
  delete insertPicture_;
  insertPicture_ = nullptr;
  insertDelayEdit_ = nullptr;  // a child of the picture
  const QRect at = ElementRect(*skin_, me::kInsertPagePos);
  insertPicture_ = new SkinWidget(this);
  const std::string file = InsertDelayFace() ? me::kInsertDelayFile : me::kInsertRecordFile;
  insertSkin_ = TSkin::CreateSkin(*env_.skins, env_.skinFolder, file, insertPicture_,
                                  [this](TSkin& s, TSkinButton* e) { OnInsertClick(s, e); }, at.left(), at.top());
  if (!insertSkin_) {
    delete insertPicture_;
    insertPicture_ = nullptr;
    return;
  }
  TSkin& s = *insertSkin_;
  s.SetMovable(false);
  s.SetSkinFont(env_.skins->fontName, env_.skins->charset, false);
  insertPicture_->setGeometry(at.left(), at.top(), s.Canvas().width(), s.Canvas().height());
  st::Label(s, me::kCaptionInsertOption, Text(183), 9, true, 0xC0C0C0, false, -1, env_.skins->fontName);
  st::Label(s, me::kCaptionDelayTime, Text(186), 8, true, 0xC0C0C0, false, -1, env_.skins->fontName);
  st::Label(s, me::kCaptionEditDelay, QStringLiteral("ms"), 8, false, 0xC0C0C0);
  MenuButton(s, me::kInsertModeSelect, Text(kInsertModeText[insertMode_]), 9);
  st::Button(s, me::kStartRecord, Text(recorder_.RecordButtonText()), 10);
  st::Button(s, me::kOk, Text(83), 10);
  st::Button(s, me::kCancel, Text(82), 10);
  s.MakeLatch(me::kDelayOnOff, -1, false);
  s.MakeLatch({me::kDelayOn, me::kDelayOff, me::kDelayOnFixed}, 1);
  const TSkinTextStyle styles[4] = {st::Style(8, false, 0xA0A0A0), st::Style(8, false, 0xE0E0E0),
                                    st::Style(8, true, 0xFFFFFF), st::Style(8, false, 0x505050)};
  const std::pair<const char*, int> captions[4] = {
      {me::kDelayOnOff, 160}, {me::kDelayOn, 160}, {me::kDelayOff, 161}, {me::kDelayOnFixed, 162}};
  for (const auto& [name, text] : captions) {
    const TSkinButton* e = s.FindElement(name);
    if (!e) continue;
    SkinRect area = e->textArea;
    // The same text offset rule as in BuildFace: 24 pixels in when the area is wider than 28.
    if (area.Width() > 28) area.left = std::min(area.right, area.left + 24);
    s.SetTextStyle(name, Text(text), -1, styles, false, !e->enabled, false, &area);
  }
  if (fs::exists(env_.skinFolder / me::kDelayEditPicture))
    s.SetElementImages(me::kEditFixedDelay, env_.skinFolder, me::kDelayEditPicture, me::kDelayEditPicture,
                       me::kDelayEditPicture, me::kDelayEditPicture, false);
  insertDelayEdit_ = PlaceEdit(s, insertPicture_, me::kEditFixedDelay, true, 4, 1, kFixedDelayMax);
  if (insertDelayEdit_) {
    insertDelayEdit_->installEventFilter(this);
    // On the delay face, the edit sets the delay to insert. On the record face it sets the page's
    // fixed delay, and, while an insert is pending, the working record's fixed delay as well.
    connect(insertDelayEdit_, &CenterEdit::valueEdited, this, [this](int value) {
      if (InsertDelayFace()) {
        insertDelayMs_ = value;
      } else {
        PutI32(insertState_.data() + kRecordFixedDelayOffset, static_cast<uint32_t>(value));
        if (recorder_.InsertPending()) PutI32(W().data() + kRecordFixedDelayOffset, static_cast<uint32_t>(value));
      }
    });
  }
  ShowInsertOptions();
  insertPicture_->show();
  insertPicture_->raise();
  s.Present(true);
}

void TFormSetup::ShowInsertOptions() {
  // The page's latches read insertState_, not the working record. The edit shows the insert delay
  // or the page's stored fixed delay, clamped to 1..1000.
  if (!insertSkin_) return;
  TSkin* s = insertSkin_.get();
  const uint8_t options = insertState_[kRecordOptionsOffset];
  Select(s, me::kDelayOnOff, options & kOptionRecordDelays);
  Select(s, me::kDelayOn, (options & 3) == kOptionRecordDelays);
  Select(s, me::kDelayOff, (options & 3) == 0);
  Select(s, me::kDelayOnFixed, options & kOptionFixedDelay);
  if (insertDelayEdit_) {
    const int value = InsertDelayFace() ? insertDelayMs_ : GetI32(insertState_.data() + kRecordFixedDelayOffset);
    insertDelayEdit_->SetValue(std::clamp(value, 1, kFixedDelayMax));
  }
  s->Present(false);
}

void TFormSetup::CloseInsertPage() {
  insertSkin_.reset();
  delete insertPicture_;
  insertPicture_ = nullptr;
  insertDelayEdit_ = nullptr;
  // The manager's caption goes back to its own text when the page closes.
  if (skin_ && role_ == kRoleMacroManager) skin_->SetElementText(me::kCaptionInsertOption, Text(184));
  RefreshLibraryState();
}

void TFormSetup::ChooseInsertMode() {
  // Mode 0 records at the caret and mode 1 after it; modes 2 and 3 use the delay face. A choice
  // made during a recording is ignored.
  SkinMenu menu(this);
  for (int i = 0; i < 4; ++i) {
    QAction* a = menu.addAction(Text(kInsertModeText[i]));
    a->setData(i);
    a->setCheckable(true);
    a->setChecked(i == insertMode_);
  }
  menu.SetMinimumItemSize(ElementRect(*insertSkin_, me::kInsertModeSelect).width() - 19, 19);
  PopupBelow(&menu, *insertSkin_, insertPicture_, me::kInsertModeSelect, [this](int tag) {
    if (tag < 0 || tag > 3 || recorder_.Recording()) return;
    // Moving between modes 0–1 and modes 2–3 switches the face; a choice within the same pair only
    // relabels the button.
    const bool faceChanges = (tag >= 2) != InsertDelayFace();
    insertMode_ = tag;
    if (faceChanges) {
      // Deferred: the skin that called us is still running its click handler.
      QTimer::singleShot(0, this, [this] {
        if (InsertPageOpen()) {
          BuildInsertFace();
          RefreshLibraryState();
        }
      });
    } else if (insertSkin_) {
      insertSkin_->SetElementText(me::kInsertModeSelect, Text(kInsertModeText[insertMode_]));
    }
  });
}

void TFormSetup::OnInsertClick(TSkin& skin, TSkinButton* element) {
  if (!element || &skin != insertSkin_.get()) return;
  const std::string name = element->name;
  uint8_t& options = insertState_[kRecordOptionsOffset];
  if (name == me::kInsertModeSelect) {
    ChooseInsertMode();
  } else if (name == me::kStartRecord) {
    if (recorder_.Recording()) {
      recorder_.StopRecording();
    } else {
      // Recording needs a caret and room for one more row. Mode 0 records at the caret and any
      // other mode after it; for example, caret 4 with mode 1 gives position 5.
      const int caret = events_.Caret();
      if (caret < 0 || events_.Size() >= kMaxEventRows) return;
      const int position = insertMode_ == 0 ? caret : caret + 1;
      NormaliseEdits();
      setFocus();
      // A pending insert goes on with a plain recording; otherwise an insert recording starts with
      // the page's options.
      if (recorder_.InsertPending()) recorder_.StartRecording(position);
      else recorder_.StartInsertRecording(position, insertState_);
    }
  } else if (name == me::kDelayOnOff) {
    if (Selected(insertSkin_.get(), name)) options |= kOptionRecordDelays;
    else options &= static_cast<uint8_t>(~kOptionRecordDelays);
  } else if (name == me::kDelayOn || name == me::kDelayOff || name == me::kDelayOnFixed) {
    const uint8_t bits = name == me::kDelayOn ? 1 : name == me::kDelayOff ? 0 : 3;
    // The same three values as on the main face: 1, 0 or 3 in the two low bits.
    options = static_cast<uint8_t>((options & ~3) | bits);
  } else if (name == me::kOk) {
    // Ok and Cancel return at once, because the page is closing and is not redrawn.
    InsertPageOk();
    return;
  } else if (name == me::kCancel) {
    InsertPageCancel();
    return;
  }
  // The recording started from this page follows the page's own options.
  if (recorder_.InsertPending())
    W()[kRecordOptionsOffset] = static_cast<uint8_t>((W()[kRecordOptionsOffset] & ~3) | (options & 3));
  ShowInsertOptions();
  RefreshLibraryState();
}

// Both close the page; deferred when the page's own skin is running a click.
void TFormSetup::InsertPageOk() {
  // The delay face inserts a delay of the typed length (20 ms when the edit is empty, clamped to
  // 1..1000), and passes mode 3 as true. The record face confirms a pending insert.
  if (InsertDelayFace()) {
    if (recorder_.Recording()) return;
    const int ms = insertDelayEdit_ && !insertDelayEdit_->text().isEmpty() ? insertDelayEdit_->Value() : kInsertDefaultDelayMs;
    if (events_.InsertDelay(insertMode_ == 3, static_cast<uint16_t>(std::clamp(ms, 1, kFixedDelayMax))) >= 0)
      events_.CancelDelayEdit();
  } else if (recorder_.InsertPending()) {
    recorder_.ConfirmInsert();
  }
  // The page is hidden now and freed on the next turn of the loop, so its skin stays alive while
  // its click handler is still running.
  QTimer::singleShot(0, this, [this] { CloseInsertPage(); });
  if (insertPicture_) insertPicture_->hide();
  RefreshEventView();
}

void TFormSetup::InsertPageCancel() {
  // Cancel drops a pending insert, or else stops a plain recording.
  if (recorder_.InsertPending()) recorder_.CancelInsert();
  else if (recorder_.Recording()) recorder_.StopRecording();
  QTimer::singleShot(0, this, [this] { CloseInsertPage(); });
  if (insertPicture_) insertPicture_->hide();
  RefreshEventView();
  RefreshLibraryState();
}

// ------------------------------------------------------------------ events of the window

void TFormSetup::showEvent(QShowEvent* event) {
  // OnShown fires once per opening, on the next turn of the loop after the first show, and not at
  // all if the window has closed by then.
  QDialog::showEvent(event);
  if (skin_) skin_->ResetHover();
  raise();
  activateWindow();
  if (!shownNotified_ && OnShown) {
    shownNotified_ = true;
    QTimer::singleShot(0, this, [this] {
      if (open_ && OnShown) OnShown(*this);
    });
  }
}

bool TFormSetup::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    // The keyboard is read only while the window is in front.
    recorder_.EditorActive = event->type() == QEvent::WindowActivate;
    // The capture is updated only while the editor is open.
    if (open_) UpdateCapture();
  }
  return QDialog::event(event);
}

bool TFormSetup::eventFilter(QObject* watched, QEvent* event) {
  // While the editor is open, the filter also sees every event of the application; when closed,
  // everything passes straight through.
  if (!open_) return QDialog::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Only keys aimed at this window are looked at; keys for other windows pass on.
    if (!w || w->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
      // Nothing of the program's shortcuts acts on a key that is being recorded or captured.
      if (recorder_.Recording() || (captureField_ && CaptureFocused())) {
        event->accept();
        return true;
      }
      return false;
    }
    // The recorder gets each key first, and a key it swallows goes nowhere else.
    if (FeedWindowKey(key)) return true;
    // In the name edit, Enter commits and Escape cancels, and neither reaches the dialog, so
    // Escape does not reject the window.
    if (type == QEvent::KeyPress && watched == nameEdit_) {
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        CommitNameEdit();
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        CancelNameEdit();
        return true;
      }
    }
    if (type == QEvent::KeyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // The event list's delay edit takes its own Enter: that commits the delay.
      if (eventView_ && watched == eventView_->DelayEditor()) return false;
      // Enter in a number edit settles its value; it does not confirm the window.
      if (qobject_cast<CenterEdit*>(watched)) {
        NormaliseEdits();
        return true;
      }
    }
    return false;
  }
  if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
    if (watched == captureField_) UpdateCapture();
    // Leaving a number edit fills an empty one with its minimum.
    if (type == QEvent::FocusOut && qobject_cast<CenterEdit*>(watched) && watched != captureField_) NormaliseEdits();
    return false;
  }
  // Presses on the face or the list are only observed; they still continue to their widgets.
  if (type == QEvent::MouseButtonPress && (watched == picture_ || (macroList_ && watched == macroList_->viewport()))) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A click anywhere on the face settles an open delay edit, as a click elsewhere in the list does.
    if (eventView_ && eventView_->DelayEditOpen() && mouse->button() == Qt::LeftButton) eventView_->CommitDelayEdit();
    if (NameEditOpen()) {
      // A click elsewhere settles the name: left keeps it, right drops it.
      const QPoint p = mouse->position().toPoint();
      if (mouse->button() == Qt::LeftButton) {
        // A left click on New keeps the edit open, so that NewMacro takes the typed name. On the
        // macro menu button the name is cancelled, and anywhere else it is committed.
        if (watched == picture_ && skin_ && ElementRect(*skin_, me::kNew).contains(p)) return false;
        if (watched == picture_ && skin_ && ElementRect(*skin_, me::kMacroSelectManager).contains(p)) CancelNameEdit();
        else CommitNameEdit();
      } else if (mouse->button() == Qt::RightButton) {
        // A right click cancels the name, unless a recording runs or nothing is selected and the
        // edit is empty.
        const bool emptyUnselected = env_.library->Selected() < 0 && nameEdit_->text().isEmpty();
        if (!recorder_.Recording() && !emptyUnselected) CancelNameEdit();
      }
    }
    if (captureField_ && watched == picture_ && mouse->button() == Qt::LeftButton) {
      // A click on the face gives the key back to the capture field unless it hits a button.
      QTimer::singleShot(0, this, [this] {
        if (open_ && captureField_) {
          captureField_->setFocus();
          UpdateCapture();
        }
      });
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------------ wiring

TFormSetup* CreateMacroEditorWindow(MainWindow& window, Program& program, KeyboardCapture* capture) {
  // Builds the single editor that the main window reuses for every opening. The env holds pointers
  // into the window and the program, and the window becomes the editor's parent.
  MacroEditorEnv env;
  env.skins = &window.Context();
  env.skinFolder = window.SkinFolder();
  env.texts = &window.Texts();
  env.language = &window.Texts();
  env.owner = &window;
  env.library = &program.Macros();
  env.capture = capture;
  env.configDir = program.Options().configDir;
  env.messageBox = [&window](const std::string& file, const QString& message, const QString& title,
                             const QString& remark) { return window.ShowMessageBox(file, message, title, remark); };
  auto* setup = new TFormSetup(env);
  // Calling setParent with a single argument resets the window flags, so the current flags are
  // passed again to keep the editor a frameless dialog.
  setup->setParent(&window, setup->windowFlags());
  // For as long as the editor is open, the hold refuses any change that touches the macros or the
  // current profile of the shown device. After the editor closes, the hold is reset and a macros
  // change from this window is announced, whatever the result.
  window.OpenMacroEditor = [setup, &program, &window](const MenuItemDialog& dialog, MenuItem, AssignmentEntry& working) {
    // While it is open the editor holds the macro library and the button it edits (a button of the
    // shown device): other views' changes of them are refused, not undone by its OK or CANCEL.
    TClassDevice* device = program.Devices().Current();
    LiveModelTicket hold(&program.Live(),
                         program.Live().Hold([device](const ModelChange& wanted) -> std::string {
                           if (!Touches(wanted, {ModelSubject::kMacros, nullptr, -1}) &&
                               !Touches(wanted, {ModelSubject::kProfiles, device, device ? device->CurrentProfile : -1}))
                             return {};
                           return "the macro editor is open in the window: close it (OK, SAVE or CANCEL) first";
                         }),
                         true);
    const int result = setup->OpenMacroEditor(dialog.skinFile, dialog.mode, working);
    hold.Reset();
    program.Live().Changed({ModelSubject::kMacros, nullptr, -1, &window});
    return result;
  };
  // A library change reported from elsewhere reloads the editor's view; RefreshLibraryView ignores
  // it unless a macro role is open.
  program.Macros().OnLibraryChanged = [setup] { setup->RefreshLibraryView(); };
  return setup;
}

}  // namespace merovane
