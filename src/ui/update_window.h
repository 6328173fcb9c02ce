// The update window: the program's one door to firmware updates. A borderless modal window with
// two skinned faces: the list face ("skin_update_hint.ini") lists the devices offered an update,
// each with a tick box, and runs the update of the ticked ones; the progress face
// ("skin_update_exe.ini") shows the device being updated, its state text, a progress bar and the
// red warning, and offers a local Intel HEX file instead of the built-in image.
//
// It opens in list mode (the main window's "Update Tool", the automatic hint, a device found in its
// bootloader) or in device mode ("Update Button": the shown device is updated at once). While an
// update runs it cannot be closed, the main window is busy (its controls, the tray menu and
// automatic profile switching stand still) and the device's own transfers are blocked.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include "app/program.h"
#include "device/text_source.h"
#include "skin/skin.h"
#include "update/firmware_update.h"

namespace merovane {

class SkinWidget;

// The line a device is known by in the window: its display name followed by "(caption, V: x.xx)"
// with its firmware file caption and built-in version ("---" when it has none).
QString UpdateDeviceLine(TClassDevice& device);
// The update tool's hint beyond its own text: a line break and the device line of every device
// offered an update, in catalogue order; empty when none is.
QString UpdateHintText(const ModelList& devices);

class TFormUpdate : public QDialog, public UpdateStatusTarget, public FirmwareUpdateUi {
  Q_OBJECT
 public:
  // The main window's part in an update: busy mode on and off (controls, tray, profile switching).
  struct OwnerServices {
    std::function<void()> enterBusy;
    std::function<void()> leaveBusy;
    // The main window's count of devices offered an update (the update tool's number).
    std::function<void(int)> setUpdateCount;
    // The tray's line while an update runs; empty text: the update ended.
    std::function<void(const QString&)> showTrayState;
  };

  TFormUpdate(Program& program, const TextSource& texts, SkinContext& skins, std::filesystem::path skinFolder,
              QWidget* owner, OwnerServices services);
  ~TFormUpdate() override;

  // Builds both faces, shows the window modally and tears it down. False when a face could not be
  // built (the window is not shown). Every device that runs only its bootloader (`recovery`
  // first) is explained, one question each, and recovered when the user agrees; a device found
  // so while the window is open joins them, and is asked about once the update running ends.
  bool ShowUpdateWindow(bool deviceMode, TClassDevice* recovery = nullptr);

  // The same in steps, for callers that run the window themselves (tests, benchmarks): Open builds
  // and shows it, Close tears it down.
  bool Open(bool deviceMode, TClassDevice* recovery = nullptr);
  void Close();
  bool IsOpen() const { return open_; }

  // ---- the click handler of both faces (as the skin engine reports clicks)
  void OnClick(TSkin& skin, TSkinButton* element);
  // "Update": the update of every ticked device, one after the other.
  void RunUpdateLoop();

  // ---- state, for the main window and tests
  bool DeviceMode() const { return deviceMode_; }
  bool ProgressOnly() const { return progressOnly_; }
  bool ProgressFaceShown() const { return progressShown_; }
  bool LoopRunning() const { return loopRunning_; }
  // An update of any kind runs in this window now (loop, start timer or local file).
  bool Running() const { return running_ > 0; }
  // The catalogue index each list row shows, -1 for none.
  const std::array<int, 10>& Rows() const { return rows_; }
  TSkin* ListFace() const { return listSkin_.get(); }
  TSkin* ProgressFace() const { return progressSkin_.get(); }
  SkinWidget* ListPicture() const { return listPicture_; }
  SkinWidget* ProgressPicture() const { return progressPicture_; }
  QLineEdit* FileEdit() const { return fileEdit_; }
  QString ElementText(TSkin* face, const std::string& name) const;
  // Fires the device-mode start at once instead of after its 100 ms.
  void FireStartTimer() { OnStartTimer(); }

  // ---- seams: the file dialog and the skinned message box (tests answer them)
  std::function<std::optional<std::string>(const FirmwareFileFilter& filter)> ChooseFile;
  std::function<int(const std::string& skinFile, const QString& message, const QString& title, const QString& remark)>
      MessageBox;
  // Called when a progress step arrives and after it was drawn (benchmarks time it).
  std::function<void()> OnProgressArrived;
  std::function<void()> OnProgressDrawn;

  // ---- UpdateStatusTarget: state texts and progress reach the progress face
  void ShowUpdateStatus(int textIndex) override;
  void ProgressBegin(int minimum, int maximum, int position) override;
  void ProgressSet(int position) override;
  void ProgressFinish() override;

  // ---- FirmwareUpdateUi while the window is open
  std::optional<std::string> ChooseFirmwareFile(const FirmwareFileFilter& filter) override;
  int ShowMessageBox(const std::string& skinFile, int textIndex, const std::string& appendix,
                     const std::u16string& title) override;
  void EnableFileEdit(bool enabled) override;
  void SetFileEditText(const std::u16string& text, bool caretAtEnd) override;
  bool DisableMainWindow() override;
  void EnableMainWindow() override;
  void SetUpdateCount(int count) override;
  void OfferRecovery(TClassDevice& device) override;

  // Language texts the window shows.
  static constexpr int kTextTitle = 209;       // "UPDATE"
  static constexpr int kTextCancel = 82;       // "CANCEL"
  static constexpr int kTextUpdate = 216;      // "UPDATE"
  static constexpr int kTextDownload = 217;    // "DOWNLOAD"
  static constexpr int kTextPath = 212;        // "PATH(LOCAL)"
  static constexpr int kTextClose = 213;       // "CLOSE"
  static constexpr int kTextWarning = 254;     // "When updating, do not power off or plug in the device!"
  static constexpr int kTextUnsupported = 265;  // "Unsupported firmware detected!"
  static constexpr uint32_t kStartDelayMs = 100;
  // Devices waiting for their recovery question, in the order they will be asked.
  const std::deque<TClassDevice*>& RecoveryQueue() const { return recoveryQueue_; }

 public slots:
  void reject() override;  // Escape and the window manager's close: refused while an update runs

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString Text(int index) const;
  void BuildListFace();
  void BuildProgressFace();
  void FillRows();
  void UpdateListButtons();
  void ShowListFace();
  void ShowProgressFace();
  void PlaceOverOwner(TSkin& face);
  void OnStartTimer();
  void Browse();
  void QueueRecovery(TClassDevice& device);
  void ScheduleQuestions();
  // Asks about the next device in the queue (one question, one device) and recovers that one
  // device when the user agrees.
  void AskNextRecovery();
  void RunRecovery(TClassDevice& device);
  // Runs one device's update with "Close", "Exit" and "Borwse" held meanwhile.
  int RunOne(TClassDevice& device, bool interactive, bool useBuiltIn, const QString& deviceLine, OlderImage older);
  TClassDevice* CurrentDevice() const;

  Program& program_;
  const TextSource& texts_;
  SkinContext& skins_;
  std::filesystem::path skinFolder_;
  QWidget* owner_;
  OwnerServices services_;

  std::unique_ptr<TSkin> listSkin_;
  std::unique_ptr<TSkin> progressSkin_;
  SkinWidget* listPicture_ = nullptr;
  SkinWidget* progressPicture_ = nullptr;
  QLineEdit* fileEdit_ = nullptr;
  FirmwareUpdateUi* previousUi_ = nullptr;

  bool open_ = false;
  bool deviceMode_ = false;
  bool progressOnly_ = false;
  bool progressShown_ = false;
  bool loopRunning_ = false;
  int running_ = 0;
  bool busyEntered_ = false;
  std::array<int, 10> rows_{};
  Runtime::TimerId startTimer_ = 0;
  std::deque<TClassDevice*> recoveryQueue_;
  Runtime::TimerId questionTimer_ = 0;
  bool asking_ = false;
  int progressMin_ = 0, progressMax_ = 100;
  int progressReached_ = 0;  // the last step the bootloader reported before any finish
  QString trayLine_;
};

}  // namespace merovane
