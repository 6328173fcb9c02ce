// The keyboard's three pages: Performance (key rollover, key repeat delay and speed with a box to
// try them in), Backlight (four lighting slots, effect, brightness, speed, colours, and the
// keyboard picture with the live LED colours, paintable key by key in "Customize") and Assignment
// (the macro keys P1..P4 and game mode with its options). Every change goes into the shown
// profile; lighting and mode changes are previewed on the keyboard at once, key repeat is tried
// out on the desktop until Apply keeps it or Cancel gives the old values back.
#include <algorithm>
#include <map>
#include <optional>
#include <array>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>

#include "app/language.h"
#include "device/function_menu.h"
#include "keyboard/keyboard_device.h"
#include "keyboard/keyboard_rules.h"
#include "macros/key_names.h"
#include "ui/function_menu_popup.h"
#include "ui/macro_editor_window.h"
#include "ui/model_pages.h"
#include "ui/skin_names/keyboard_picture.h"
#include "ui/skin_names/quorl_assignment.h"
#include "ui/skin_names/quorl_backlight.h"
#include "ui/skin_names/quorl_performance.h"
#include "ui/skin_widget.h"

namespace merovane {

namespace {

namespace perf = skin_names::quorl_performance;
namespace light = skin_names::quorl_backlight;
namespace assign = skin_names::quorl_assignment;
namespace pic = skin_names::keyboard_picture;
namespace qs = quorl_settings;

constexpr int kPerformance = 0;
constexpr int kBacklight = 1;
constexpr int kAssignment = 2;
constexpr int kRolloverGroup = 1;
constexpr int kSlotGroup = 2;
constexpr int kTwoColourGroup = 3;
constexpr int kGModeGroup = 4;
constexpr int kPresentTimer = 0;
constexpr int kRepeatTestLength = 256;

struct OptionBox {
  const char* element;
  uint8_t bit;
  int text;
};
constexpr OptionBox kOptions[] = {{assign::kDisAltTab, 0x02, 120},
                                  {assign::kDisAltF4, 0x04, 121},
                                  {assign::kDisShiftTab, 0x01, 122},
                                  {assign::kSwapMacro, 0x80, 124},
                                  {assign::kSwapWasd, 0x40, 176}};

// The keyboard picture: a child of the Backlight page's picture (so it hides with the page) that
// owns its skin, so the skin never outlives the widget it draws on. Mouse events go to `mouse`
// first; it returns true when it took the event (a drag over the keys).
class KeyboardPicture final : public SkinWidget {
 public:
  explicit KeyboardPicture(QWidget* parent) : SkinWidget(parent) {}
  ~KeyboardPicture() override { skin.reset(); }

  std::unique_ptr<TSkin> skin;
  std::function<bool(QMouseEvent*)> mouse;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (!(mouse && mouse(e))) SkinWidget::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(mouse && mouse(e))) SkinWidget::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!(mouse && mouse(e))) SkinWidget::mouseReleaseEvent(e);
  }
};

class KeyboardPages final : public ModelPages, public KeyboardPagesView {
 public:
  KeyboardPages(PageHost& host, TClassDeviceQuorl& keyboard) : ModelPages(host, keyboard), kb_(keyboard) {
    kb_.SetPagesView(this);
  }
  ~KeyboardPages() override {
    kb_.SetPagesView(nullptr);
    // The picture belongs to the Backlight page's picture; when the set goes first it is let go
    // here, so the page never holds a picture whose owner is gone.
    delete picture_.data();
  }

  // ---- what the keyboard asks of its pages
  void RefreshAllPages() override {
    kb_.ReadLiveLeds();
    RefreshAll();
    PresentShown();
    const QuorlProfile& p = Record();
    kb_.ApplyKeyRepeat(p.RepeatDelay(), p.RepeatSpeed(), false);
  }
  void RefreshBacklightPage() override {
    WithSkin(kBacklight, [&](TSkin& s) {
      Refresh(kBacklight, s);
      if (Shown(kBacklight)) s.Present(false);
    });
  }
  void ClearKeyHighlights() override {
    TSkin* s = KeySkin();
    if (!s) return;
    for (const char* key : pic::kKeys) s->SetElementSelected(key, false);
    PresentPictureSoon();
  }
  bool PictureExists() override { return KeySkin() != nullptr; }
  void PaintKey(int element, uint32_t colour, int intensity) override {
    TSkin* s = KeySkin();
    if (!s || element < 0 || element >= static_cast<int>(pic::kKeys.size())) return;
    s->SetSwatchColour(pic::kKeys[static_cast<size_t>(element)], colour, intensity, false);
    PresentPictureSoon();
  }
  void PaintIndicator(const char* element, uint32_t colour, int intensity) override {
    TSkin* s = KeySkin();
    if (!s) return;
    s->SetSwatchColour(element, colour, intensity, false);
    PresentPictureSoon();
  }

 protected:
  void SetUp(int page, TSkin& s) override {
    switch (page) {
      case kPerformance:
        s.MakeLatch({perf::kKeyStdMode, perf::kKeyGameMode}, kRolloverGroup);
        MakeSlider(s, perf::kRepeatDelay, 0, 3);
        MakeSlider(s, perf::kRepeatSpeed, 0, 31);
        repeatTest_ = TextEdit(page, perf::kRepeatDelayTest, kRepeatTestLength);
        break;
      case kBacklight:
        for (size_t i = 0; i < light::kLightEffects.size(); ++i) {
          s.MakeLatch(light::kLightEffects[i], kSlotGroup, false);
          s.LinkElement(light::kLightEffects[i], light::kLightEffectExtRects[i], false, true, false);
        }
        MakeSlider(s, light::kBrightness, 1, 4);
        MakeSlider(s, light::kSpeed, 0, 3);
        for (const char* a : {light::kBasicColorA1, light::kBasicColorA2}) {
          s.MakeLatch(a, kTwoColourGroup, false);
          s.MakeSwatch(a, false);
        }
        s.SetElementVisible(light::kColorChange, false);
        colours_.SetUp(*this, page, s);
        colours_.SetHandlers({[this](int index) { ChooseSwatch(index); },
                              [this](uint32_t colour, bool fromPanel) { ChangeColour(colour, fromPanel); }});
        BuildPicture(s);
        break;
      case kAssignment:
        s.MakeLatch({assign::kGModeOn, assign::kGModeOff}, kGModeGroup);
        for (const OptionBox& o : kOptions) s.MakeLatch(o.element, -1, false);
        // Always on: the Windows keys are off in game mode whatever the user picks.
        s.SetElementSelected(assign::kDisWin, true);
        for (size_t k = 0; k < assign::kMacroButtons.size(); ++k)
          s.LinkElement(assign::kMacroButtons[k], assign::kMacroExtRects[k], false, true, false);
        break;
      default:
        break;
    }
  }

  void RefreshTexts(int page, TSkin& s) override {
    switch (page) {
      case kPerformance:
        Caption(s, perf::kKeyModeCaption, 94);
        Caption(s, perf::kKeyStdModeCaption, 96);
        Caption(s, perf::kKeyGameModeCaption, 252);
        Caption(s, perf::kRepeatDelayTestCaption, 85);
        RefreshRepeatCaptions(s);
        break;
      case kBacklight:
        LightingCaptions(s);
        for (size_t i = 0; i < light::kLightEffects.size(); ++i)
          s.SetElementText(light::kLightEffects[i], QStringLiteral("L%1").arg(i + 1));
        s.SetElementText(light::kBasicColorA1Caption, QStringLiteral("1"));
        s.SetElementText(light::kBasicColorA2Caption, QStringLiteral("2"));
        RefreshEffectName(s);
        break;
      case kAssignment:
        for (size_t k = 0; k < assign::kMacroLabels.size(); ++k)
          s.SetElementText(assign::kMacroLabels[k], QStringLiteral("P%1").arg(k + 1));
        Caption(s, assign::kMacroButtonCaption, 116);
        Caption(s, assign::kGModeOn, 117);
        Caption(s, assign::kGModeOff, 118);
        Caption(s, assign::kGModeFunctionCaption, 119);
        for (const OptionBox& o : kOptions) Caption(s, o.element, o.text);
        Caption(s, assign::kDisWin, 123);
        RefreshMacroKeys(s);
        break;
      default:
        break;
    }
  }

  void Refresh(int page, TSkin& s) override {
    const QuorlProfile& p = Record();
    switch (page) {
      case kPerformance: {
        bool game = p.Setting(qs::kRollover) != 0;
        s.SetElementSelected(perf::kKeyStdMode, !game);
        s.SetElementSelected(perf::kKeyGameMode, game);
        s.SetSliderPosition(perf::kRepeatDelay, p.RepeatDelay());
        s.SetSliderPosition(perf::kRepeatSpeed, p.RepeatSpeed());
        RefreshRepeatCaptions(s);
        break;
      }
      case kBacklight:
        RefreshBacklight(s);
        break;
      case kAssignment: {
        bool on = p.Setting(qs::kGMode) == 1;
        s.SetElementSelected(assign::kGModeOn, on);
        s.SetElementSelected(assign::kGModeOff, !on);
        for (const OptionBox& o : kOptions)
          s.SetElementSelected(o.element, (p.Setting(qs::kGModeOptions) & o.bit) != 0);
        s.SetElementSelected(assign::kDisWin, true);
        RefreshMacroKeys(s);
        break;
      }
      default:
        break;
    }
  }

  void OnShown(int page) override {
    if (page == kPerformance && repeatTest_) repeatTest_->clear();
    // The picture only takes clicks on the Backlight page, and there only for "Customize".
    if (page != kBacklight && picture_) picture_->setEnabled(false);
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
  QuorlProfile& Record() { return kb_.Profile(kb_.CurrentProfile); }
  size_t Slot() { return Record().CurrentSlot(); }
  uint8_t Effect() { return Record().SlotEffect(Slot()); }
  static int Position(TSkin& s, const std::string& element) {
    TSkinButton* e = s.FindElement(element);
    return e ? e->position : 0;
  }
  void PresentShown() {
    for (int p : {kPerformance, kBacklight, kAssignment})
      if (Shown(p)) WithSkin(p, [](TSkin& s) { s.Present(false); });
    if (TSkin* k = KeySkin()) k->Present(false);
  }

  // ---- Performance
  // "Repeat Delay...0.50 Sec.": the dots keep the number apart from the text in every language.
  void RefreshRepeatCaptions(TSkin& s) {
    const QuorlProfile& p = Record();
    const QString dots = QStringLiteral("...");
    s.SetElementText(perf::kRepeatDelayCaption, Text(95) + dots + QString::fromStdU16String(RepeatDelaySuffix(p.RepeatDelay())));
    s.SetElementText(perf::kRepeatSpeedCaption, Text(100) + dots + QString::fromStdU16String(RepeatSpeedSuffix(p.RepeatSpeed())));
  }

  void PerformanceClick(TSkin& s, const std::string& element) {
    QuorlProfile& p = Record();
    if (element == perf::kKeyStdMode || element == perf::kKeyGameMode) {
      p.Setting(qs::kRollover) = element == perf::kKeyGameMode ? 1 : 0;
      kb_.SendPreview(1);
    } else if (element == perf::kRepeatDelay || element == perf::kRepeatSpeed) {
      if (element == perf::kRepeatDelay) p.SetRepeatDelay(Position(s, element));
      else p.SetRepeatSpeed(Position(s, element));
      RefreshRepeatCaptions(s);
      s.Present(false);
      // Tried out on the desktop at once; Apply keeps it, Cancel gives the old values back.
      kb_.ApplyKeyRepeat(p.RepeatDelay(), p.RepeatSpeed(), false);
    }
  }

  // ---- Backlight
  void RefreshEffectName(TSkin& s) {
    auto info = QuorlEffectOf(Effect());
    s.SetElementText(light::kBacklightEffect, info ? Text(info->text) : QString());
  }

  void RefreshBacklight(TSkin& s) {
    const QuorlProfile& p = Record();
    const size_t slot = p.CurrentSlot();
    const uint8_t effect = p.SlotEffect(slot);
    for (size_t i = 0; i < light::kLightEffects.size(); ++i) s.SetElementSelected(light::kLightEffects[i], i == slot);
    RefreshEffectName(s);
    s.SetSliderPosition(light::kBrightness, p.Setting(qs::kBrightness));
    const bool speed = QuorlSpeedSliderEnabled(effect);
    s.SetSliderPosition(light::kSpeed, QuorlSpeedShown(p));
    s.SetElementEnabled({light::kSpeed, light::kSpeedCaption, light::kSpeedFastCaption, light::kSpeedSlowCaption},
                        speed);
    const bool colours = QuorlColoursEnabled(effect);
    const bool seven = QuorlSevenSwatchesShown(effect);
    std::array<uint32_t, 7> palette{};
    int selected = p.ColourIndex(effect, slot);
    if (seven) {
      for (size_t i = 0; i < palette.size(); ++i) palette[i] = p.PaletteColour(effect, slot, i);
    } else {
      selected &= 1;
      palette.fill(kSkinNoColour);
      palette[0] = TwoColour(p, 0);
      palette[1] = TwoColour(p, 1);
    }
    // A hidden element is drawn once with the Hide picture, and the two-colour swatches and the
    // "Color Change" button share their places with the seven swatches: hide first, show last.
    if (!twoColourPictures_ || *twoColourPictures_ != !seven) {
      twoColourPictures_ = !seven;
      static constexpr std::array kNumbers{light::kBasicColorA1Caption, light::kBasicColorA2Caption};
      if (!seven) {
        const auto& f = light::kTwoColourPictures;
        s.SetElementImages(light::kColorChange, host_.SkinFolder(), f[0], f[1], f[2], f[0], false);
        // "1" and "2" on a plain face, not on the frames of the swatches they stand over.
        for (size_t n = 0; n < kNumbers.size(); ++n) {
          const char* plain = light::kNumberPlainPictures[n];
          s.SetElementImages(kNumbers[n], host_.SkinFolder(), plain, plain, plain, plain, false);
        }
      } else {
        const auto& f = light::kColourPictures;
        s.SetElementImages(light::kColorChange, host_.SkinFolder(), f[0], f[1], f[2], f[3], false);
        for (size_t n = 0; n < kNumbers.size(); ++n) {
          const auto& frames = light::kNumberFramePictures[n];
          s.SetElementImages(kNumbers[n], host_.SkinFolder(), frames[0], frames[1], frames[2], frames[3], false);
        }
      }
      s.SetElementVisible(light::kColorChange, false);
    }
    static constexpr std::array kTwo{light::kBasicColorA1, light::kBasicColorA2, light::kBasicColorA1Caption,
                                     light::kBasicColorA2Caption};
    if (seven) {
      for (const char* e : kTwo) s.SetElementVisible(e, false);
    } else {
      for (const char* sw : light::kBasicColors) s.SetElementVisible(sw, false);
    }
    colours_.Show(s, palette, selected, colours, colours);
    if (seven) {
      for (const char* sw : light::kBasicColors) s.SetElementVisible(sw, true);
    } else {
      for (const char* e : kTwo) s.SetElementVisible(e, true);
      s.SetSwatchColour(light::kBasicColorA1, palette[0], 100, false);
      s.SetSwatchColour(light::kBasicColorA2, palette[1], 100, false);
      s.SetElementSelected(light::kBasicColorA1, selected == 0);
      s.SetElementSelected(light::kBasicColorA2, selected == 1);
    }
    if (picture_) picture_->setEnabled(QuorlKeyboardPictureEnabled(effect));
  }

  static uint32_t TwoColour(const QuorlProfile& p, size_t i) {
    const uint8_t* c = &p.bytes[QuorlProfile::kSettingsOffset + qs::kTwoColours + 3 * (i & 1)];
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16;
  }
  static void SetTwoColour(QuorlProfile& p, size_t i, uint32_t colour) {
    uint8_t* c = &p.bytes[QuorlProfile::kSettingsOffset + qs::kTwoColours + 3 * (i & 1)];
    c[0] = colour & 0xFF;
    c[1] = (colour >> 8) & 0xFF;
    c[2] = (colour >> 16) & 0xFF;
  }

  void BacklightClick(TSkin& s, const std::string& element) {
    QuorlProfile& p = Record();
    if (colours_.OnClick(s, element)) return;
    for (size_t i = 0; i < light::kLightEffects.size(); ++i) {
      if (element != light::kLightEffects[i] && element != light::kLightEffectExtRects[i]) continue;
      p.Setting(qs::kSlot) = static_cast<uint8_t>(i);
      RefreshBacklightPage();
      kb_.SendPreview(1);
      return;
    }
    if (element == light::kBacklightEffect) {
      std::vector<std::pair<QString, int>> items;
      for (const QuorlEffectInfo& e : QuorlEffects()) items.emplace_back(Text(e.text), e.code);
      PopupBelow(kBacklight, light::kBacklightEffect, items, Effect(), [this](int n) {
        ChooseQuorlEffect(Record(), static_cast<uint8_t>(n));
        RefreshBacklightPage();
        kb_.SendPreview(1);
      });
    } else if (element == light::kBrightness) {
      SetQuorlBrightness(p, static_cast<uint8_t>(Position(s, element)));
      kb_.SendPreview(1);
    } else if (element == light::kSpeed) {
      SetQuorlEffectSpeed(p, static_cast<uint8_t>(Position(s, element)));
      kb_.SendPreview(1);
    } else if (element == light::kBasicColorA1 || element == light::kBasicColorA2) {
      p.SetColourIndex(qs::kTwoColourEffect, Slot(), element == light::kBasicColorA2 ? 1 : 0);
      RefreshBacklightPage();
      kb_.SendPreview(1);
    }
  }

  void ChooseSwatch(int index) {
    QuorlProfile& p = Record();
    const uint8_t effect = Effect();
    p.SetColourIndex(effect, Slot(), static_cast<uint8_t>(index));
    RefreshBacklightPage();
    if (effect != qs::kCustomize) {
      kb_.SendPreview(1);
      return;
    }
    // Ctrl held while choosing a swatch turns the selected keys off.
    const bool off = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    PaintChecked(p.PaletteColour(effect, Slot(), static_cast<size_t>(index)), off, false);
  }

  void ChangeColour(uint32_t colour, bool fromPanel) {
    QuorlProfile& p = Record();
    const uint8_t effect = Effect();
    const size_t slot = Slot();
    const size_t index = p.ColourIndex(effect, slot);
    if (effect == qs::kTwoColourEffect) SetTwoColour(p, index, colour);
    else p.SetPaletteColour(effect, slot, index < 7 ? index : 0, colour);
    RefreshBacklightPage();
    if (effect == qs::kCustomize) return PaintChecked(colour, false, fromPanel);
    // The panel reports every step of a drag; the keyboard gets the colour it rests on.
    if (fromPanel) kb_.DeferPreview(1);
    else kb_.SendPreview(1);
  }

  // ---- the keyboard picture
  TSkin* KeySkin() const { return picture_ ? picture_->skin.get() : nullptr; }

  void BuildPicture(TSkin& page) {
    TSkinButton* pos = page.FindElement(light::kKeyboardPos);
    QWidget* parent = Picture(kBacklight);
    if (!pos || !parent) return;
    auto* widget = new KeyboardPicture(parent);
    widget->hide();
    std::string file = pic::kFile;
    std::replace(file.begin(), file.end(), '\\', '/');
    widget->skin = TSkin::CreateSkin(host_.Context(), host_.SkinFolder(), file, widget,
                                     [this](TSkin&, TSkinButton* e) { if (e) KeyClicked(e->name); },
                                     pos->elementRect.left, pos->elementRect.top);
    if (!widget->skin) {
      delete widget;
      return;
    }
    TSkin& s = *widget->skin;
    for (const char* key : pic::kKeys) s.MakeTinted(key, 100);
    for (const char* led : pic::kStateLeds) s.MakeTinted(led, 120);
    s.LinkElement("KEY_ENTER", pic::kEnterExt, true, true, false);
    for (size_t e = 0; e < pic::kKeys.size(); ++e) elementOf_[pic::kKeys[e]] = static_cast<int>(e);
    widget->mouse = [this](QMouseEvent* e) { return PictureMouse(e); };
    widget->setEnabled(false);
    widget->show();
    picture_ = widget;
  }

  // The matrix code of key element e when the keyboard gave it a place in the colour maps.
  std::optional<uint8_t> CodeOf(int element) const {
    if (element < 0 || element >= kQuorlKeyElementCount) return std::nullopt;
    const QuorlMatrix& m = kb_.Matrix();
    uint8_t entry = m.elementMap[static_cast<size_t>(element)];
    if (entry == 0) return std::nullopt;
    uint8_t code = static_cast<uint8_t>(entry - 1);
    if (!m.CodeValid(code) || MapIndexOfCode(code) < 0) return std::nullopt;
    return code;
  }

  int ElementOf(const std::string& name) const {
    auto it = elementOf_.find(name);
    return it == elementOf_.end() ? -1 : it->second;
  }

  void KeyClicked(const std::string& name) {
    TSkin* s = KeySkin();
    int element = ElementOf(name);
    if (!s || element < 0 || Effect() != qs::kCustomize) return;
    if (ctrl_) {
      // A key the keyboard gave no place in the colour maps can never be painted: it is not
      // offered as selected either.
      if (!CodeOf(element)) return;
      s->SetElementSelected(name, !s->IsElementSelected(name));
      s->Present(false);
      return;
    }
    for (const char* key : pic::kKeys) s->SetElementSelected(key, false);
    s->Present(false);
    auto code = CodeOf(element);
    if (!code) return;
    if (uint8_t bit = PaintKeyClick(Record(), *code)) kb_.SendPreview(bit);
  }

  std::vector<uint8_t> CheckedCodes() {
    std::vector<uint8_t> codes;
    TSkin* s = KeySkin();
    if (!s) return codes;
    for (size_t e = 0; e < pic::kKeys.size(); ++e) {
      TSkinButton* b = s->FindElement(pic::kKeys[e]);
      if (!b || !b->selected) continue;
      if (auto code = CodeOf(static_cast<int>(e))) codes.push_back(*code);
    }
    return codes;
  }

  void PaintChecked(uint32_t colour, bool off, bool deferred) {
    std::vector<uint8_t> codes = CheckedCodes();
    uint8_t bit = PaintCheckedKeys(Record(), codes, colour, off);
    if (!bit) return;
    if (deferred) kb_.DeferPreview(bit);
    else kb_.SendPreview(bit);
  }

  // The key element under a point of the picture (the Enter key also inside its upper part).
  int KeyAt(QPoint at) {
    TSkin* s = KeySkin();
    if (!s) return -1;
    for (const TSkinButton& b : s->Elements()) {
      if (!b.main.rect.Contains(at.x(), at.y()) && !(b.hitThroughCompanion && b.companionArea.Contains(at.x(), at.y())))
        continue;
      int e = ElementOf(b.name);
      if (e >= 0) return e;
    }
    return -1;
  }

  // Mouse events of the picture before its skin sees them. A press and release on one key is the
  // skin's click; a drag across keys with the left button paints every key it crosses with the
  // current colour and previews the map once, with Ctrl held it selects them instead.
  bool PictureMouse(QMouseEvent* e) {
    ctrl_ = e->modifiers() & Qt::ControlModifier;
    TSkin* s = KeySkin();
    if (!s || Effect() != qs::kCustomize) return false;
    const QPoint at = e->position().toPoint();
    switch (e->type()) {
      case QEvent::MouseButtonPress:
        drag_.clear();
        dragging_ = false;
        if (e->button() != Qt::LeftButton) return false;
        if (int k = KeyAt(at); k >= 0) drag_.push_back(k);
        return false;
      case QEvent::MouseMove: {
        if (!(e->buttons() & Qt::LeftButton) || drag_.empty()) return false;
        int k = KeyAt(at);
        if (k >= 0 && std::find(drag_.begin(), drag_.end(), k) == drag_.end()) {
          drag_.push_back(k);
          if (!dragging_) {
            dragging_ = true;
            // The key the drag started on loses its pressed look.
            s->HandleMouse(-1, -1, false, true);
            if (!ctrl_) for (const char* key : pic::kKeys) s->SetElementSelected(key, false);
          }
        }
        if (!dragging_) return false;
        // The keys crossed so far show as selected while the drag goes on.
        for (int d : drag_)
          if (CodeOf(d)) s->SetElementSelected(pic::kKeys[static_cast<size_t>(d)], true);
        s->Present(false);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        if (!dragging_) return false;
        dragging_ = false;
        std::vector<int> keys;
        keys.swap(drag_);
        s->HandleMouse(-1, -1, false, true);
        if (ctrl_) return true;  // selected, nothing sent
        for (const char* key : pic::kKeys) s->SetElementSelected(key, false);
        s->Present(false);
        std::vector<uint8_t> codes;
        for (int k : keys)
          if (auto code = CodeOf(k)) codes.push_back(*code);
        QuorlProfile& p = Record();
        uint32_t colour = p.PaletteColour(qs::kCustomize, Slot(), std::min<size_t>(p.ColourIndex(qs::kCustomize, Slot()), 6));
        if (uint8_t bit = PaintCheckedKeys(p, codes, colour, false)) kb_.SendPreview(bit);
        return true;
      }
      default:
        return false;
    }
  }

  // Many keys are painted from one live read; the picture is shown once they all are.
  void PresentPictureSoon() {
    if (OneShotPending(kPresentTimer)) return;
    StartOneShot(kPresentTimer, 0, [this] {
      if (TSkin* s = KeySkin()) s->Present(false);
    });
  }

  // ---- Assignment
  void RefreshMacroKeys(TSkin& s) {
    static const TableOnlyLayout layout;
    // The texts the macro editor gives its own assignments ("Ctrl+F5", "RB Click", a macro's name).
    const SetupMacroDescriber describer(host_.Texts(), layout);
    const QuorlProfile& p = Record();
    for (size_t k = 0; k < assign::kMacroButtons.size(); ++k) {
      QString text = QString::fromStdU16String(
          FunctionName(p.GetEntry(k), p.LaunchPath(k), p.SendString(k), host_.Texts(), describer));
      s.SetElementText(assign::kMacroButtons[k], text);
    }
  }

  void AssignmentClick(TSkin& s, const std::string& element) {
    QuorlProfile& p = Record();
    if (element == assign::kGModeOn || element == assign::kGModeOff) {
      p.Setting(qs::kGMode) = element == assign::kGModeOn ? 1 : 0;
      kb_.SendPreview(1);
      return;
    }
    for (size_t k = 0; k < assign::kMacroButtons.size(); ++k) {
      if (element != assign::kMacroButtons[k] && element != assign::kMacroExtRects[k]) continue;
      // The macro keys offer neither mouse buttons, DPI, report rate nor Shift; a choice is kept
      // in the profile and reaches the keyboard with Apply.
      FunctionMenuOptions options;
      options.hideModelItems = true;
      if (RunFunctionMenu(host_, kb_, k, s, Picture(kAssignment), assign::kMacroButtons[k], options)) {
        WithSkin(kAssignment, [&](TSkin& page) {
          RefreshMacroKeys(page);
          page.Present(false);
        });
      }
      return;
    }
    for (const OptionBox& o : kOptions) {
      if (element != o.element) continue;
      uint8_t& bits = p.Setting(qs::kGModeOptions);
      bits = s.IsElementSelected(element) ? (bits | o.bit) : (bits & ~o.bit);
      kb_.SendPreview(1);
      return;
    }
  }

  TClassDeviceQuorl& kb_;
  ColourBlock colours_;
  QLineEdit* repeatTest_ = nullptr;
  QPointer<KeyboardPicture> picture_;
  std::map<std::string, int> elementOf_;
  std::optional<bool> twoColourPictures_;
  std::vector<int> drag_;
  bool dragging_ = false;
  bool ctrl_ = false;
};

}  // namespace

void RegisterKeyboardPages() { RegisterPageSet<KeyboardPages, TClassDeviceQuorl>(); }

}  // namespace merovane
