// The hub's Backlight page against the emulated hub: enable rules, preview of every change, and
// Apply writing the lighting block.
#include <gtest/gtest.h>

#include "hub/hub_rules.h"
#include "pages_rig.h"
#include "ui/skin_names/brisel_backlight.h"

namespace merovane {
namespace {

using testing::PagesRig;
namespace names = skin_names::brisel_backlight;
namespace hb = brisel_block;
constexpr auto kHub = EmulatedModel::Px2203;

TEST(HubPage, EffectsEnableTheirControlsAndEveryChangeIsPreviewed) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kHub, 0);
  // effect → speed slider, direction, colours
  const bool expected[8][3] = {{true, true, false},  {true, true, true},  {true, true, true},  {true, false, false},
                               {true, false, false}, {true, false, true}, {false, false, true}, {false, false, true}};
  // In the table, column 0 is checked against the brightness track bar, and the speed track bar
  // stays enabled for every effect. The menu has 8 items, and the block keeps the effect in its
  // low 7 bits.
  for (int effect = 0; effect < 8; ++effect) {
    SCOPED_TRACE(effect);
    r.Choose(kHub, 0, names::kBacklightEffect, effect);
    ASSERT_EQ(r.popupItems.size(), 8u);
    EXPECT_EQ(r.HubDevice().EffectiveBlock()[hb::kEffect] & 0x7F, effect);
    EXPECT_EQ(r.Element(kHub, 0, names::kLightBrightTrackBar).enabled, expected[effect][0]);
    EXPECT_EQ(r.Element(kHub, 0, names::kDirection0).enabled, expected[effect][1]);
    EXPECT_EQ(r.Element(kHub, 0, names::kBasicColors[0]).enabled, expected[effect][2]);
    EXPECT_TRUE(r.Element(kHub, 0, names::kLightSpeedTrackBar).enabled);
  }
  r.Choose(kHub, 0, names::kBacklightEffect, 1);
  // As these checks read, the brightness track bar's position lands in the block's kSpeed byte and
  // the speed track bar's position lands in kBrightness.
  r.Slide(kHub, 0, names::kLightBrightTrackBar, 1);
  r.Slide(kHub, 0, names::kLightSpeedTrackBar, 2);
  r.Press(kHub, 0, names::kDirection1);
  r.Press(kHub, 0, names::kBasicColors[4]);
  auto block = r.HubDevice().EffectiveBlock();
  EXPECT_EQ(block[hb::kSpeed], 1);
  EXPECT_EQ(block[hb::kBrightness], 2);
  EXPECT_EQ(block[hb::kDirection], 1);
  uint32_t colour = r.HubRecord().BasicColour(4);
  // The block holds the colour in three bytes with the lowest first, matching the record's basic
  // colour.
  EXPECT_EQ(block[hb::kColour] | block[hb::kColour + 1] << 8 | block[hb::kColour + 2] << 16, colour);
  // The nine LED pictures show the hub's LEDs.
  auto leds = r.HubDevice().LedColours();
  for (size_t i = 0; i < 9; ++i)
    EXPECT_EQ(r.Element(kHub, 0, names::kLedSims[i]).colour,
              leds[3 * i] | leds[3 * i + 1] << 8 | leds[3 * i + 2] << 16) << i;

  // Lighting off disables everything but the switch; Apply writes the block.
  r.Press(kHub, 0, names::kBacklightEffectOnOff);
  EXPECT_EQ(r.HubDevice().EffectiveBlock()[hb::kOn], 0);
  EXPECT_FALSE(r.Element(kHub, 0, names::kBacklightEffect).enabled);
  EXPECT_FALSE(r.Element(kHub, 0, names::kLightSpeedTrackBar).enabled);
  // After Apply the stored block keeps the switch off, along with the direction and slider values
  // set earlier.
  r.Apply();
  auto stored = r.HubDevice().Block();
  EXPECT_EQ(stored[hb::kOn], 0);
  EXPECT_EQ(stored[hb::kDirection], 1);
  EXPECT_EQ(stored[hb::kBrightness], 2);
}

}  // namespace
}  // namespace merovane
