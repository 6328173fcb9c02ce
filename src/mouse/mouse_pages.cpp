// The mouse's three pages: Performance (DPI levels and their values, double-click time, pointer
// speed and acceleration, report rate, lift-off distance, angle snapping), Backlight (effect,
// speed, brightness, colour) and Assignment (the eight buttons in both layers). Every change goes
// into the shown profile; DPI level and lighting changes are previewed on the mouse at once.
#include <array>
#include <string>

#include "app/language.h"
#include "core/wide_text.h"
#include "device/function_menu.h"
#include "macros/key_names.h"
#include "mouse/mouse_device.h"
#include "mouse/mouse_rules.h"
#include "ui/calibration_dialog.h"
#include "ui/function_menu_popup.h"
#include "ui/macro_editor_window.h"
#include "ui/model_pages.h"
#include "ui/skin_names/tavik_assignment.h"
#include "ui/skin_names/tavik_backlight.h"
#include "ui/skin_names/tavik_performance.h"

namespace merovane {

namespace {

namespace perf = skin_names::tavik_performance;
namespace light = skin_names::tavik_backlight;
namespace assign = skin_names::tavik_assignment;
namespace ts = tavik_settings;

// Page indices; SetUp, RefreshTexts, Refresh and OnClick switch on them, and PaintLedSim and
// PresentShown walk all three.
constexpr int kPerformance = 0;
constexpr int kBacklight = 1;
constexpr int kAssignment = 2;
// Latch group ids for SetUp. The lift-off latches share group 2, and Refresh still clears all
// three before selecting one.
constexpr int kDpiGroup = 1;
constexpr int kLiftOffGroup = 2;
// Timer id for the one-shot that ChangeColour starts after a drag over the colour panel.
constexpr int kPanelPreviewTimer = 0;
// The effect popup lists effect numbers 0 through 8.
constexpr int kEffectCount = 9;
// Indexed by the stored lift-off value. PerformanceClick writes the index 0..2 of the clicked
// latch, and Refresh selects the entry LiftOffShown picks.
constexpr const char* kLiftOff[] = {perf::kLiftOffAuto, perf::kLiftOffLow, perf::kLiftOffHigh};

class MousePages final : public ModelPages, public MousePagesView {
 public:
  // Registers as the mouse's pages view; the destructor clears it again, so the mouse never calls
  // a destroyed view.
  MousePages(PageHost& host, TClassDeviceTavik& mouse) : ModelPages(host, mouse), mouse_(mouse) {
    mouse_.SetPagesView(this);
  }
  ~MousePages() override { mouse_.SetPagesView(nullptr); }

  // ---- what the mouse asks of its pages
  void RefreshAllPages() override {
    // The flag is true only during this full refresh, so RefreshDpi overwrites the DPI boxes from
    // the record here. Other refreshes leave typed, unapplied text alone.
    setDpiTexts_ = true;
    RefreshAll();
    setDpiTexts_ = false;
    PresentShown();
  }
  void RefreshReportRateSlider() override {
    WithSkin(kPerformance, [&](TSkin& s) {
      s.SetSliderPosition(perf::kReportRateTrackBar, SliderFromReportRate(Record().Setting(ts::kReportRate)));
    });
  }
  void RefreshBacklightPage() override {
    WithSkin(kBacklight, [&](TSkin& s) {
      Refresh(kBacklight, s);
      s.Present(false);
    });
  }
  void PaintLedSim(uint32_t colour, int intensity) override {
    // The LED swatch is tinted on every page, so each of the three gets the same colour and
    // intensity.
    for (int p : {kPerformance, kBacklight, kAssignment})
      WithSkin(p, [&](TSkin& s) { s.SetSwatchColour(perf::kLedSim, colour, intensity, Shown(p)); });
  }
  bool GetDpiEditTexts(std::array<std::u16string, 6>& texts) override {
    for (size_t i = 0; i < 6; ++i) {
      // One missing box makes the whole answer false, and texts may already be partly filled by
      // then.
      if (!dpiEdits_[i]) return false;
      texts[i] = dpiEdits_[i]->text().toStdU16String();
    }
    return true;
  }
  void SetDpiEditText(int level, const std::u16string& text) override {
    // Out-of-range levels and missing boxes are ignored.
    if (level >= 0 && level < 6 && dpiEdits_[static_cast<size_t>(level)])
      dpiEdits_[static_cast<size_t>(level)]->setText(QString::fromStdU16String(text));
  }
  bool MouseFnLayerShown() override { return fnLayer_; }

 protected:
  void SetUp(int page, TSkin& s) override {
    switch (page) {
      case kPerformance: {
        for (const char* mode : perf::kDpiModes) s.MakeLatch(mode, kDpiGroup, false);
        s.MakeLatch({perf::kLiftOffAuto, perf::kLiftOffLow, perf::kLiftOffHigh}, kLiftOffGroup);
        s.MakeLatch(perf::kCursorAcceleration, -1, false);
        // Slider ranges: double-click 0..10, pointer speed -5..5, report rate 0..3 and angle
        // snapping 0..4. PerformanceClick stores the angle-snapping position unchanged.
        MakeSlider(s, perf::kClickTrackBar, 0, 10);
        MakeSlider(s, perf::kCursorSpeedTrackBar, -5, 5);
        MakeSlider(s, perf::kReportRateTrackBar, 0, 3);
        MakeSlider(s, perf::kAngleSnappingTrackBar, 0, 4);
        for (size_t i = 0; i < 6; ++i) {
          QLineEdit* e = NumberEdit(page, perf::kDpiEdits[i], 5);
          // Stored even when null, so GetDpiEditTexts and RefreshDpi can tell a box is absent.
          dpiEdits_[i] = e;
          if (!e) continue;
          // textEdited fires for user edits only, so the setText inside the handler does not
          // trigger it again.
          QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            // Above 12000 the box shows "12000" at once; the rest waits for Apply.
            QString shown = QString::fromStdU16String(DpiTextWhileTyping(t.toStdU16String()));
            if (shown != t) e->setText(shown);
          });
        }
        break;
      }
      case kBacklight:
        MakeSlider(s, light::kLightBrightTrackBar, 0, 3);  // the lighting speed
        MakeSlider(s, light::kLightSpeedTrackBar, 1, 4);   // the lighting brightness
        colours_.SetUp(*this, page, s);
        // Swatch picks go to ChooseSwatch; colour changes go to ChangeColour, with fromPanel
        // marking a drag over the panel.
        colours_.SetHandlers({[this](int index) { ChooseSwatch(index); },
                              [this](uint32_t colour, bool fromPanel) { ChangeColour(colour, fromPanel); }});
        break;
      case kAssignment:
        s.MakeLatch(assign::kKeyCaption, -1, false);
        break;
      default:
        break;
    }
    s.MakeTinted(perf::kLedSim, 100);
  }

  void RefreshTexts(int page, TSkin& s) override {
    switch (page) {
      case kPerformance:
        Caption(s, perf::kDpiCaption, 241);
        Caption(s, perf::kDpiLevelSelectCaption, 255);
        Caption(s, perf::kDpiUnitCaption, 266);
        Caption(s, perf::kDoubleClickCaption, 243);
        Caption(s, perf::kCursorSpeedCaption, 244);
        Caption(s, perf::kCursorAcceleration, 245);
        Caption(s, perf::kReportRateCaption, 250);
        Caption(s, perf::kSurfaceCalibration, 267);
        Caption(s, perf::kLiftOffCaption, 294);
        Caption(s, perf::kLiftOffAuto, 295);
        Caption(s, perf::kLiftOffLow, 296);
        Caption(s, perf::kLiftOffHigh, 297);
        Caption(s, perf::kAngleSnappingCaption, 298);
        Caption(s, perf::kClickFastCaption, 99);
        Caption(s, perf::kClickSlowCaption, 98);
        Caption(s, perf::kCursorSpeedSlowCaption, 98);
        Caption(s, perf::kCursorSpeedFastCaption, 99);
        // Label i shows 125 shifted left by i, so position 0 reads 125 and position 3 reads 1000.
        for (size_t i = 0; i < perf::kReportRateLabels.size(); ++i)
          s.SetElementText(perf::kReportRateLabels[i], QString::number(125 << i));
        break;
      case kBacklight:
        LightingCaptions(s);
        RefreshEffectName(s);
        break;
      case kAssignment:
        RefreshButtons(s);
        break;
      default:
        break;
    }
  }

  void Refresh(int page, TSkin& s) override {
    TavikProfile& p = Record();
    switch (page) {
      case kPerformance:
        s.SetSliderPosition(perf::kReportRateTrackBar, SliderFromReportRate(p.Setting(ts::kReportRate)));
        s.SetSliderPosition(perf::kClickTrackBar, SliderFromDoubleClick(p.DoubleClickTime()));
        s.SetSliderPosition(perf::kCursorSpeedTrackBar, SliderFromPointerSpeed(p.PointerSpeed()));
        s.SetElementSelected(perf::kCursorAcceleration, p.PointerAcceleration());
        // All three lift-off latches are cleared first so exactly one stays selected.
        s.SetElementSelected({perf::kLiftOffAuto, perf::kLiftOffLow, perf::kLiftOffHigh}, false);
        s.SetElementSelected(kLiftOff[LiftOffShown(p.Setting(ts::kLiftOff))], true);
        s.SetSliderPosition(perf::kAngleSnappingTrackBar, p.Setting(ts::kAngleSnapping));
        RefreshDpi(s);
        break;
      case kBacklight: {
        // Brings the record's colour selection in line before the page reads SelectedColour below.
        SyncColourSelection(p);
        uint8_t effect = p.Setting(ts::kEffect);
        auto info = EffectOf(effect);
        // The same crossed pairing as in SetUp: the Bright track bar carries speed, the Speed
        // track bar brightness.
        s.SetSliderPosition(light::kLightBrightTrackBar, p.Setting(ts::kSpeed));
        s.SetSliderPosition(light::kLightSpeedTrackBar, p.Setting(ts::kBrightness));
        // Whether each slider and the swatches can be used depends on the current effect.
        s.SetElementEnabled(light::kLightBrightTrackBar, SpeedSliderEnabled(effect));
        s.SetElementEnabled(light::kLightSpeedTrackBar, BrightnessSliderEnabled(effect));
        std::array<uint32_t, 7> basic{};
        for (size_t i = 0; i < basic.size(); ++i) basic[i] = p.BasicColour(i);
        colours_.Show(s, basic, p.SelectedColour(), ColourSwatchesEnabled(effect), info && info->colour);
        RefreshEffectName(s);
        break;
      }
      case kAssignment:
        RefreshButtons(s);
        break;
      default:
        break;
    }
  }

  // Only the Performance page has DPI boxes to bring in line when shown.
  void OnShown(int page) override {
    if (page != kPerformance) return;
    // The boxes show what Apply would take from them.
    for (QLineEdit* e : dpiEdits_) {
      if (!e) continue;
      QString shown = QString::fromStdU16String(DpiTextWhileTyping(e->text().toStdU16String()));
      if (shown != e->text()) e->setText(shown);
    }
  }

  void OnClick(int page, TSkin& s, const std::string& element) override {
    switch (page) {
      case kPerformance: return PerformanceClick(s, element);
      case kBacklight: return BacklightClick(s, element);
      case kAssignment: return AssignmentClick(s, element);
      default: return;
    }
  }

 private:
  // Fetched anew on each call, so popup callbacks read the profile shown when they run rather than
  // a captured reference.
  TavikProfile& Record() { return mouse_.Profile(mouse_.CurrentProfile); }
  void Preview() { mouse_.SendPreview(false, false); }
  // 0 when the element is missing.
  static int Position(TSkin& s, const std::string& element) {
    TSkinButton* e = s.FindElement(element);
    return e ? e->position : 0;
  }
  // Pages that are not shown are not presented.
  void PresentShown() {
    for (int p : {kPerformance, kBacklight, kAssignment})
      if (Shown(p)) WithSkin(p, [](TSkin& s) { s.Present(false); });
  }

  // ---- Performance
  void RefreshDpi(TSkin& s) {
    TavikProfile& p = Record();
    if (setDpiTexts_) {
      for (size_t i = 0; i < 6; ++i) {
        if (!dpiEdits_[i]) continue;
        // The record stores DPI in steps of 100 above 100, so a stored 7 shows as "800". Text is
        // set only when it differs.
        QString text = QString::number(p.Setting(ts::DpiValue(i)) * 100 + 100);
        if (dpiEdits_[i]->text() != text) dpiEdits_[i]->setText(text);
      }
    }
    // NormaliseDpiLevels gives the level count n; levels at n or above are disabled, and their
    // boxes are disabled and passed to Want as false.
    int n = NormaliseDpiLevels(p);
    size_t current = p.Setting(ts::kDpiLevel);
    for (size_t i = 0; i < 6; ++i) {
      s.SetElementSelected(perf::kDpiModes[i], i == current);
      s.SetElementEnabled(perf::kDpiModes[i], static_cast<int>(i) < n);
      if (dpiEdits_[i]) {
        dpiEdits_[i]->setEnabled(static_cast<int>(i) < n);
        Want(dpiEdits_[i], static_cast<int>(i) < n);
      }
    }
    s.SetElementText(perf::kDpiLevelSelect, QString::number(n));
  }

  void PerformanceClick(TSkin& s, const std::string& element) {
    TavikProfile& p = Record();
    for (size_t i = 0; i < 6; ++i) {
      if (element != perf::kDpiModes[i]) continue;
      // Redraw and preview only when ChooseDpiLevel reports a change; the click is consumed either
      // way.
      if (ChooseDpiLevel(p, static_cast<int>(i))) {
        RefreshDpi(s);
        Preview();
      }
      return;
    }
    for (uint8_t v = 0; v < 3; ++v) {
      if (element != kLiftOff[v]) continue;
      // The latch group already shows the choice, so lift-off needs no refresh, and it is not
      // previewed.
      p.Setting(ts::kLiftOff) = v;
      return;
    }
    if (element == perf::kDpiLevelSelect) {
      std::vector<std::pair<QString, int>> items;
      for (int n = 2; n <= 5; ++n) items.emplace_back(QString::number(n), n);
      // Offers 2 to 5 levels, starting at the current normalised count. The page is redrawn after
      // every pick, but the preview is sent only when ChooseDpiLevelCount returns true.
      PopupBelow(kPerformance, perf::kDpiLevelSelect, items, NormaliseDpiLevels(p), [this](int n) {
        bool moved = ChooseDpiLevelCount(Record(), n);
        WithSkin(kPerformance, [&](TSkin& s) {
          RefreshDpi(s);
          s.Present(false);
        });
        if (moved) Preview();
      });
    } else if (element == perf::kClickTrackBar) {
      p.SetDoubleClickTime(DoubleClickFromSlider(Position(s, element)));
    } else if (element == perf::kCursorSpeedTrackBar) {
      p.SetPointerSpeed(PointerSpeedFromSlider(Position(s, element)));
    } else if (element == perf::kCursorAcceleration) {
      p.SetPointerAcceleration(s.IsElementSelected(element));
    } else if (element == perf::kReportRateTrackBar) {
      p.Setting(ts::kReportRate) = ReportRateFromSlider(Position(s, element));
    } else if (element == perf::kAngleSnappingTrackBar) {
      p.Setting(ts::kAngleSnapping) = static_cast<uint8_t>(Position(s, element));
    } else if (element == perf::kSurfaceCalibration) {
      OpenCalibrationDialog(host_, mouse_);
    }
  }

  // ---- Backlight
  void RefreshEffectName(TSkin& s) {
    // An effect number EffectOf does not know leaves the name empty.
    auto info = EffectOf(Record().Setting(ts::kEffect));
    s.SetElementText(light::kBacklightEffect, info ? Text(info->text) : QString());
  }

  void BacklightClick(TSkin& s, const std::string& element) {
    TavikProfile& p = Record();
    // The colour block gets the click first; anything it handles goes no further.
    if (colours_.OnClick(s, element)) return;
    if (element == light::kBacklightEffect) {
      std::vector<std::pair<QString, int>> items;
      for (int n = 0; n < kEffectCount; ++n) items.emplace_back(Text(EffectOf(static_cast<uint8_t>(n))->text), n);
      // The popup's current item is the effect with its top bit masked off.
      PopupBelow(kBacklight, light::kBacklightEffect, items, p.Setting(ts::kEffect) & 0x7F, [this](int n) {
        ChooseEffect(Record(), static_cast<uint8_t>(n));
        RefreshBacklightPage();
        Preview();
      });
    } else if (element == light::kLightBrightTrackBar) {
      // Every speed or brightness move is previewed at once.
      p.Setting(ts::kSpeed) = static_cast<uint8_t>(Position(s, element));
      Preview();
    } else if (element == light::kLightSpeedTrackBar) {
      p.Setting(ts::kBrightness) = static_cast<uint8_t>(Position(s, element));
      Preview();
    }
  }

  void ChooseSwatch(int index) {
    ChooseBasicColour(Record(), index);
    RefreshBacklightPage();
    Preview();
  }

  // The colour is stored, shown and previewed immediately; a panel drag also schedules one more
  // preview 200 ms later.
  void ChangeColour(uint32_t colour, bool fromPanel) {
    ColourBlock::TakeSelectedColour(Record(), colour);
    RefreshBacklightPage();
    Preview();
    // A drag over the panel ends with the colour it stopped at on the mouse.
    if (fromPanel) StartOneShot(kPanelPreviewTimer, 200, [this] { Preview(); });
  }

  // ---- Assignment
  void RefreshButtons(TSkin& s) {
    // One layout object shared by every call; the describer is built for each refresh.
    static const TableOnlyLayout layout;
    // The texts the macro editor gives its own assignments ("Ctrl+F5", "RB Click", a macro's name).
    const SetupMacroDescriber describer(host_.Texts(), layout);
    TavikProfile& p = Record();
    QString caption = Text(116);
    // In the FN layer the caption gains " [", text 56 and " + ]".
    if (fnLayer_) caption += QStringLiteral(" [") + Text(56) + QStringLiteral(" + ]");
    s.SetElementText(assign::kKeyCaption, caption);
    s.SetElementSelected(assign::kKeyCaption, fnLayer_);
    for (size_t b = 0; b < assign::kButtons.size(); ++b) {
      // FN-layer entries follow the eight base entries, so button 3 maps to entry 3 or, in the FN
      // layer, entry 11.
      size_t e = b + (fnLayer_ ? 8 : 0);
      AssignmentEntry entry = p.GetEntry(e);
      // Read from the base-layer entry b. A button whose base assignment is the Mouse FN code
      // shows text 56 in the FN layer and cannot be clicked there.
      bool mouseFn = fnLayer_ && p.Entry(b)[kEntryBlockOffset + kBlockCodeOffset] == kMouseFnCode;
      QString text = mouseFn ? Text(56)
                             : QString::fromStdU16String(FunctionName(entry, p.LaunchPath(e), p.SendString(e),
                                                                      host_.Texts(), describer));
      s.SetElementText(assign::kButtons[b], text);
      s.SetElementEnabled(assign::kButtons[b], !mouseFn);
    }
  }

  void AssignmentClick(TSkin& s, const std::string& element) {
    if (element == assign::kKeyCaption) {
      // The caption latch switches between the two layers.
      fnLayer_ = s.IsElementSelected(element);
      RefreshButtons(s);
      s.Present(false);
      return;
    }
    // Base buttons give 1..8 and FN buttons 9..16; 0 means the click hit no button.
    int m = 0;
    for (size_t i = 0; i < 8; ++i) {
      if (element == assign::kButtons[i]) m = static_cast<int>(i) + 1;
      if (element == assign::kFnButtons[i]) m = static_cast<int>(i) + 9;
    }
    if (m == 0) return;
    int entry = AssignmentEntryForButton(m, fnLayer_);
    // When the menu is not allowed for this entry, a hint is shown and no menu opens.
    if (!AssignmentMenuAllowed(Record(), entry)) {
      host_.ShowMessageBox("skin_message_hint.ini", Text(kTextAtLeastOneClick), QString(), QString());
      return;
    }
    FunctionMenuOptions options;
    options.mouseFnLayer = fnLayer_;
    // Buttons are redrawn only when RunFunctionMenu returns true.
    if (RunFunctionMenu(host_, mouse_, static_cast<size_t>(entry), s, Picture(kAssignment), element, options)) {
      RefreshButtons(s);
      s.Present(false);
    }
  }

  TClassDeviceTavik& mouse_;
  std::array<QLineEdit*, 6> dpiEdits_{};
  ColourBlock colours_;
  // Also answers MouseFnLayerShown, which decides whether the mouse offers the shift function.
  bool fnLayer_ = false;
  // True until the first RefreshAllPages, so refreshes before that also fill the DPI boxes from
  // the record.
  bool setDpiTexts_ = true;
};

}  // namespace

// Registers the page set for the mouse model.
void RegisterMousePages() { RegisterPageSet<MousePages, TClassDeviceTavik>(); }

}  // namespace merovane
