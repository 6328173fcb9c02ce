// The firmware update flow: which attached devices are offered an update, and the update of one
// device from start to end (choose the image, test it, ask, run the bootloader while the rest of
// the program keeps away from the device, report progress). It also plugs the bootloaders into
// the catalogue's device events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"

#include "device/catalogue_hooks.h"
#include "device/class_device.h"
#include "update/bootloader_kind1.h"
#include "update/bootloader_kind3.h"
#include "update/firmware_image.h"
#include "update/update_status.h"

namespace merovane {

// What an update would change: the firmware the device runs now (none when it runs only its
// bootloader or its version is unknown) and the version of the image about to be written.
struct UpdateVersions {
  int32_t running = -1;
  uint16_t image = 0;
  // The image is older than what runs: a downgrade, never made without the user asking for it.
  bool Older() const { return running >= 0 && image < running; }
  // The question's addition after its text: "\n\n(FW: 1.00)", for a downgrade with both versions,
  // "\n\n(FW: 1.18 → 1.00, older)".
  std::string Appendix() const;
  // Both versions as the tool's question shows them: "0.95 → 1.00", "1.18 → 1.00, older", or the
  // image's alone when nothing runs.
  std::string Change() const;
};

// What the flow asks of the update window, the file dialog, the message box and the main window;
// headless users leave it out (then no file is chosen and every question is declined).
class FirmwareUpdateUi {
 public:
  virtual ~FirmwareUpdateUi() = default;
  // The open dialog (read-only, path and file must exist) with "caption|mask" and the default
  // extension; the chosen path, or none when cancelled.
  virtual std::optional<std::string> ChooseFirmwareFile(const FirmwareFileFilter& /*filter*/) { return std::nullopt; }
  // The skinned message box: language text `textIndex` followed by `appendix`, with a title.
  // Returns 1 for confirmation.
  virtual int ShowMessageBox(const std::string& /*skinFile*/, int /*textIndex*/, const std::string& /*appendix*/,
                             const std::u16string& /*title*/) {
    return 0;
  }
  // The read-only edit that shows the file being used.
  virtual void EnableFileEdit(bool /*enabled*/) {}
  virtual void SetFileEditText(const std::u16string& /*text*/, bool /*caretAtEnd*/) {}
  // Disables the main window unless a skinned dialog already made it modal; true when it did.
  virtual bool DisableMainWindow() { return false; }
  virtual void EnableMainWindow() {}
  // The main window's count of devices offered an update.
  virtual void SetUpdateCount(int /*count*/) {}
  // A device was found running only its bootloader (at start-up or at an arrival): the window
  // offers to recover it. Called from inside device events; a window answers it later.
  virtual void OfferRecovery(TClassDevice& /*device*/) {}
  // The question before an update: language text 221 with the versions in its appendix, in the
  // question skin. Returns 1 to go on.
  virtual int AskUpdate(TClassDevice& device, const UpdateVersions& versions);
};

// What UpdateDeviceFirmware does with an image older than the firmware the device runs.
enum class OlderImage {
  kRefuse,  // refused with a message, nothing sent (the list's automatic run, the tool without --allow-older)
  kAsk,     // asked with both versions shown, even where an update otherwise asks nothing
  kAllow,   // written like any other image (the bootloader's own checks and benchmarks)
};

// Why the last UpdateDeviceFirmware sent nothing.
enum class UpdateRefusal { kNone, kNoFile, kFileError, kDeclined, kOlder };

class FirmwareUpdater : public CatalogueHooks {
 public:
  static constexpr const char* kQuestionSkin = "skin_message.ini";
  static constexpr const char* kErrorSkin = "skin_message_hint.ini";

  // Results of UpdateDeviceFirmware.
  static constexpr int kUpdateRan = 0;
  static constexpr int kRefused = 1;
  static constexpr int kNoFile = -1;

  FirmwareUpdater(DeviceHost& host, ModelList& devices);
  ~FirmwareUpdater() override;

  void SetUi(FirmwareUpdateUi* ui) { ui_ = ui ? ui : &nullUi_; }
  // The window or tool set by SetUi; none when none is.
  FirmwareUpdateUi* CurrentUi() const { return ui_ == &nullUi_ ? nullptr : ui_; }
  // The key sequences (the program loads them from its key file); none until then.
  void SetKeys(const BootloaderKeys& keys);

  // Marks the devices to offer an update and publishes their count; false (nothing done) while
  // the update window runs its update loop. A device found in its bootloader is offered its
  // recovery, ticked in the update window's list. An offer is withdrawn as soon as the device
  // runs firmware that is not older than the image, or leaves; an image older than the running
  // firmware is never offered. With `settled` a mouse or keyboard bootloader counts as stranded
  // only once it has stayed alone for kStrandedSettleMs (the device's two interfaces arrive one
  // after the other); without, as it is now (a look the user asked for).
  bool CheckForFirmwareUpdates(bool settled = true);
  static constexpr uint32_t kStrandedSettleMs = 1000;
  // The model's device runs only its bootloader: a mouse or keyboard whose bootloader interface
  // is plugged in without its configuration interface, or a hub that answers as its bootloader
  // (version 0). Updating it is its recovery.
  bool InBootloader(TClassDevice& model) const;
  // Updates `device` from its built-in image or a chosen file; 0 when an update ran (whatever its
  // outcome), 1 when the image was refused or the user declined, -1 when no file was chosen.
  // An image older than the running firmware is refused or asked about as `older` says.
  int UpdateDeviceFirmware(TClassDevice& device, UpdateStatusTarget* status, bool interactive, bool useBuiltIn,
                           OlderImage older = OlderImage::kAllow);
  // Why the last update sent nothing, and the versions it would have changed.
  UpdateRefusal LastRefusal() const { return lastRefusal_; }
  const UpdateVersions& LastVersions() const { return lastVersions_; }
  // The device's running firmware as a downgrade check sees it: none for a device in its
  // bootloader (its recovery is never a downgrade).
  int32_t RunningVersion(TClassDevice& device) const;

  // Set by the update window while its update loop runs.
  bool UpdateLoopRunning = false;

  FirmwareImage& Image() { return image_; }
  BootloaderKind1& Kind1() { return kind1_; }
  BootloaderKind3& Kind3() { return kind3_; }
  BootHost& Boot() { return bootHost_; }

  // CatalogueHooks: the firmware update's part of the device events.
  void UpdateBootloaderDevice() override;
  void RunFirmwareUpdateCheck() override { CheckForFirmwareUpdates(); }
  void HandleBootReport(HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size) override {
    kind1_.HandleBootReport(device, reportId, data, size);
  }

 private:
  void RunBootloader(TClassDevice& device, UpdateStatusTarget* status);
  // Whether the model's device runs an image older than it could get: an offer is due.
  bool UpdateWanted(TClassDevice& m) const;

  // What the last looks saw of each model's bootloader, by catalogue index.
  struct BootWatch {
    bool alone = false;        // in its bootloader now (not counting a device being updated)
    uint32_t aloneSince = 0;   // since when, on the program's clock
    bool stranded = false;     // taken for a device that runs only its bootloader
    Runtime::TimerId settleTimer = 0;
  };
  std::vector<BootWatch> watch_;
  // Devices newly found stranded whose offer waits for the end of the update loop.
  std::vector<TClassDevice*> offersDue_;
  UpdateRefusal lastRefusal_ = UpdateRefusal::kNone;
  UpdateVersions lastVersions_;

  DeviceHost& host_;
  ModelList& catalogue_;
  FirmwareUpdateUi nullUi_;
  FirmwareUpdateUi* ui_ = &nullUi_;
  BootHost bootHost_;
  FirmwareImage image_;
  BootloaderKind1 kind1_;
  BootloaderKind3 kind3_;
};

}  // namespace merovane
