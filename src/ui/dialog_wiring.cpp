/*
 * Builds the one editor window and fills the main window's hooks with lambdas that all reuse it:
 * the text dialog, the program file chooser, notices, the profile manager and the Light Sync
 * dialog. The profile manager hook works in four steps. It gathers the current device's profile
 * set and installs apply and import/export callbacks. While the modal dialog runs it keeps a hold
 * on the live model. Afterwards it clears the hold and the callbacks and applies the set only when
 * the dialog was confirmed.
 */
#include "ui/dialog_wiring.h"

#include <QFileDialog>
#include <QFileInfo>

#include "app/program.h"
#include "ui/edit_window.h"
#include "ui/light_sync_window.h"
#include "ui/main_window.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/message_box.h"
#include "ui/skin_names/profile_manager.h"

namespace merovane {

namespace {

QString Text(MainWindow& window, int index) { return QString::fromStdU16String(window.Texts().GetText(index)); }

// The edited names and paths go into the records and files, the chosen profile is shown.
void ApplyProfileSet(MainWindow& window, Program& program, TClassDevice& model, const ProfileSet& set) {
  // The order matters: records and files are written first, then the device switches to the chosen
  // profile, the window rebuilds its selector and page, and only then is the change announced with
  // the window as its origin.
  StoreProfileSet(model, set);
  model.SelectProfile(set.Current());
  window.UpdateProfileSelector();
  window.ShowCurrentPage(-1);
  program.Live().Changed({ModelSubject::kProfiles, &model, -1, &window});
}

}  // namespace

TFormEdit* CreateEditWindow(MainWindow& window, Program& program) {
  EditWindowEnv env{&window.Context(), window.SkinFolder(), &window.Texts(), &window, &program.Switcher()};
  auto* edit = new TFormEdit(env);
  // The main window keeps the pointer; each hook below captures the same object, so only one of
  // these dialogs can be open at a time.
  window.Editor = edit;
  window.EditTextDialog = [edit](const std::string& skinFile, const QString& title, const QString& prompt,
                                 const QString& remark, std::u16string& text) {
    return edit->EditTextDialog(skinFile, title, prompt, remark, text);
  };
  // Any file may be chosen (a program on Linux carries no extension); whether it can run is
  // checked once chosen.
  edit->AskProgramFile = [edit, &window](const QString& start) {
    QFileInfo at(start);
    // An absolute start opens in that folder, or in the parent folder of a file. A relative or
    // empty start gives an empty folder, which leaves the choice to the file dialog.
    QString dir = at.isAbsolute() ? (at.isDir() ? start : at.absolutePath()) : QString();
    return QFileDialog::getOpenFileName(edit, Text(window, 169), dir, QStringLiteral("* (*)"), nullptr,
                                        QFileDialog::DontResolveSymlinks);
  };
  edit->Notice = [&window](const QString& message, const QString& title, const QString& remark) {
    window.ShowMessageBox(skin_names::message_box::kNoticeFile, message, title, remark);
  };
  window.OpenProfileManager = [&window, &program, edit] {
    TClassDevice* model = program.Devices().Current();
    // Nothing happens without a current device, or while the editor already shows another dialog.
    if (!model || edit->IsOpen()) return;
    ProfileSet set = GatherProfileSet(*model);
    // Both callbacks capture the device pointer for this session only and are cleared again once
    // the dialog returns.
    edit->OnProfileApply = [&window, &program, model](const ProfileSet& s) { ApplyProfileSet(window, program, *model, s); };
    edit->OnImportExport = [&window, model](bool import, ProfileSet& s) {
      window.ImportExportProfile(import, s.Current());
      // After an import or export the set is gathered again, so the dialog shows what the device's
      // records now hold.
      s = GatherProfileSet(*model);
    };
    // While it is open the manager holds the names and programs of every profile of the device:
    // other views' changes of them are refused, not written over by its OK.
    LiveModelTicket hold(&program.Live(),
                         program.Live().Hold([model](const ModelChange& wanted) -> std::string {
                           if (!Touches(wanted, {ModelSubject::kProfiles, model, -1})) return {};
                           return "the profile manager is open in the window: close it (OK or Cancel) first";
                         }),
                         true);
    const int result = edit->EditProfiles(skin_names::profile_manager::kFile, set,
                                          window.ElementScreenRect(skin_names::main_window::kProfileManagement));
    // The hold is released before the confirmed set is applied below, so it only covers the time
    // the dialog is open.
    hold.Reset();
    edit->OnProfileApply = nullptr;
    edit->OnImportExport = nullptr;
    // Cancel discards the dialog's edits, but anything already written through the Apply button
    // stays.
    if (result == kEditConfirmed) ApplyProfileSet(window, program, *model, set);
  };
  window.OpenLightSyncDialog = [&window, &program, edit](LightSyncData& record) {
    const bool confirmed = RunLightSyncDialog(*edit, window, program.Lighting(), program.runtime(),
                                              program.Options().configDir, record, &program.Live());
    // Other views are told of a Light Sync change only when the dialog was confirmed.
    if (confirmed) program.Live().Changed({ModelSubject::kLightSync, nullptr, -1, &window});
    return confirmed;
  };
  return edit;
}

}  // namespace merovane
