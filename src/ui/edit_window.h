// The profile and colour editor window: one skinned modal window, built anew from a skin file at
// every opening, that serves the game profile manager, the text dialog (the program a button
// launches, the text it types), a host for a device's own dialog (the mouse's surface
// calibration) and the Light Sync dialog.
//
//   TFormEdit edit(env);
//   ProfileSet set = GatherProfileSet(model);
//   if (edit.EditProfiles(skin_names::profile_manager::kFile, set, elementRect) == 1) ...
//   std::u16string path = current;
//   if (edit.EditTextDialog(skin_names::text_dialog::kLaunchProgramFile, title, prompt, remark, path) == 1) ...
//
// Every dialog returns 1 when confirmed and 2 otherwise ("Cancel", "Exit", Escape, the window
// manager's close button, or a skin that cannot be built).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QRect>
#include <QString>

#include "device/text_source.h"
#include "skin/skin.h"

class QLineEdit;

namespace merovane {

class CenterEdit;
class ProfileSwitcher;
class SkinWidget;
class TClassDevice;

inline constexpr int kEditConfirmed = 1;
inline constexpr int kEditCancelled = 2;

// Names and program paths as the profile set holds them, in UTF-16 code units.
inline constexpr size_t kProfileNameLimit = 20;
inline constexpr size_t kProfilePathLimit = 520;

// The text cut to `limit` code units, never between the two halves of a surrogate pair, and
// without control characters (a NUL would end the stored field early, a line break can never be
// part of a name or a program path).
std::u16string CutEditText(std::u16string_view text, size_t limit);

// The exchange record between the main window and the profile manager: the current profile
// number, then five names (42 bytes each) and five program paths (1042 bytes each), UTF-16LE and
// zero-terminated.
class ProfileSet {
 public:
  static constexpr size_t kSize = 5424;
  static constexpr size_t kNamesOffset = 4;
  static constexpr size_t kNameBytes = 42;
  static constexpr size_t kPathsOffset = 214;
  static constexpr size_t kPathBytes = 1042;
  static constexpr int kProfiles = 5;

  int32_t Current() const;
  void SetCurrent(int32_t profile);
  std::u16string Name(int profile) const;
  void SetName(int profile, std::u16string_view name);  // cut to 20 code units
  std::u16string Path(int profile) const;
  void SetPath(int profile, std::u16string_view path);  // cut to 520 code units

  std::array<uint8_t, kSize> bytes{};
  friend bool operator==(const ProfileSet&, const ProfileSet&) = default;
};
static_assert(ProfileSet::kPathsOffset + ProfileSet::kProfiles * ProfileSet::kPathBytes == ProfileSet::kSize);

// The five names and paths of a model's profiles, with its current profile.
ProfileSet GatherProfileSet(TClassDevice& model);
// Writes the names and paths into the model's profile records and saves their files (the model
// then compares the new paths for automatic switching). False when a file could not be written
// or the model keeps no profile records.
bool StoreProfileSet(TClassDevice& model, const ProfileSet& set);

// What a chosen file means as a program to launch: an existing executable file is itself; a
// desktop entry (.desktop) stands for the program its Exec line starts, found on the PATH when
// it is not given with its folder. Nothing when the file cannot be run.
std::optional<std::u16string> ProgramFromFile(const std::filesystem::path& file);

// What the window needs from the program.
struct EditWindowEnv {
  SkinContext* skins = nullptr;        // runtime, language font, open-dialog count
  std::filesystem::path skinFolder;    // skin files are relative to it
  const TextSource* texts = nullptr;   // language texts
  QWidget* owner = nullptr;            // the main window: dialogs are modal over it and centred on it
  ProfileSwitcher* switcher = nullptr; // paused while the profile manager and hosted dialogs are open
};

class TFormEdit : public QDialog {
  Q_OBJECT
 public:
  using SetupCallback = std::function<void(TSkin& skin)>;
  using ResultCallback = std::function<void(int result)>;
  using ClickHandler = std::function<void(TSkin& skin, TSkinButton* element)>;

  explicit TFormEdit(const EditWindowEnv& env);
  ~TFormEdit() override;

  // The game profile manager on `set`; on 1 `set` holds the edited names and paths and the
  // profile chosen. A placement rectangle without area centres the window over the main window.
  int EditProfiles(const std::string& skinFile, ProfileSet& set, const QRect& placement);
  // The text dialog, always centred; on 1 `text` holds the path edit's text (cut to 520 units).
  int EditTextDialog(const std::string& skinFile, const QString& title, const QString& prompt, const QString& remark,
                     std::u16string& text);
  // A device's own dialog: the caller's click handler receives every click except "Exit", "Ok"
  // and "Cancel"; `setup` runs once the skin is built, `result` after the window has closed.
  int HostDialog(const std::string& skinFile, SetupCallback setup, ResultCallback result, ClickHandler click,
                 const QRect& placement);

  // ---- while a dialog is open
  bool IsOpen() const { return skin_ != nullptr; }
  TSkin* Skin() const { return skin_.get(); }
  SkinWidget* Picture() const { return picture_; }
  QLineEdit* NameEdit() const;
  QLineEdit* PathEdit() const;
  // Closes the open dialog with `result`.
  void Finish(int result);
  // A click on an element, as the skin reports it (tests click by name).
  void Click(const std::string& element);
  // The profile set as the profile manager holds it now.
  const ProfileSet& EditedProfiles() const { return set_; }
  const EditWindowEnv& Env() const { return env_; }

  // Places a single-line edit owned by the window on `element` of the open skin, in the skin's
  // font at the element's size, over the skin's colour there. Null when the element is missing.
  CenterEdit* PlaceEdit(const std::string& element, bool digitsOnly, int maxLength);

  // ---- seams
  // Runs once a dialog is on the screen (tests act on the open dialog through it).
  std::function<void(TFormEdit&)> OnShown;
  // The program file dialog, starting at `start`; empty: cancelled.
  std::function<QString(const QString& start)> AskProgramFile;
  // The skinned notice box.
  std::function<void(const QString& message, const QString& title, const QString& remark)> Notice;
  // "Profile Apply": the caller applies the set at once.
  std::function<void(const ProfileSet& set)> OnProfileApply;
  // "Import" / "Export" of the profile manager's current profile through the main window; the
  // caller then gathers the names and paths again into `set`.
  std::function<void(bool import, ProfileSet& set)> OnImportExport;

 public slots:
  void reject() override;  // Escape and the window manager's close: cancel
  // The first answer counts: a dialog already closing keeps its result.
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  enum class Mode { kNone, kProfiles, kText, kHost };

  int Run(const std::string& skinFile, Mode mode, const QRect& placement, bool centred, bool pauseSwitching,
          const std::function<void()>& setup);
  void OnSkinClick(TSkin& skin, TSkinButton* element);
  QString Text(int index) const;

  // profile manager
  void ShowProfile(int profile);
  void RefreshProfileButtons();
  void CommitName();
  void CommitPath();
  void RevertEdits();
  void Browse();

  EditWindowEnv env_;
  Mode mode_ = Mode::kNone;
  SkinWidget* picture_ = nullptr;
  std::unique_ptr<TSkin> skin_;
  CenterEdit* nameEdit_ = nullptr;
  CenterEdit* pathEdit_ = nullptr;
  ProfileSet set_;
  std::u16string storedText_;  // the text dialog's text as last stored
  ClickHandler hostClick_;
  bool shownNotified_ = false;
  bool closing_ = false;
};

}  // namespace merovane
