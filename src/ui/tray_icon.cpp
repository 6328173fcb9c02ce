/*
 * Builds the tray icon and its context menu of Config, a hidden Check Update and Exit. Menu
 * choices and double clicks reach the OnConfig and OnExit callbacks only when they are set. Config
 * stays disabled until SetAvailable(true), which also switches between the normal and unplugged
 * icons. SetEnabled blocks both the menu and the double click. Labels come from language text
 * indices and are set again by ApplyTexts.
 */
#include "ui/tray_icon.h"

#include <cstdio>

#include "app/language.h"

namespace merovane {

TrayIcon::TrayIcon(const Language& language, QIcon normal, QIcon unplugged)
    : language_(language), normal_(std::move(normal)), unplugged_(std::move(unplugged)) {
  config_ = menu_.addAction(QString());
  menu_.setDefaultAction(config_);
  checkUpdateSeparator_ = menu_.addSeparator();
  checkUpdate_ = menu_.addAction(QString());
  menu_.addSeparator();
  exit_ = menu_.addAction(QString());
  // "Check Update" has no function here: firmware images come with the program.
  checkUpdate_->setVisible(false);
  checkUpdateSeparator_->setVisible(false);
  // Config stays disabled until SetAvailable reports a device.
  config_->setEnabled(false);
  connect(config_, &QAction::triggered, this, [this] {
    if (OnConfig) OnConfig();
  });
  connect(exit_, &QAction::triggered, this, [this] {
    if (OnExit) OnExit();
  });
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Any other activation reason is ignored. A double click also does nothing while disabled,
    // while Config is disabled or when no callback is set.
    if (enabled_ && reason == QSystemTrayIcon::DoubleClick && config_->isEnabled() && OnConfig) OnConfig();
  });
  icon_.setContextMenu(&menu_);
  icon_.setToolTip(QString::fromUtf8(kApplicationTitle));
  // Starts in the unplugged look, falling back to the normal icon when unplugged is null.
  icon_.setIcon(unplugged_.isNull() ? normal_ : unplugged_);
  ApplyTexts();
}

TrayIcon::~TrayIcon() { icon_.hide(); }

bool TrayIcon::Available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayIcon::Show() {
  if (!Available()) {
    // warned_ limits the message to once per TrayIcon object.
    if (!warned_) {
      warned_ = true;
      std::fprintf(stderr,
                   "merovane: this desktop has no system tray; the window stays reachable by starting "
                   "merovane again\n");
    }
    return false;
  }
  icon_.show();
  return true;
}

void TrayIcon::SetAvailable(bool available) {
  available_ = available;
  config_->setEnabled(available);
  // The unplugged icon is used only when unavailable and not null. A null result leaves the
  // current icon as it is.
  QIcon icon = available || unplugged_.isNull() ? normal_ : unplugged_;
  if (!icon.isNull()) icon_.setIcon(icon);
}

void TrayIcon::SetEnabled(bool on) {
  enabled_ = on;
  menu_.setEnabled(on);
}

void TrayIcon::ApplyTexts() {
  config_->setText(QString::fromStdU16String(language_.GetText(5)));
  checkUpdate_->setText(QString::fromStdU16String(language_.GetText(214)));
  exit_->setText(QString::fromStdU16String(language_.GetText(6)));
}

}  // namespace merovane
