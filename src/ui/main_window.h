// The main window: one frameless skinned window presenting "skin_main.ini". It keeps the header
// in step with the shown device, maps clicks on the command elements to their actions, owns the
// tray icon's state, the popup menus of the header and the pages of every model, carries the
// program's window messages (end, switch profile, show, a device button's host function, window
// moved) and offers the page code its services. Closing it hides it to the tray.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMenu>
#include <QPointer>

#include "app/app_settings.h"
#include "app/catalogue.h"
#include "app/folders.h"
#include "app/instance_message.h"
#include "app/language.h"
#include "app/live_model.h"
#include "app/program.h"
#include "device/desktop_services.h"
#include "device/function_menu.h"
#include "device/model_services.h"
#include "device/page_owner.h"
#include "ui/page_host.h"
#include "ui/skin_menu.h"
#include "ui/skin_widget.h"

namespace merovane {

class TFormEdit;
class TrayIcon;

// Diagnostics on stderr, only when MEROVANE_DEBUG is set.
void DebugNote(const char* text);

// The program's file version as the header shows it.
inline constexpr char kProgramFileVersion[] = "1.0.0.0";

class MainWindow : public SkinWidget,
                   public CatalogueView,
                   public DeviceWindowServices,
                   public LanguageView,
                   public PageOwner,
                   public PageHost {
  Q_OBJECT
 public:
  MainWindow(Program& program, Language& language, const Folders& folders, SkinContext& context,
             DesktopServices* desktop);
  ~MainWindow() override;

  // Loads the main skin, finds the page area and builds every model's pages. False: start-up
  // fails with "Application Init Fail!!".
  bool Initialise();
  // Connects the window services to every model (busy mode, host functions, LED polls).
  void ConnectModels();

  // The tray's "Config" and double click open the window, its "Exit" ends the program.
  void SetTray(TrayIcon* tray);

  // ---- the header and the pages
  void RefreshHeader() override;
  void RebuildPageTabs(TClassDevice& model) override;
  void ShowCurrentPage(int index);
  void UpdateProfileSelector();
  void RefreshProfileSelector() override { UpdateProfileSelector(); }
  void SetUpdateCount(int n);
  int UpdateCount() const { return updateCount_; }
  // Asks for the update hint to be shown once the window is in front.
  void SetAutoHintWanted(bool on) { autoHintWanted_ = on; }

  // ---- command elements, by action number (the position in the element list)
  void RunCommand(int action);
  // A click on an element of the main skin, as the skin engine reports it.
  void OnSkinClick(TSkin& skin, TSkinButton* element);

  // ---- window messages
  // Answers an end or show request of another start; true when it was accepted.
  bool HandleInstanceMessage(const InstanceMessage& message);
  // 1136: profile in byte 0, device index in byte 1.
  // Carried out by automatic profile switching, which waits while the window is busy.
  void SwitchProfile(uint32_t wParam);
  // After a device switched profile: its selector and page show the new profile.
  void AfterProfileSwitch(int device);
  // 1138: bits 0..5 button, bit 6 send-string, bit 7 set, byte 1 device index.
  void RunHostFunction(uint32_t wParam, uint64_t lParam);
  // 1224: the window moved.
  void NotifyWindowMoved();

  // ---- closing
  // Final close: the tray's "Exit" or an end request. With `deleteFiles` the settings files go too.
  void CloseFinal(bool deleteFiles);
  bool FinalClose() const { return finalClose_; }
  bool DeleteOnExit() const { return deleteOnExit_; }
  // Frees the main skin and every model's pages (the window is being destroyed).
  void ReleaseSkins();

  // ---- busy mode
  int BusyDepth() const { return busyDepth_; }
  // True while the user is in the middle of something in the window (a button or a drag held, a
  // click being handled, an Apply writing): another view's change waits until it is over.
  bool UserActionRunning() const;

  // ---- the live model
  // Why the window's unapplied edits refuse `wanted` (empty: they do not).
  std::string EditsBlocking(const ModelChange& wanted);
  // Shows another view's change: pages, header, profile selector.
  void FollowModelChange(const ModelChange& change);

  // ---- CatalogueView
  bool IsWindowVisible() override { return isVisible(); }
  void ShowMainWindow() override;
  bool IsForegroundWindow() override;
  void CloseMainWindow() override { close(); }
  void ResetSkinStates() override;
  void SetTrayState(bool available) override;
  void ShowFatalMessage(const std::string& text) override;

  // ---- DeviceWindowServices
  void EnterBusy() override;
  void LeaveBusy() override;
  void PostHostFunction(uint32_t wParam) override;
  WindowState QueryWindowState(const TClassDevice& model) override;

  // ---- LanguageView
  void ApplyLanguageFont(const std::u16string& fontName, int charset) override;
  void ApplyTexts() override;
  void ShowCurrentPageAgain() override { ShowCurrentPage(-1); }
  void SetLanguage(int32_t tag);

  // ---- PageOwner
  std::unique_ptr<PageView> CreatePageSkin(TClassDevice& model, int index, const std::string& skinFile) override;

  // ---- PageHost
  QWidget* PageParent() override { return this; }
  QPoint PageOrigin() const override { return pageOrigin_; }
  SkinContext& Context() override { return context_; }
  const Language& Texts() const override { return language_; }
  std::filesystem::path SkinFolder() const override { return folders_.SkinFolder(); }
  DeviceWindowServices& WindowServices() override { return *this; }
  Runtime& runtime() override { return program_.runtime(); }
  QMenu* CreatePopupMenu(QWidget* owner = nullptr) override;
  QLineEdit* CreateTextEdit(QWidget* owner, bool readOnly, int maxLength) override;
  QLineEdit* CreateNumberEdit(QWidget* owner, int maxLength) override;
  Runtime::TimerId CreateTimer(uint32_t intervalMs, bool enabled, std::function<void()> handler) override;
  ColourPickerControls CreateColourPicker(QWidget* owner) override;
  bool AttachControl(QWidget* control, TSkin& skin, QWidget* picture, const std::string& element,
                     QPoint backgroundAt) override;
  void ShowPopupBelow(QMenu* menu, TSkin& skin, QWidget* picture, const std::string& element,
                      std::function<void(int tag)> chosen) override;
  int ShowMessageBox(const std::string& skinFile, const QString& message, const QString& title,
                     const QString& remark) override;

  // ---- seams for the dialogs of other windows and for tests
  // How a popup menu is run: by default it opens at the point and waits; tests choose an item.
  std::function<void(QMenu* menu, QPoint at, std::function<void(int tag)> chosen)> RunPopup;
  // The skinned message box; tests answer it.
  std::function<int(const std::string& skinFile, const QString& message, const QString& title,
                    const QString& remark)>
      MessageBox;
  // File dialogs of import and export; empty result: cancelled.
  // `suggested`: a file name the dialog proposes (an export: the profile's name), or empty.
  std::function<QString(bool import, const QString& caption, const QString& filter, const QString& suggested)>
      AskProfileFile;
  // The editor window's text dialog (the program a button launches, the text it types): `text`
  // comes in as the button has it and goes out as edited; 1 when confirmed.
  std::function<int(const std::string& skinFile, const QString& title, const QString& prompt, const QString& remark,
                    std::u16string& text)>
      EditTextDialog;
  // The macro editor window in the role of a function menu item (shortcut, fire button, key
  // fire, macro manager, macro selection): edits `working`, 1 when confirmed. Without it those
  // items of the function menu are shown disabled.
  std::function<int(const MenuItemDialog& dialog, MenuItem item, AssignmentEntry& working)> OpenMacroEditor;
  // The profile and colour editor window, which hosts the devices' own dialogs (none in tests
  // that do not make one).
  TFormEdit* Editor = nullptr;
  // Dialogs owned by other windows: profile manager, Light Sync, update window.
  std::function<void()> OpenProfileManager;
  std::function<bool(LightSyncData& record)> OpenLightSyncDialog;
  std::function<void(bool deviceMode)> OpenUpdateWindow;
  // The update window's list of devices offered an update, for the update tool's hint.
  std::function<QString()> UpdateHint;
  // Called once the final close has run (the application then quits).
  std::function<void()> OnFinalClose;

  // Import (or export) profile `profile` of the current device through the file dialog; false
  // when cancelled or refused (a refusal is shown). The editor window's profile manager uses it.
  bool ImportExportProfile(bool import, int profile);
  // The screen rectangle of an element of the main skin (empty when there is none).
  QRect ElementScreenRect(const std::string& name);

  TSkin* MainSkin() const { return mainSkin_.get(); }
  QMenu* ProfileMenu() { return &profileMenu_; }
  QMenu* DeviceMenu() { return &deviceMenu_; }
  QMenu* LanguageMenu() { return &languageMenu_; }
  QString ElementText(const std::string& name);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void MoveWindow(const QPoint& topLeft) override;
  void WindowMoved() override;

 private:
  TClassDevice* Current() const { return catalogue_.Current(); }
  QString Text(int index) const;
  QString FirmwareText(TClassDevice& d) const;
  void SetTextStyles();
  void RefreshUpdateTool();
  void FillDeviceMenu();
  void ShowMenuBelow(QMenu* menu, const std::string& element, std::function<void(int)> chosen);
  void ImportExport(bool import);
  void RunLightSync();
  void DeleteUserFiles();
  void OnHintTimer();
  void EnsureDefaultPages(TClassDevice& model);

  Program& program_;
  Catalogue& catalogue_;
  Language& language_;
  const Folders& folders_;
  SkinContext& context_;
  DesktopServices* desktop_;
  TrayIcon* tray_ = nullptr;

  std::unique_ptr<TSkin> mainSkin_;
  QPoint pageOrigin_;
  SkinMenu profileMenu_;
  SkinMenu deviceMenu_;
  SkinMenu languageMenu_;
  std::array<std::string, 4> tabNames_;
  QString profileFolder_;  // where the last profile import or export looked

  int busyDepth_ = 0;
  int updateCount_ = 0;
  bool autoHintWanted_ = false;
  Runtime::TimerId hintTimer_ = 0;
  bool finalClose_ = false;
  bool deleteOnExit_ = false;
  bool systemMoving_ = false;
  bool closed_ = false;
  bool allShownNoted_ = false;

  int menus_ = 0, edits_ = 0, numberEdits_ = 0, timers_ = 0, pickers_ = 0;
  LiveModelTicket editsHold_, modelFollow_;
};

}  // namespace merovane
