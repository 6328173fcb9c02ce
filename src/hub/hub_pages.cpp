// The hub's one page, Backlight: lighting on or off, the effect with its speed, brightness and
// direction, and the colour. Every change goes into the shown profile and is previewed on the hub.
#include <array>

#include "hub/hub_device.h"
#include "hub/hub_rules.h"
#include "ui/model_pages.h"
#include "ui/skin_names/brisel_backlight.h"

namespace merovane {

namespace {

namespace names = skin_names::brisel_backlight;
namespace bs = brisel_block;

constexpr int kBacklight = 0;
constexpr int kDirectionGroup = 1;
constexpr int kEffectCount = 8;

class HubPages final : public ModelPages, public HubPageView {
 public:
  // The page registers as the hub's view when built and unregisters in its destructor, so the hub
  // never paints a destroyed page.
  HubPages(PageHost& host, TClassDeviceBrisel& hub) : ModelPages(host, hub), hub_(hub) { hub_.SetPageView(this); }
  ~HubPages() override { hub_.SetPageView(nullptr); }

  void RefreshPage() override {
    WithSkin(kBacklight, [&](TSkin& s) {
      Refresh(kBacklight, s);
      s.Present(false);
    });
  }
  // LED swatches are set on every call but presented only while the Backlight page is shown.
  void PaintLedSims(const std::array<uint32_t, 9>& colours, int intensity) override {
    WithSkin(kBacklight, [&](TSkin& s) {
      for (size_t i = 0; i < names::kLedSims.size(); ++i)
        s.SetSwatchColour(names::kLedSims[i], colours[i], intensity, false);
      if (Shown(kBacklight)) s.Present(false);
    });
  }

 protected:
  void SetUp(int page, TSkin& s) override {
    s.MakeLatch(names::kBacklightEffectOnOff, -1, false);
    s.MakeLatch(names::kDirection0, kDirectionGroup, false);
    s.MakeLatch(names::kDirection1, kDirectionGroup, false);
    // Both sliders run 0..3; the one named for speed holds the brightness field and the one named
    // for brightness the speed field, the same in Refresh and OnClick.
    MakeSlider(s, names::kLightSpeedTrackBar, 0, 3);   // the brightness
    MakeSlider(s, names::kLightBrightTrackBar, 0, 3);  // the speed
    for (const char* led : names::kLedSims) s.MakeTinted(led, 100);
    colours_.SetUp(*this, page, s);
    // Choosing a basic colour or taking a colour changes the shown record and previews it; colours
    // from the panel go to the hub instead, which also schedules the delayed preview.
    colours_.SetHandlers({[this](int index) {
                            ChooseHubBasicColour(Record(), index);
                            Changed();
                          },
                          [this](uint32_t colour, bool fromPanel) {
                            if (fromPanel) return hub_.OnColourPanelChanged(colour);
                            ColourBlock::TakeSelectedColour(Record(), colour);
                            Changed();
                          }});
  }

  void RefreshTexts(int, TSkin& s) override {
    LightingCaptions(s);
    Caption(s, names::kBacklightEffectOnOff, 117);
    RefreshEffectName(s);
  }

  void Refresh(int, TSkin& s) override {
    BriselProfile& p = Record();
    // The colour selection is brought in line with the record before anything is drawn from it.
    SyncHubColourSelection(p);
    bool on = p.Field(bs::kOn) != 0;
    s.SetElementSelected(names::kBacklightEffectOnOff, on);
    s.SetElementEnabled(names::kBacklightEffect, HubEffectMenuEnabled(p));
    s.SetSliderPosition(names::kLightSpeedTrackBar, p.Field(bs::kBrightness));
    s.SetSliderPosition(names::kLightBrightTrackBar, p.Field(bs::kSpeed));
    s.SetElementEnabled(names::kLightSpeedTrackBar, HubBrightnessSliderEnabled(p));
    s.SetElementEnabled(names::kLightBrightTrackBar, HubSpeedSliderEnabled(p));
    int direction = HubDirectionShown(p);
    s.SetElementSelected(names::kDirection0, direction == 0);
    s.SetElementSelected(names::kDirection1, direction == 1);
    s.SetElementEnabled({names::kDirection0, names::kDirection1}, HubDirectionEnabled(p));
    std::array<uint32_t, 7> basic{};
    for (size_t i = 0; i < basic.size(); ++i) basic[i] = p.BasicColour(i);
    bool colours = HubColoursEnabled(p);
    colours_.Show(s, basic, p.SelectedColour(), colours, true);
    RefreshEffectName(s);
  }

  void OnClick(int, TSkin& s, const std::string& element) override {
    BriselProfile& p = Record();
    // Clicks on the colour block are handled there and go no further.
    if (colours_.OnClick(s, element)) return;
    if (element == names::kBacklightEffectOnOff) {
      // The latch state after the click is stored as 1 or 0.
      p.Field(bs::kOn) = s.IsElementSelected(element) ? 1 : 0;
      Changed();
    } else if (element == names::kBacklightEffect) {
      std::vector<std::pair<QString, int>> items;
      for (int n = 0; n < kEffectCount; ++n) items.emplace_back(Text(HubEffectOf(static_cast<uint8_t>(n))->text), n);
      // The menu lists effects 0..7 and preselects the stored effect with bit 7 cleared, so a
      // stored 0x83 preselects 3.
      PopupBelow(kBacklight, names::kBacklightEffect, items, p.Field(bs::kEffect) & 0x7F, [this](int n) {
        ChooseHubEffect(Record(), static_cast<uint8_t>(n));
        Changed();
      });
    } else if (element == names::kLightBrightTrackBar) {
      // A slider move previews at once without redrawing the page.
      p.Field(bs::kSpeed) = static_cast<uint8_t>(s.FindElement(element)->position);
      hub_.SendPreview(false, false);
    } else if (element == names::kLightSpeedTrackBar) {
      p.Field(bs::kBrightness) = static_cast<uint8_t>(s.FindElement(element)->position);
      hub_.SendPreview(false, false);
    } else if (element == names::kDirection0 || element == names::kDirection1) {
      // Direction 1 only for the Direction1 latch; any other direction click stores 0.
      p.Field(bs::kDirection) = element == names::kDirection1 ? 1 : 0;
      Changed();
    }
  }

 private:
  // Every edit goes to the hub's current profile, not necessarily the active one.
  BriselProfile& Record() { return hub_.Profile(hub_.CurrentProfile); }
  void Changed() {
    RefreshPage();
    hub_.SendPreview(false, false);
  }
  void RefreshEffectName(TSkin& s) {
    auto info = HubEffectOf(Record().Field(bs::kEffect));
    // An effect HubEffectOf does not know shows as empty text.
    s.SetElementText(names::kBacklightEffect, info ? Text(info->text) : QString());
  }

  TClassDeviceBrisel& hub_;
  ColourBlock colours_;
};

}  // namespace

void RegisterHubPages() { RegisterPageSet<HubPages, TClassDeviceBrisel>(); }

}  // namespace merovane
