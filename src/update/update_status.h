// Where the bootloader procedure reports what it is doing: a state text chosen by its index in the
// language table and a progress bar. The update window implements it with its skin; tests record.
#pragma once

namespace merovane {

// Language texts of the firmware update.
namespace update_text {
constexpr int kFileError = 220;        // "Firmware file error!"
constexpr int kConfirmUpdate = 221;    // "Are you sure to update the firmware?"
constexpr int kInitialising = 222;     // "Device initial…"
constexpr int kInitFailed = 223;       // "Device initial failed!"
constexpr int kWriting = 224;          // "Data written in ..."
constexpr int kWriteFailed = 225;      // "Data write failed!"
constexpr int kVerifying = 226;        // "Data Verification ..."
constexpr int kVerifyFailed = 227;     // "Data validation failed!"
constexpr int kRebooting = 228;        // "Device reboot…"
constexpr int kRestartFailed = 229;    // "Device restart failed, please manually insert the device!"
constexpr int kUpdateSucceeded = 230;  // "Firmware update is successful."
}  // namespace update_text

class UpdateStatusTarget {
 public:
  virtual ~UpdateStatusTarget() = default;
  // The state-text element shows language text `textIndex`.
  virtual void ShowUpdateStatus(int textIndex) = 0;
  // The progress element becomes a bar with this range and position.
  virtual void ProgressBegin(int minimum, int maximum, int position) = 0;
  virtual void ProgressSet(int position) = 0;
  // Position := the bar's maximum.
  virtual void ProgressFinish() = 0;
};

}  // namespace merovane
