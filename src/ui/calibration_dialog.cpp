/*
 * Shows the mouse's calibration progress in a skin dialog hosted by the editor form and forwards
 * the user's choices to the mouse. RunModal stores the mouse, resets the cached step and lets the
 * form run the skin, with Setup filling it and OnClick taking its clicks. ShowStep reads the
 * mouse's calibration state and rebuilds the visible elements only when the step or result
 * changed, while the progress bar follows every call. Refresh lets outside code redraw while the
 * dialog is open, and mouse_ is cleared once hosting ends.
 */
#include "ui/calibration_dialog.h"

#include <algorithm>

#include <QFontMetrics>

#include "device/text_source.h"
#include "ui/dialog_styles.h"
#include "ui/edit_window.h"
#include "ui/main_window.h"
#include "ui/skin_names/tavik_calibration.h"

namespace merovane {

namespace names = skin_names::tavik_calibration;
namespace st = dialog_style;

namespace {

// Turns backslashes into forward slashes so the picture name can be joined to the skin folder as a
// path.
std::string SlashPath(std::string file) {
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

// The step picture's file for a state (0 normal, 1 over, 2 down).
std::string StepPicture(int step, bool success, int state) {
  // Step 1 picks the first word and step 2 the second; any other step picks the third on success
  // and the fourth otherwise. Callers pass a state of 0 to 2, which indexes the suffix array.
  const char* word = step == 1 ? names::kStepWords[0] : step == 2 ? names::kStepWords[1] : success ? names::kStepWords[2]
                                                                                              : names::kStepWords[3];
  return SlashPath(std::string(names::kStepPicturePrefix) + word + names::kStepStateSuffixes[static_cast<size_t>(state)]);
}

// The five action buttons that DisableActions greys out while the mouse works on a click.
const char* const kActions[] = {names::kButtonStart, names::kButtonDefault, names::kButtonComplete,
                                names::kButtonCancel, names::kButtonRetry};

}  // namespace

CalibrationDialog::CalibrationDialog(TFormEdit& form, const TextSource& texts, std::filesystem::path skinFolder)
    : form_(form), texts_(texts), skinFolder_(std::move(skinFolder)) {}

void CalibrationDialog::RunModal(TClassDeviceTavik& mouse) {
  mouse_ = &mouse;
  // The reset makes the first ShowStep after opening rebuild the elements, unless the mouse
  // reports step 0 with success -1.
  shownStep_ = 0;
  shownSuccess_ = -1;
  form_.HostDialog(
      names::kFile, [this](TSkin& skin) { Setup(skin); }, nullptr,
      [this](TSkin&, TSkinButton* e) { OnClick(e); }, QRect());
  // From here on, Refresh and OnClick do nothing because both check mouse_.
  mouse_ = nullptr;
}

void CalibrationDialog::Close() { form_.Finish(kEditCancelled); }

void CalibrationDialog::Refresh() {
  // Outside a running dialog this is a no-op, so status reports may call it at any time.
  if (mouse_ && form_.IsOpen()) ShowStep();
}

void CalibrationDialog::Setup(TSkin& s) {
  auto t = [this](int i) { return QString::fromStdU16String(texts_.GetText(i)); };
  // Falls back to an empty font name when the environment has no skins.
  const QString font = form_.Env().skins ? form_.Env().skins->fontName : QString();
  st::Title(s, names::kTitle, t(267));
  st::Label(s, names::kCaptionAttention, t(271), 9, true, 0xC0C0C0, false, -1, font);
  st::Label(s, names::kCaptionStep, t(272), 9, true, 0xC0C0C0, false, -1, font);
  st::Label(s, names::kCaptionDefault, t(281), 9, true, 0xC0C0C0, false, -1, font);
  const std::pair<const char*, int> body[] = {{names::kCaptionAttention1, 273}, {names::kCaptionAttention2, 274},
                                              {names::kCaptionStep1, 275},      {names::kCaptionStep2, 276},
                                              {names::kCaptionStep3, 277},      {names::kCaptionDefault1, 282}};
  for (auto& [name, text] : body) st::Label(s, name, t(text), 8, false, 0xA0A0A0, true, -1, font);
  // The number labels line up with the first line of their captions.
  const std::pair<const char*, const char*> numbers[] = {
      {names::kCaptionAttentionI1, names::kCaptionAttention1}, {names::kCaptionAttentionI2, names::kCaptionAttention2},
      {names::kCaptionStepI1, names::kCaptionStep1},           {names::kCaptionStepI2, names::kCaptionStep2},
      {names::kCaptionStepI3, names::kCaptionStep3}};
  // These are parallel to numbers: entry i is the text of numbers[i].first.
  const char* digits[] = {"1.", "2.", "1.", "2.", "3."};
  for (size_t i = 0; i < std::size(numbers); ++i) {
    TSkinButton* label = s.FindElement(numbers[i].first);
    TSkinButton* caption = s.FindElement(numbers[i].second);
    // Without both elements and a caption text, the label keeps its skin position but still gets
    // its digit below.
    if (label && caption && !caption->caption.isEmpty()) {
      // A wrapped caption is centred in its place as a block: the number goes where its first
      // line is drawn.
      QFont f(font);
      f.setPointSize(caption->styles[0].size);
      f.setBold(caption->styles[0].style & kSkinBold);
      // The one-pixel probe carries the canvas's resolution, so the metrics match the text as
      // drawn on the canvas.
      QImage probe(1, 1, QImage::Format_RGB888);
      probe.setDotsPerMeterX(s.Canvas().dotsPerMeterX());
      probe.setDotsPerMeterY(s.Canvas().dotsPerMeterY());
      QFontMetrics fm(f, &probe);
      const QRect area(caption->textArea.left + 4, caption->textArea.top, caption->textArea.Width() - 4,
                       caption->textArea.Height());
      const QRect needed = fm.boundingRect(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption->caption);
      // With an area 40 pixels high and text needing 24, the block starts 8 pixels below the
      // area's top. A caption taller than its area starts at the top.
      const int top = caption->textArea.top + std::max(0, area.height() - needed.height()) / 2;
      label->textArea.top = top;
      // The label is made exactly one line tall, level with the caption's first line.
      label->textArea.bottom = top + fm.lineSpacing();
    }
    st::Label(s, numbers[i].first, QString::fromLatin1(digits[i]), 8, true, 0xA0A0A0);
  }
  st::Label(s, names::kCaptionActionHint, t(278) + "\n" + t(285), 9, false, 0xC0C0C0, true, 0, font);
  st::Label(s, names::kCaptionResult, t(280), 11, true, 0xFF0000, true, 0, font);
  st::Button(s, names::kButtonStart, t(268), 9);
  st::Button(s, names::kButtonDefault, t(269), 9);
  st::Button(s, names::kButtonComplete, t(270), 9);
  st::Button(s, names::kButtonCancel, t(82), 9);
  st::Button(s, names::kButtonRetry, t(283), 9);
  // Range 0 to 100 starting at 0; the bar stays hidden until step 2 shows it.
  s.MakeProgress(names::kProgressBar, 0, 100, 0, 0, false, false);
  s.SetElementVisible({names::kProgressBar, names::kActionImage}, false);
  // This runs before the check below, so that check overrides the Start and Default buttons
  // enabled at step 1. Because ShowStep only re-enables them when the state changes, they stay
  // greyed out.
  ShowStep();
  // A mouse that is not there or whose firmware is unknown cannot be calibrated.
  if (!mouse_->IsConnected() || !mouse_->FirmwareSupported)
    s.SetElementEnabled({names::kButtonStart, names::kButtonDefault, names::kButtonComplete}, false);
}

void CalibrationDialog::ShowStep() {
  TSkin* s = form_.Skin();
  if (!s || !mouse_) return;
  const CalibrationState& c = mouse_->Calibration();
  // Rebuilding only on a change keeps a stream of progress reports from resetting the elements
  // each time.
  if (c.step != shownStep_ || c.success != shownSuccess_) {
    shownStep_ = c.step;
    shownSuccess_ = c.success;
    s->SetElementVisible({names::kCaptionActionHint, names::kCaptionResult, names::kButtonStart, names::kButtonDefault,
                          names::kButtonComplete, names::kButtonCancel, names::kButtonRetry, names::kProgressBar,
                          names::kActionImage},
                         false);
    // Exit is turned back on because DisableActions turned it off when the last action started.
    s->SetElementEnabled(names::kExit, true);
    const bool success = c.success != 0;
    s->SetElementImages(names::kChangeArea, skinFolder_, StepPicture(c.step, success, 0), StepPicture(c.step, success, 1),
                        StepPicture(c.step, success, 2), "", false);
    switch (c.step) {
      case 1:
        s->SetElementVisible({names::kButtonStart, names::kButtonDefault}, true);
        s->SetElementEnabled({names::kButtonStart, names::kButtonDefault}, true);
        break;
      case 2:
        s->SetElementVisible({names::kCaptionActionHint, names::kActionImage, names::kProgressBar}, true);
        break;
      default:
        if (success) {
          s->SetElementVisible({names::kButtonComplete, names::kActionImage}, true);
          s->SetElementEnabled(names::kButtonComplete, true);
        } else {
          s->SetElementVisible({names::kCaptionResult, names::kButtonCancel, names::kButtonRetry, names::kActionImage}, true);
          s->SetElementEnabled({names::kButtonCancel, names::kButtonRetry}, true);
        }
        break;
    }
  }
  // Outside step 2 the bar shows full, for example 100 after the result arrives.
  s->SetProgressPosition(names::kProgressBar, c.step == 2 ? c.progress : 100);
  s->Present(false);
}

void CalibrationDialog::DisableActions() {
  TSkin* s = form_.Skin();
  if (!s) return;
  s->SetElementEnabled(names::kExit, false);
  for (const char* a : kActions) s->SetElementEnabled(a, false);
  s->Present(false);
}

void CalibrationDialog::OnClick(TSkinButton* e) {
  // Clicks on hidden or disabled elements, or after hosting ended, are ignored.
  if (!e || !mouse_ || !e->visible || !e->enabled) return;
  const std::string& n = e->name;
  // Retry starts a new calibration the same way Start does.
  if (n == names::kButtonStart || n == names::kButtonRetry) {
    DisableActions();
    mouse_->CalibrationClickStart();
  } else if (n == names::kButtonDefault) {
    DisableActions();
    mouse_->CalibrationClickDefault();
  } else if (n == names::kButtonComplete) {
    DisableActions();
    mouse_->CalibrationClickComplete();
  } else if (n == names::kButtonCancel) {
    // Cancel leaves the buttons enabled and only tells the mouse.
    mouse_->CalibrationClickCancel();
  }
}

void OpenCalibrationDialog(PageHost& host, TClassDeviceTavik& mouse) {
  auto* main = dynamic_cast<MainWindow*>(&host);
  // Hosts other than a main window with an editor get no dialog.
  if (!main || !main->Editor) return;
  // The dialog is local to this call, so it exists only while OpenCalibration runs.
  CalibrationDialog dialog(*main->Editor, host.Texts(), host.SkinFolder());
  mouse.OpenCalibration(dialog);
}

}  // namespace merovane
