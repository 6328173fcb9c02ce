// The macro editor window: one skinned modal window that edits one 300-byte assignment entry in
// one of five roles: key shortcut (0), mouse fire button (1), key fire (2), macro manager (3) and
// macro selection (4). The function menu opens it with the role's skin file and a working copy of
// the button's entry; the window hands the edited record back only when it is confirmed.
//
//   TFormSetup setup(env);
//   AssignmentEntry working = MacroEditorWorkingCopy(entry, item);
//   if (setup.OpenMacroEditor(skin_names::macro_editor::kShortcutFile, 0, working) == kSetupConfirmed)
//     entry = working;
//
// In the two macro roles the window also shows and edits the macro library: the list of names
// with rename in place, new, delete, copy, import and export of ".macro" files, the playback
// options, the selected macro's events and their recording from the keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPoint>
#include <QString>

#include "device/assignment.h"
#include "device/function_menu.h"
#include "device/text_source.h"
#include "macros/event_list.h"
#include "macros/key_capture.h"
#include "macros/key_names.h"
#include "macros/macro_library.h"
#include "macros/macro_recorder.h"
#include "skin/skin.h"

class QKeyEvent;
class QLineEdit;
class QListWidget;
class QMenu;

namespace merovane {

class CenterEdit;
class EventListView;
class Language;
class MainWindow;
class Program;
class SkinWidget;

inline constexpr int kSetupConfirmed = 1;
inline constexpr int kSetupCancelled = 2;

enum MacroEditorRole : int {
  kRoleShortcut = 0,
  kRoleFireButton = 1,
  kRoleKeyFire = 2,
  kRoleMacroManager = 3,
  kRoleMacroSelect = 4,
};

// What the window needs from the program.
struct MacroEditorEnv {
  SkinContext* skins = nullptr;          // runtime, language font, modal-dialog depth
  std::filesystem::path skinFolder;      // skin files are relative to it
  const TextSource* texts = nullptr;     // language texts
  const Language* language = nullptr;    // the same tables, for the event list's rows and menu
  QWidget* owner = nullptr;              // the main window: modal over it and centred on it
  MacroLibrary* library = nullptr;       // the program's macro library
  const KeyboardLayout* layout = nullptr;  // key names; none: the key table's names
  // The desktop's keyboard grab while recording or capturing a key; none: the window's own key
  // events are used (they reach it only while it is the active window).
  KeyboardCapture* capture = nullptr;
  std::filesystem::path configDir;       // where the ".macro" file dialogs start
  // The skinned message box (1: confirmed).
  std::function<int(const std::string& skinFile, const QString& message, const QString& title, const QString& remark)>
      messageBox;
};

// The text a device page shows for an entry built by this window: a macro by its name, a fire
// button by "LB Click", "RB Click" or "MB Click", a key fire by its key's name, a shortcut by its
// modifiers and key joined with "+".
std::u16string DescribeEntry(int role, const AssignmentEntry& entry, const TextSource& texts,
                             const KeyboardLayout& layout);
// The role an entry's block was built by (-1 for other functions).
int RoleOfEntry(const AssignmentEntry& entry);

// DescribeEntry as the device pages ask for it.
class SetupMacroDescriber : public MacroDescriber {
 public:
  SetupMacroDescriber(const TextSource& texts, const KeyboardLayout& layout) : texts_(texts), layout_(layout) {}
  std::u16string Describe(const AssignmentEntry& entry) const override;

 private:
  const TextSource& texts_;
  const KeyboardLayout& layout_;
};

// Which skin file and role the function menu's item opens.
std::string SkinFileOfRole(int role);

class TFormSetup : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSetup(const MacroEditorEnv& env);
  ~TFormSetup() override;

  // Runs the window modally in `role` on a copy of `entry`; 1 (and `entry` replaced by the working
  // record, all 300 bytes) when confirmed, 2 otherwise. Role 4 with an empty library returns 2
  // without opening.
  int OpenMacroEditor(const std::string& skinFile, int role, AssignmentEntry& entry);
  // After a device or import adoption: an open macro role reloads the library and its list,
  // keeping the selection by name.
  void RefreshLibraryView();

  // ---- while the window is open
  bool IsOpen() const { return open_; }
  int Role() const { return role_; }
  TSkin* Skin() const { return skin_.get(); }
  SkinWidget* Picture() const { return picture_; }
  TSkin* InsertSkin() const { return insertSkin_.get(); }
  bool InsertPageOpen() const { return insertSkin_ != nullptr; }
  // Whether the insert page shows its delay face (else its record face).
  bool InsertDelayFace() const { return insertMode_ >= 2; }
  const MacroRecord& Working() const;
  const EventList& Events() const { return events_; }
  EventList& Events() { return events_; }
  const MacroRecorder& Recorder() const { return recorder_; }
  bool Recording() const { return recorder_.Recording(); }
  bool KeyboardHeld() const { return seam_.Capturing(); }
  CenterEdit* CaptureField() const { return captureField_; }
  CenterEdit* SpeedEdit() const { return speedEdit_; }
  CenterEdit* TimesEdit() const { return timesEdit_; }
  CenterEdit* FixedDelayEdit() const { return fixedDelayEdit_; }
  CenterEdit* InsertDelayEdit() const { return insertDelayEdit_; }
  QLineEdit* NameEdit() const { return nameEdit_; }
  bool NameEditOpen() const;
  QListWidget* MacroList() const { return macroList_; }
  // The macro manager's event list (null in the other roles).
  EventListView* EventView() const { return eventView_; }
  // The fire button chosen in role 1: 0 left, 1 right, 2 middle.
  int FireButton() const { return fireButton_; }
  // A click on an element of the window's face (or of the insert page when it is open and has
  // the element), as the mouse would make it: latches change their state first.
  void Click(const std::string& element);
  void ClickInsertPage(const std::string& element);
  // Closes the open window with `result`.
  void Finish(int result);
  // A key event as the desktop's keyboard capture would deliver it (scan code set 1, flags as the
  // recorder takes them); the window refreshes afterwards.
  void DeliverKey(const CapturedKey& key);

  // ---- seams
  // Runs once the window is on the screen (tests act on the open window through it).
  std::function<void(TFormSetup&)> OnShown;
  // How a popup menu runs: by default it opens below the element and waits; the chosen item's tag.
  std::function<void(QMenu* menu, QPoint at, std::function<void(int tag)> chosen)> RunPopup;
  // The ".macro" file dialogs: `save` asks where to export (proposing `proposal`), else which
  // file to import; empty: cancelled.
  std::function<QString(bool save, const QString& startFolder, const QString& proposal)> AskMacroFile;

 public slots:
  void reject() override;  // Escape and the window manager's close: cancel
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  class CaptureRelay;

  QString Text(int index) const;
  MacroRecord& W();
  void BuildFace();
  void ReleaseFace();
  CenterEdit* PlaceEdit(TSkin& skin, QWidget* parent, const std::string& element, bool digitsOnly, int maxLength,
                        int minimum, int maximum);
  void OnSkinClick(TSkin& skin, TSkinButton* element);
  void OnInsertClick(TSkin& skin, TSkinButton* element);
  void PopupBelow(QMenu* menu, TSkin& skin, SkinWidget* picture, const std::string& element,
                  std::function<void(int)> chosen);
  static void ApplyLatchClick(TSkin& skin, const std::string& element);

  // fields
  void ShowWorking();
  void ShowShortcutFlags();
  void ShowCapturedKey();
  void StoreEditValues();
  void NormaliseEdits();
  bool Compose();

  // library
  void FillMacroList();
  void SelectMacro(int index);
  void RefreshLibraryState();
  void ChooseFromMenu(const std::string& element);
  void NewMacro();
  void DeleteMacro();
  void CopyMacro();
  void ExportMacroFile();
  void ImportMacroFile();
  void OpenNameEdit(int row);
  void CommitNameEdit();
  void CancelNameEdit();
  void HideNameEdit();
  void NameEditTyped(const QString& text);

  // events and recording
  void OnEventsChanged();
  void StartRecording(int position);
  void StopRecording();
  void RecordingChanged(bool recording);
  void AfterKey();
  void UpdateCapture();
  bool CaptureFocused() const;
  bool FeedWindowKey(QKeyEvent* key);
  void HandleEventElement(const std::string& element);
  void RefreshEventView();

  // insert page
  void ToggleInsertPage();
  void OpenInsertPage();
  void CloseInsertPage();
  void BuildInsertFace();
  void ChooseInsertMode();
  void InsertPageOk();
  void InsertPageCancel();
  void ShowInsertOptions();

  MacroEditorEnv env_;
  TableOnlyLayout tableLayout_;
  const KeyboardLayout& layout_;
  EventList events_;
  MacroRecorder recorder_;
  std::unique_ptr<CaptureRelay> relay_;
  KeyCaptureSeam seam_;

  int role_ = -1;
  bool open_ = false;
  bool closing_ = false;
  bool shownNotified_ = false;
  MacroRecord ownWorking_{};
  SkinWidget* picture_ = nullptr;
  std::unique_ptr<TSkin> skin_;
  CenterEdit* captureField_ = nullptr;
  CenterEdit* speedEdit_ = nullptr;
  CenterEdit* timesEdit_ = nullptr;
  CenterEdit* fixedDelayEdit_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QListWidget* macroList_ = nullptr;
  EventListView* eventView_ = nullptr;
  int nameEditRow_ = -1;
  int nameEditPrevious_ = -1;
  int fireButton_ = 0;

  // insert page
  SkinWidget* insertPicture_ = nullptr;
  std::unique_ptr<TSkin> insertSkin_;
  CenterEdit* insertDelayEdit_ = nullptr;
  int insertMode_ = 1;  // 0 record before, 1 record after, 2 delay before, 3 delay after
  std::array<uint8_t, kAssignmentHostPartSize> insertState_{};
  int insertDelayMs_ = 20;
};

// Creates the program's one macro editor window as a child of the main window and connects it:
// the function menu's shortcut, fire and macro items open it, and the library's adoptions refresh
// it while it is open. `capture` is the desktop's keyboard grab (may be null).
TFormSetup* CreateMacroEditorWindow(MainWindow& window, Program& program, KeyboardCapture* capture);

}  // namespace merovane
