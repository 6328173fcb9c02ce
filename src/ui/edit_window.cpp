/*
 * Implements TFormEdit, a skinned modal dialog that is reused for every dialog, and the profile
 * data it edits. Run creates a skin, lets a setup callback style captions and place line edits,
 * runs the modal loop and then tears it all down. EditProfiles, EditTextDialog and HostDialog each
 * call Run with their own mode, and the mode decides how clicks and key presses are handled.
 * ProfileSet is a flat byte block holding the current profile index, names and program paths.
 * GatherProfileSet fills it from a device, StoreProfileSet writes back only the changed profiles,
 * and ProgramFromFile turns a chosen file or desktop entry into a runnable absolute path.
 */
#include "ui/edit_window.h"

#include <algorithm>
#include <fstream>

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include "app/profile_switcher.h"
#include "core/bytes.h"
#include "core/wide_text.h"
#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "ui/center_edit.h"
#include "ui/dialog_styles.h"
#include "ui/skin_names/profile_manager.h"
#include "ui/skin_names/text_dialog.h"
#include "ui/skin_widget.h"

namespace merovane {

namespace pm = skin_names::profile_manager;
namespace td = skin_names::text_dialog;
namespace fs = std::filesystem;

namespace {

// Skin file names may be written with backslashes; they are turned into forward slashes before the
// skin is loaded.
std::string SlashPath(std::string file) {
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

// UTF-16 high surrogates occupy 0xD800 to 0xDBFF and must be followed by a low surrogate.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

// Calls `f` with the model's profile records, whichever model it is.
template <class F>
bool WithRecords(TClassDevice& model, F f) {
  // Only these three device classes have profile records; any other model gets false, so
  // StoreProfileSet reports failure for it.
  if (auto* m = dynamic_cast<TClassDeviceTavik*>(&model)) return f(*m);
  if (auto* k = dynamic_cast<TClassDeviceQuorl*>(&model)) return f(*k);
  if (auto* h = dynamic_cast<TClassDeviceBrisel*>(&model)) return f(*h);
  return false;
}

}  // namespace

// Control characters (below 0x20, and DEL) are dropped and do not count toward the limit. Example
// with limit 3 and "a\tbcd": 'a' is kept, the tab is skipped, 'b' and 'c' fill the text to 3, and
// 'd' stops the loop, giving "abc".
std::u16string CutEditText(std::u16string_view text, size_t limit) {
  std::u16string out;
  out.reserve(std::min(text.size(), limit));
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F) continue;
    if (out.size() == limit) break;
    out.push_back(c);
  }
  // A high half at the end has lost its partner (cut off at the limit): half a pair would show
  // as a broken character everywhere the text goes.
  if (!out.empty() && IsHighSurrogate(out.back())) out.pop_back();
  return out;
}

// ------------------------------------------------------------------ profile set

int32_t ProfileSet::Current() const { return static_cast<int32_t>(GetU32(bytes.data())); }
void ProfileSet::SetCurrent(int32_t profile) { PutU32(bytes.data(), static_cast<uint32_t>(profile)); }

// A profile outside 0 to kProfiles-1 reads as empty. Each name field is kNameBytes bytes long,
// which is kNameBytes/2 UTF-16 units, placed at kNamesOffset plus the profile's index times that
// size.
std::u16string ProfileSet::Name(int p) const {
  if (p < 0 || p >= kProfiles) return {};
  return ReadWideField(bytes.data() + kNamesOffset + kNameBytes * static_cast<size_t>(p), kNameBytes / 2);
}
// Writes to an out-of-range profile are ignored; the name is cleaned and cut to kProfileNameLimit
// before it is written into its fixed field.
void ProfileSet::SetName(int p, std::u16string_view name) {
  if (p < 0 || p >= kProfiles) return;
  WriteWideField(bytes.data() + kNamesOffset + kNameBytes * static_cast<size_t>(p), kNameBytes / 2,
                 CutEditText(name, kProfileNameLimit));
}
// Same layout as the names, in the path area at kPathsOffset.
std::u16string ProfileSet::Path(int p) const {
  if (p < 0 || p >= kProfiles) return {};
  return ReadWideField(bytes.data() + kPathsOffset + kPathBytes * static_cast<size_t>(p), kPathBytes / 2);
}
void ProfileSet::SetPath(int p, std::u16string_view path) {
  if (p < 0 || p >= kProfiles) return;
  WriteWideField(bytes.data() + kPathsOffset + kPathBytes * static_cast<size_t>(p), kPathBytes / 2,
                 CutEditText(path, kProfilePathLimit));
}

// Profiles for which the device returns no record are skipped and keep the fields of a newly
// constructed set.
ProfileSet GatherProfileSet(TClassDevice& model) {
  ProfileSet set;
  set.SetCurrent(model.CurrentProfile);
  for (int p = 0; p < ProfileSet::kProfiles; ++p) {
    std::u16string path;
    std::optional<std::u16string> name = model.GetProfileRecord(p, &path);
    if (!name) continue;
    set.SetName(p, *name);
    set.SetPath(p, path);
  }
  return set;
}

// Stops at the first failed save and returns false: profiles after it are not written, and
// UpdateProgramPaths is not called.
bool StoreProfileSet(TClassDevice& model, const ProfileSet& set) {
  return WithRecords(model, [&set](auto& m) {
    for (int p = 0; p < ProfileSet::kProfiles; ++p) {
      auto& record = m.Profile(p);
      // Unchanged profiles are skipped so that their files are not written again.
      if (record.Name() == set.Name(p) && record.ProgramPath() == set.Path(p)) continue;
      record.SetName(set.Name(p));
      record.SetProgramPath(set.Path(p));
      if (!m.SaveProfiles(p)) return false;
    }
    // Program paths are refreshed once, after every changed profile has been saved.
    m.UpdateProgramPaths();
    return true;
  });
}

// ------------------------------------------------------------------ program files

namespace {

// The program of a desktop entry's Exec line: its first word, quotes removed.
std::string DesktopEntryProgram(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    // A trailing carriage return from a file with CRLF line endings is removed before the line is
    // compared.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || line.rfind("Exec=", 0) != 0) continue;
    std::string rest = line.substr(5);
    size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    if (rest[start] == '"') {
      size_t end = rest.find('"', start + 1);
      return end == std::string::npos ? std::string() : rest.substr(start + 1, end - start - 1);
    }
    size_t end = rest.find_first_of(" \t", start);
    return rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

bool Runnable(const QFileInfo& info) { return info.exists() && info.isFile() && info.isExecutable(); }

}  // namespace

// A file that is missing or not a regular file gives nothing. For a .desktop file, an Exec program
// containing a slash is taken as a path, and any other name is searched for on PATH. Either way
// the program found must exist and be executable. The result is always an absolute path.
std::optional<std::u16string> ProgramFromFile(const fs::path& file) {
  QFileInfo info(QString::fromStdString(file.string()));
  if (!info.exists() || !info.isFile()) return std::nullopt;
  if (info.suffix().compare(QStringLiteral("desktop"), Qt::CaseInsensitive) == 0) {
    const QString program = QString::fromStdString(DesktopEntryProgram(file));
    if (program.isEmpty()) return std::nullopt;
    QString found = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty() || !Runnable(QFileInfo(found))) return std::nullopt;
    return U(QFileInfo(found).absoluteFilePath());
  }
  if (!Runnable(info)) return std::nullopt;
  return U(info.absoluteFilePath());
}

// ------------------------------------------------------------------ the window

TFormEdit::TFormEdit(const EditWindowEnv& env) : QDialog(env.owner, Qt::Dialog | Qt::FramelessWindowHint), env_(env) {
  // When this dialog closes, it is not counted as the last window closing, so the application
  // keeps running.
  setAttribute(Qt::WA_QuitOnClose, false);
}

TFormEdit::~TFormEdit() {
  // The skin goes before its picture, which the dialog deletes with its children.
  skin_.reset();
}

QLineEdit* TFormEdit::NameEdit() const { return nameEdit_; }
QLineEdit* TFormEdit::PathEdit() const { return pathEdit_; }

QString TFormEdit::Text(int index) const { return env_.texts ? Q(env_.texts->GetText(index)) : QString(); }

// Returns null when no dialog skin is loaded or the face has no such element. The font size is
// never below 8 points. The background colour is sampled from the canvas at the element's centre,
// so the field blends into the face. For example, an element from x 100 to 200 is sampled at x
// 150.
CenterEdit* TFormEdit::PlaceEdit(const std::string& element, bool digitsOnly, int maxLength) {
  TSkinButton* e = skin_ ? skin_->FindElement(element) : nullptr;
  if (!e) return nullptr;
  auto* edit = new CenterEdit(this);
  edit->setFrame(false);
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  edit->SetDigitsOnly(digitsOnly);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  const TSkinTextStyle& st = e->styles[kSkinStyleNormal];
  QFont f(env_.skins ? env_.skins->fontName : font().family());
  f.setPointSize(std::max(8, st.size));
  edit->setFont(f);
  const QImage& canvas = skin_->Canvas();
  const QPoint mid((e->elementRect.left + e->elementRect.right) / 2, (e->elementRect.top + e->elementRect.bottom) / 2);
  // If the centre point lies outside the canvas, the background falls back to black.
  QColor back = canvas.valid(mid) ? canvas.pixelColor(mid) : QColor(Qt::black);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, back);
  pal.setColor(QPalette::Window, back);
  pal.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
  edit->setPalette(pal);
  edit->setAutoFillBackground(true);
  // A little room inside the field's frame.
  QRect r(e->elementRect.left + 4, e->elementRect.top, e->elementRect.Width() - 8, e->elementRect.Height());
  edit->PlaceOn(r);
  // Names and paths read from the left; numbers stay centred.
  if (!digitsOnly) edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  edit->show();
  edit->raise();
  return edit;
}

// Returns kEditCancelled at once if a dialog is already open (its skin still exists) or there is
// no skin context. Between exec calls, modalDialogDepth is one higher, and profile switching is
// paused when that is asked for.
int TFormEdit::Run(const std::string& skinFile, Mode mode, const QRect& placement, bool centred, bool pauseSwitching,
                   const std::function<void()>& setup) {
  // One dialog at a time: the window is reused by each of them.
  if (skin_ || !env_.skins) return kEditCancelled;
  picture_ = new SkinWidget(this);
  skin_ = TSkin::CreateSkin(*env_.skins, env_.skinFolder, SlashPath(skinFile), picture_,
                            [this](TSkin& s, TSkinButton* e) { OnSkinClick(s, e); }, 0, 0);
  if (!skin_) {
    delete picture_;
    picture_ = nullptr;
    return kEditCancelled;
  }
  mode_ = mode;
  skin_->SetMovable(true);
  skin_->SetSkinFont(env_.skins->fontName, env_.skins->charset, false);
  setFixedSize(skin_->Canvas().size());
  picture_->installEventFilter(this);
  // Setup runs after the skin exists and before the first Present, so its captions and edits are
  // in the first frame shown.
  if (setup) setup();
  skin_->Present(true);

  QRect over;
  if (env_.owner) over = env_.owner->window()->frameGeometry();
  // Without an owner frame the dialog is placed over the primary screen's free area, or over a
  // 1024 by 768 area if there is no screen. QRect's right and bottom are inclusive, hence the +1
  // passed to PlaceWindow.
  if (over.isEmpty()) {
    QScreen* s = QGuiApplication::primaryScreen();
    over = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  }
  if (centred || placement.isEmpty())
    skin_->PlaceWindow(over.left(), over.top(), over.right() + 1, over.bottom() + 1, true, 0xFFFFFF);
  else
    skin_->PlaceWindow(placement.left(), placement.top(), placement.right() + 1, placement.bottom() + 1, false,
                       0xFFFFFF);

  setWindowModality(Qt::ApplicationModal);
  ++env_.skins->modalDialogDepth;
  if (pauseSwitching && env_.switcher) env_.switcher->EnterBusy();
  shownNotified_ = false;
  // These flags are reset for each dialog; without this, done and the OnShown hook would stay
  // switched off after the first dialog.
  closing_ = false;
  // Any result other than kEditConfirmed counts as cancelled.
  const int result = exec() == kEditConfirmed ? kEditConfirmed : kEditCancelled;
  if (pauseSwitching && env_.switcher) env_.switcher->LeaveBusy();
  --env_.skins->modalDialogDepth;

  // Every dialog frees its skin on the way out.
  mode_ = Mode::kNone;
  hostClick_ = nullptr;
  // The skin is freed before the picture it draws into. The edits are deleted and set to null so
  // that the next dialog's setup starts without them.
  skin_.reset();
  delete picture_;
  picture_ = nullptr;
  delete nameEdit_;
  nameEdit_ = nullptr;
  delete pathEdit_;
  pathEdit_ = nullptr;
  return result;
}

// OnShown fires at most once per Run, on the first show; hover state left over from earlier is
// cleared each time.
void TFormEdit::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (skin_) skin_->ResetHover();
  raise();
  activateWindow();
  if (!shownNotified_ && OnShown) {
    shownNotified_ = true;
    // After the modal loop has started, so that the hook may close the dialog.
    QTimer::singleShot(0, this, [this] {
      if (IsOpen() && OnShown) OnShown(*this);
    });
  }
}

// Does nothing when no dialog is open.
void TFormEdit::Finish(int result) {
  if (IsOpen()) done(result);
}

// Escape and closing the window end up here, and so go through the same guarded done.
void TFormEdit::reject() { Finish(kEditCancelled); }

void TFormEdit::done(int result) {
  // A second done within one dialog, for example an OK click followed by Finish, is ignored.
  if (closing_) return;
  closing_ = true;
  QDialog::done(result);
}

void TFormEdit::Click(const std::string& element) {
  if (skin_) skin_->ClickElement(element);
}

bool TFormEdit::eventFilter(QObject* watched, QEvent* event) {
  // With no dialog open (mode kNone) everything passes through unchanged.
  if (mode_ == Mode::kNone) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress && (watched == nameEdit_ || watched == pathEdit_)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter commits its own edit and is consumed, so it does not also trigger the dialog's default
    // button.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (watched == nameEdit_) CommitName();
      else CommitPath();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      // Escape in an edit brings its stored text back and leaves the dialog open; with nothing
      // to bring back it is the dialog's Escape, which cancels it (else the keyboard alone
      // could never leave a dialog whose edit holds the focus).
      auto* edit = static_cast<QLineEdit*>(watched);
      // The stored text depends on the edit: the name edit uses the current profile's name; the
      // path edit uses the current profile's path in the profile manager and storedText_ in the
      // text dialog.
      const QString stored = watched == nameEdit_     ? Q(set_.Name(set_.Current()))
                             : mode_ == Mode::kProfiles ? Q(set_.Path(set_.Current()))
                                                        : Q(storedText_);
      if (edit->text() == stored) return false;
      edit->setText(stored);
      return true;
    }
  }
  // The press is still passed on afterwards, so the skin handles the click as usual.
  if (event->type() == QEvent::MouseButtonPress && watched == picture_) {
    // A click elsewhere in the window settles what is being typed: left keeps it, right drops it.
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      CommitName();
      CommitPath();
    } else if (mouse->button() == Qt::RightButton) {
      RevertEdits();
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormEdit::OnSkinClick(TSkin& skin, TSkinButton* element) {
  // Clicks from any skin other than the current one are ignored.
  if (!element || &skin != skin_.get()) return;
  const std::string& name = element->name;
  // OK, Cancel and Exit are handled the same way in every mode, including host mode; host mode
  // then passes every other click to hostClick_.
  if (name == pm::kOk) {
    // What is being typed counts, as a click anywhere else in the window would make it.
    CommitName();
    CommitPath();
    done(kEditConfirmed);
    return;
  }
  if (name == pm::kCancel || name == pm::kExit) {
    done(kEditCancelled);
    return;
  }
  if (mode_ == Mode::kHost) {
    if (hostClick_) hostClick_(skin, element);
    return;
  }
  // Browse is handled in both the text and profile modes; the profile buttons below only in the
  // profile manager.
  if (name == pm::kBrowser) {
    Browse();
    return;
  }
  if (mode_ != Mode::kProfiles) return;
  for (int p = 0; p < ProfileSet::kProfiles; ++p) {
    // A profile's name button and its number button both select that profile.
    if (name == pm::kProfiles[static_cast<size_t>(p)] || name == pm::kProfileNumbers[static_cast<size_t>(p)]) {
      ShowProfile(p);
      return;
    }
  }
  if (name == pm::kProfileApply) {
    if (OnProfileApply) OnProfileApply(set_);
  } else if (name == pm::kImport || name == pm::kExport) {
    if (!OnImportExport) return;
    // Import and export gather the set again from the device, which also resets the current
    // profile to the device's own, so the dialog's choice is restored afterwards.
    const int current = set_.Current();
    OnImportExport(name == pm::kImport, set_);
    set_.SetCurrent(current);
    ShowProfile(current);
  }
}

// ------------------------------------------------------------------ profile manager

int TFormEdit::EditProfiles(const std::string& skinFile, ProfileSet& set, const QRect& placement) {
  // The dialog works on a copy: the caller's set is changed only on OK. An out-of-range current
  // profile starts at 0.
  set_ = set;
  if (set_.Current() < 0 || set_.Current() >= ProfileSet::kProfiles) set_.SetCurrent(0);
  const int result = Run(skinFile, Mode::kProfiles, placement, false, true, [this] {
    TSkin& s = *skin_;
    const QString font = env_.skins->fontName;
    namespace st = dialog_style;
    st::Title(s, pm::kCaptionTitle, Text(198));
    st::Label(s, pm::kCaptionProfileList, Text(199), 9, true, 0xC0C0C0, false, -1, font);
    st::Label(s, pm::kCaptionProfileItem, Text(200), 9, true, 0xC0C0C0, false, -1, font);
    st::Label(s, pm::kCaptionProfileName, Text(201), 9, false, 0xC0C0C0, false, -1, font);
    st::Label(s, pm::kCaptionHintProfileName, Text(201), 7, false, 0x808080, false, -1, font);
    st::Label(s, pm::kCaptionProfilePath, Text(202), 9, false, 0xC0C0C0, false, -1, font);
    st::Button(s, pm::kOk, Text(80));
    st::Button(s, pm::kCancel, Text(82));
    st::Button(s, pm::kProfileApply, Text(81));
    st::Button(s, pm::kImport, Text(166), 10);
    st::Button(s, pm::kExport, Text(167), 10);
    // The name buttons and the number buttons form two separate latch groups; ShowProfile selects
    // the same profile in both.
    s.MakeLatch({pm::kProfiles[0], pm::kProfiles[1], pm::kProfiles[2], pm::kProfiles[3], pm::kProfiles[4]}, 1);
    s.MakeLatch({pm::kProfileNumbers[0], pm::kProfileNumbers[1], pm::kProfileNumbers[2], pm::kProfileNumbers[3],
                 pm::kProfileNumbers[4]},
                2);
    for (int p = 0; p < ProfileSet::kProfiles; ++p)
      st::Choice(s, pm::kProfileNumbers[static_cast<size_t>(p)], Text(86) + QString::number(p + 1), 9);
    nameEdit_ = PlaceEdit(pm::kNameEdit, false, static_cast<int>(kProfileNameLimit));
    pathEdit_ = PlaceEdit(pm::kPathEdit, false, static_cast<int>(kProfilePathLimit));
    // An edit is null when the face lacks its element; only the edits that exist get the Enter and
    // Escape filter.
    for (QLineEdit* e : {static_cast<QLineEdit*>(nameEdit_), static_cast<QLineEdit*>(pathEdit_)})
      if (e) e->installEventFilter(this);
    RefreshProfileButtons();
    // Called last, so the edits are filled only once both of them exist.
    ShowProfile(set_.Current());
  });
  if (result == kEditConfirmed) set = set_;
  return result;
}

void TFormEdit::RefreshProfileButtons() {
  if (!skin_) return;
  // The buttons show the names as they are in the set, so they change after a commit rather than
  // while the user types.
  for (int p = 0; p < ProfileSet::kProfiles; ++p) {
    const std::string name = pm::kProfiles[static_cast<size_t>(p)];
    dialog_style::Choice(*skin_, name, Q(set_.Name(p)), 10);
    // Right-to-left names and names too long for the button show whole in the hint.
    skin_->SetElementHint(name, Q(set_.Name(p)), true, true);
  }
}

// Switching profile fills both edits from the set, which discards any text that was typed but not
// committed.
void TFormEdit::ShowProfile(int profile) {
  if (!skin_ || profile < 0 || profile >= ProfileSet::kProfiles) return;
  set_.SetCurrent(profile);
  for (int p = 0; p < ProfileSet::kProfiles; ++p) {
    skin_->SetElementSelected(pm::kProfiles[static_cast<size_t>(p)], p == profile);
    skin_->SetElementSelected(pm::kProfileNumbers[static_cast<size_t>(p)], p == profile);
  }
  if (nameEdit_) nameEdit_->setText(Q(set_.Name(profile)));
  if (pathEdit_) pathEdit_->setText(Q(set_.Path(profile)));
  skin_->Present(false);
}

void TFormEdit::CommitName() {
  // Works only in the profile manager. After writing, the edit is refilled from the set so it
  // shows exactly what was stored, without control characters and cut to the limit.
  if (!nameEdit_ || !nameEdit_->isVisible() || mode_ != Mode::kProfiles) return;
  const int p = set_.Current();
  set_.SetName(p, U(nameEdit_->text()));
  nameEdit_->setText(Q(set_.Name(p)));
  RefreshProfileButtons();
  if (skin_) skin_->Present(false);
}

// In the text dialog the path edit feeds storedText_, which becomes the result on OK.
void TFormEdit::CommitPath() {
  if (!pathEdit_ || !pathEdit_->isVisible()) return;
  if (mode_ == Mode::kProfiles) {
    const int p = set_.Current();
    set_.SetPath(p, U(pathEdit_->text()));
    pathEdit_->setText(Q(set_.Path(p)));
  } else if (mode_ == Mode::kText) {
    storedText_ = CutEditText(U(pathEdit_->text()), kProfilePathLimit);
  }
}

void TFormEdit::RevertEdits() {
  if (mode_ == Mode::kProfiles) {
    if (nameEdit_) nameEdit_->setText(Q(set_.Name(set_.Current())));
    if (pathEdit_) pathEdit_->setText(Q(set_.Path(set_.Current())));
  } else if (mode_ == Mode::kText && pathEdit_) {
    pathEdit_->setText(Q(storedText_));
  }
}

void TFormEdit::Browse() {
  // Needs both a path edit and a file chooser hook; the chooser starts from the path typed so far.
  if (!pathEdit_ || !AskProgramFile) return;
  const QString file = AskProgramFile(pathEdit_->text());
  // The click that closed the file dialog must not reach the skin.
  while ((QGuiApplication::mouseButtons() & Qt::LeftButton) && env_.skins) env_.skins->runtime.ProcessMessages();
  if (file.isEmpty()) return;
  // A .desktop file is replaced by the program it launches, and any other file by its own absolute
  // path.
  std::optional<std::u16string> program = ProgramFromFile(fs::path(file.toStdString()));
  if (!program) {
    // A file that cannot be run would do nothing when the button is pressed.
    if (Notice) Notice(file, Text(76), Text(169));
    return;
  }
  pathEdit_->setText(Q(*program));
  // The path is committed at once, as if the user had typed it and pressed Enter.
  CommitPath();
}

// ------------------------------------------------------------------ text dialog

int TFormEdit::EditTextDialog(const std::string& skinFile, const QString& title, const QString& prompt,
                              const QString& remark, std::u16string& text) {
  // The incoming text is cleaned and cut to the path limit before it is shown; the caller's text
  // is written only on OK. The dialog is centred and does not pause profile switching.
  storedText_ = CutEditText(text, kProfilePathLimit);
  const int result = Run(skinFile, Mode::kText, QRect(), true, false, [&] {
    TSkin& s = *skin_;
    const QString font = env_.skins->fontName;
    dialog_style::Title(s, td::kCaptionTitle, title);
    dialog_style::Label(s, td::kHintCaption, prompt, 10, true, 0xC0C0C0, false, -1, font);
    dialog_style::Label(s, td::kHint1Caption, remark, 9, false, 0x808080, true, -1, font);
    dialog_style::Button(s, td::kOk, Text(80));
    dialog_style::Button(s, td::kCancel, Text(82));
    // The name edit belongs to the profile manager; a face that offers its place shows it empty.
    nameEdit_ = PlaceEdit(td::kNameEdit, false, static_cast<int>(kProfileNameLimit));
    pathEdit_ = PlaceEdit(td::kPathEdit, false, static_cast<int>(kProfilePathLimit));
    if (pathEdit_) {
      pathEdit_->installEventFilter(this);
      pathEdit_->setText(Q(storedText_));
      pathEdit_->setFocus();
    }
  });
  if (result == kEditConfirmed) text = storedText_;
  return result;
}

// ------------------------------------------------------------------ host for a device dialog

int TFormEdit::HostDialog(const std::string& skinFile, SetupCallback setup, ResultCallback resultCallback,
                          ClickHandler click, const QRect& placement) {
  hostClick_ = std::move(click);
  const int result = Run(skinFile, Mode::kHost, placement, false, true, [&] {
    if (setup) setup(*skin_);
  });
  if (resultCallback) resultCallback(result);
  return result;
}

}  // namespace merovane
