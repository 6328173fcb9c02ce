// The mouse's surface calibration dialog ("Tavik\skin_calibration.ini"), hosted by the editor
// window: the explanation, the start, a progress bar that follows the mouse's status reports,
// success and failure, and the way back to the mouse's default calibration. The mouse model runs
// the steps; this is their face.
#pragma once

#include <filesystem>

#include "mouse/mouse_device.h"
#include "skin/skin.h"

namespace merovane {

class PageHost;
class TFormEdit;
class TextSource;

class CalibrationDialog : public CalibrationDialogView {
 public:
  CalibrationDialog(TFormEdit& form, const TextSource& texts, std::filesystem::path skinFolder);

  void RunModal(TClassDeviceTavik& mouse) override;
  void Close() override;
  void Refresh() override;

 private:
  void Setup(TSkin& skin);
  void OnClick(TSkinButton* element);
  void ShowStep();
  void DisableActions();

  TFormEdit& form_;
  const TextSource& texts_;
  std::filesystem::path skinFolder_;
  TClassDeviceTavik* mouse_ = nullptr;
  int shownStep_ = 0;
  int shownSuccess_ = -1;
};

// "Surface Calibration" on the Performance page: the mouse enters calibration and, when it
// agrees, the dialog runs until it closes; the mouse then leaves calibration whichever way the
// dialog was left. Nothing is shown when the mouse refuses.
void OpenCalibrationDialog(PageHost& host, TClassDeviceTavik& mouse);

}  // namespace merovane
