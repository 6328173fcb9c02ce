// The firmware update flow: which attached devices are offered an update, and the update of one
// device from start to end (choose the image, test it, ask, run the bootloader while the rest of
// the program keeps away from the device, report progress). It also plugs the bootloaders into
// the catalogue's device events.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/catalogue_hooks.h"
#include "device/class_device.h"
#include "update/bootloader_kind1.h"
#include "update/bootloader_kind3.h"
#include "update/firmware_image.h"
#include "update/update_status.h"

namespace merovane {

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
};

class FirmwareUpdater : public CatalogueHooks {
 public:
  static constexpr const char* kQuestionSkin = "skin_message.ini";
  static constexpr const char* kErrorSkin = "skin_message_hint.ini";

  // Results of UpdateDeviceFirmware.
  static constexpr int kUpdateRan = 0;
  static constexpr int kRefused = 1;
  static constexpr int kNoFile = -1;

  FirmwareUpdater(DeviceHost& host, ModelList& devices);

  void SetUi(FirmwareUpdateUi* ui) { ui_ = ui ? ui : &nullUi_; }
  // The window or tool set by SetUi; none when none is.
  FirmwareUpdateUi* CurrentUi() const { return ui_ == &nullUi_ ? nullptr : ui_; }
  // The key sequences (the program loads them from its key file); none until then.
  void SetKeys(const BootloaderKeys& keys);

  // Marks the devices to offer an update and publishes their count; false (nothing done) while
  // the update window runs its update loop. A device found in its bootloader is offered its
  // recovery, ticked in the update window's list.
  bool CheckForFirmwareUpdates();
  // The model's device runs only its bootloader: a mouse or keyboard whose bootloader interface
  // is plugged in without its configuration interface, or a hub that answers as its bootloader
  // (version 0). Updating it is its recovery.
  bool InBootloader(TClassDevice& model) const;
  // Updates `device` from its built-in image or a chosen file; 0 when an update ran (whatever its
  // outcome), 1 when the image was refused or the user declined, -1 when no file was chosen.
  int UpdateDeviceFirmware(TClassDevice& device, UpdateStatusTarget* status, bool interactive, bool useBuiltIn);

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
  // Models whose device was in its bootloader at the last look, by catalogue index.
  std::vector<bool> stranded_;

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
