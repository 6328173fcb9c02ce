// The skinned message box: a small modal window that shows a title, a message and a remark and
// lets the user confirm or cancel. Its whole face comes from the skin file the caller names:
// "skin_message.ini" for questions with "Ok" and "Cancel", "skin_message_hint.ini" for notices.
//
//   MessageBoxEnv env{&skinContext, skinFolder, &language, mainWindow};
//   if (ShowMessageBox(env, "skin_message.ini", message, title, remark) == kMessageBoxOk) ...
//
// Treat every result other than kMessageBoxOk as "cancelled".
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QDialog>
#include <QString>

#include "device/text_source.h"
#include "skin/skin.h"

namespace merovane {

class SkinWidget;

inline constexpr int kMessageBoxOk = 1;      // the user chose "Ok" (click or Enter)
inline constexpr int kMessageBoxCancel = 2;  // "Cancel", "Exit", Escape, window close, or no skin

// What every message box needs from the program.
struct MessageBoxEnv {
  SkinContext* skins = nullptr;           // runtime, language font, modal-dialog depth
  std::filesystem::path skinFolder;       // the folder the skin file is relative to
  const TextSource* texts = nullptr;      // language texts; none: the English words
  QWidget* owner = nullptr;               // the main window: modal over it and centred on it
};

// The window itself. ShowMessageBox is the usual way in; tests and callers that need the window
// before it runs (for instance to look at it) construct it directly.
class SkinMessageBox : public QDialog {
  Q_OBJECT
 public:
  // Builds the skin from env.skinFolder / skinFile; an empty title shows "Warning!" in the current
  // language. When the skin cannot be built, Ready() is false and Run() returns kMessageBoxCancel.
  SkinMessageBox(const MessageBoxEnv& env, const std::string& skinFile, const QString& message,
                 const QString& title, const QString& remark);
  ~SkinMessageBox() override;

  bool Ready() const { return skin_ != nullptr; }
  TSkin* Skin() const { return skin_.get(); }
  SkinWidget* Picture() const { return picture_; }

  // Places the window over its owner (on the screen when none) and runs it modally.
  int Run();

  // Element names the window looks up.
  static constexpr char kCaptionTitle[] = "Caption Title";
  static constexpr char kCaptionMessage[] = "Caption Message";
  static constexpr char kCaptionRemark[] = "Caption Message1";
  static constexpr char kOk[] = "Ok";
  static constexpr char kCancel[] = "Cancel";
  static constexpr char kExit[] = "Exit";

  // Language texts it uses.
  static constexpr int kTextWarning = 136;
  static constexpr int kTextOk = 80;
  static constexpr int kTextCancel = 82;

 public slots:
  void reject() override;  // Escape and the window manager's close: cancel

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void OnClick(TSkinButton* element);
  bool CanConfirm() const;
  QString Text(int index, const char* english) const;

  MessageBoxEnv env_;
  SkinWidget* picture_ = nullptr;
  std::unique_ptr<TSkin> skin_;
};

// Shows the message box and returns kMessageBoxOk when the user confirmed, kMessageBoxCancel
// otherwise (also when the skin cannot be built).
int ShowMessageBox(const MessageBoxEnv& env, const std::string& skinFile, const QString& message,
                   const QString& title, const QString& remark = {});

}  // namespace merovane
