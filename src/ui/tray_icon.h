// The tray icon: the normal icon while a device is available, the unplugged icon otherwise, the
// hint "Merovane Application Software", and the menu "Config" (opens the window), "Check Update"
// (hidden) and "Exit". Where the desktop has no tray the program says so once and keeps the
// window reachable instead.
#pragma once

#include <functional>

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "ui/skin_menu.h"

namespace merovane {

class Language;

inline constexpr char kApplicationTitle[] = "Merovane Application Software";

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  TrayIcon(const Language& language, QIcon normal, QIcon unplugged);
  ~TrayIcon() override;

  // Shows the icon when the desktop has a tray; false (and one line on stderr) when it has none.
  bool Show();
  bool Available() const;
  void SetAvailable(bool available);
  bool IsAvailableState() const { return available_; }
  // Disabled while the window is busy: no menu, no double click.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  void ApplyTexts();

  QSystemTrayIcon& Icon() { return icon_; }
  QMenu& Menu() { return menu_; }
  QAction* ConfigAction() const { return config_; }
  QAction* CheckUpdateAction() const { return checkUpdate_; }
  QAction* ExitAction() const { return exit_; }

  std::function<void()> OnConfig;
  std::function<void()> OnExit;

 private:
  const Language& language_;
  QIcon normal_, unplugged_;
  QSystemTrayIcon icon_;
  SkinMenu menu_;
  QAction* config_ = nullptr;
  QAction* checkUpdateSeparator_ = nullptr;
  QAction* checkUpdate_ = nullptr;
  QAction* exit_ = nullptr;
  bool available_ = false;
  bool enabled_ = true;
  bool warned_ = false;
};

}  // namespace merovane
