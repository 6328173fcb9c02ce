// The Light Sync dialog against the three emulated devices: confirming stores the record and
// puts one effect on every device taking part with their clocks in step; Cancel keeps nothing.
#include <fstream>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/bytes.h"
#include "core/files.h"
#include "dialog_rig.h"
#include "lighting/user_colours.h"
#include "ui/colour_panel.h"
#include "ui/dialog_wiring.h"
#include "ui/edit_window.h"
#include "ui/skin_names/light_sync.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_widget.h"

namespace merovane::testing {
namespace {

namespace names = skin_names::light_sync;
using Kind = TrafficEntry::Kind;

struct SyncRig : DialogRig {
  SyncRig() { edit = CreateEditWindow(window, program); }
  void Open(std::function<void(TFormEdit&)> act) {
    edit->OnShown = [act, this](TFormEdit& e) {
      ++shown;
      act(e);
      if (e.IsOpen()) e.Finish(kEditCancelled);
    };
    Click(skin_names::main_window::kLightSync);
  }
  TFormEdit* edit = nullptr;
  int shown = 0;
};

// Device clock minus the time the device saw the report, for the last tick count it received.
std::optional<int64_t> ClockOffset(const CommandDevice& d) {
  std::optional<int64_t> offset;
  for (const TrafficEntry& e : d.Traffic())
    if (e.kind == Kind::SetFeature && e.bytes.size() == 5 && e.bytes[0] == TClassDevice::kClockReportId)
      offset = int64_t{GetU32(&e.bytes[1])} - int64_t{e.tick};
  return offset;
}

size_t LightingReports(const CommandDevice& d) {
  size_t n = 0;
  for (const TrafficEntry& e : d.Traffic())
    if (!(e.kind == Kind::SetFeature && e.bytes.size() == 5) && e.kind != Kind::Input && e.kind != Kind::GetFeature) ++n;
  return n;
}

const EmulatedModel kAll[] = {EmulatedModel::Px2202, EmulatedModel::Px2201, EmulatedModel::Px2203};

TEST(LightSyncDialog, OkPutsOneEffectOnEveryDeviceTakingPartWithTheirClocksInStep) {
  REQUIRE_SKIN_SET();
  SyncRig r;
  ASSERT_TRUE(r.Start());
  for (EmulatedModel m : kAll) r.Plug(m);
  r.Settle(100);
  for (EmulatedModel m : kAll) r.Device(m).ClearTraffic();
  bool switchingPaused = false;
  r.Open([&](TFormEdit& e) {
    switchingPaused = !r.program.Switcher().Active();
    TSkin& s = *e.Skin();
    // Every connected kind has its icon, none checked with the default record.
    for (int k : {0, 1, 8}) {
      EXPECT_TRUE(s.FindElement(names::kDeviceIcons[static_cast<size_t>(k)])->visible);
      e.Click(names::kDeviceIcons[static_cast<size_t>(k)]);
      EXPECT_TRUE(s.IsElementSelected(names::kDeviceIcons[static_cast<size_t>(k)]));
    }
    EXPECT_FALSE(s.FindElement(names::kDeviceIcons[3])->visible);
    r.popupChoice = 0;  // All light
    e.Click(names::kLightEffectSelect);
    EXPECT_EQ(s.FindElement(names::kLightEffectSelect)->caption, QString::fromStdU16String(r.language.GetText(127)));
    e.Click(names::kLedSingleMode);
    e.Click(names::kUserSlots[3]);  // green
    EXPECT_EQ(s.FindElement(names::kCurrentColor)->colour, 0x00FF00u);
    SaveShot(e.grab().toImage(), "light_sync_en");
    e.Click(names::kOk);
  });
  ASSERT_EQ(r.shown, 1);
  EXPECT_TRUE(switchingPaused);
  const LightSyncData& rec = r.program.Lighting().Record();
  EXPECT_EQ(rec.DeviceMask(), 1u | 2u | 256u);
  EXPECT_EQ(rec.Effect(), 0);
  EXPECT_EQ(rec.ColourMode(), 0);
  EXPECT_EQ(rec.CurrentColour(), 0x00FF00u);
  auto file = ReadFileBytes(r.program.Lighting().FilePath());
  ASSERT_TRUE(file);
  const auto image = LightSyncFileImage(rec);
  EXPECT_EQ(*file, std::vector<uint8_t>(image.begin(), image.end()));
  r.Settle(300);
  std::optional<int64_t> first;
  for (EmulatedModel m : kAll) {
    SCOPED_TRACE(EmulatedModelName(m));
    EXPECT_GT(LightingReports(r.Device(m)), 0u);
    auto offset = ClockOffset(r.Device(m));
    ASSERT_TRUE(offset);
    if (!first) first = offset;
    // Within two USB frames of each other.
    EXPECT_LE(std::llabs(*offset - *first), 2);
  }
  // The mouse shows the synchronised colour.
  const auto led = r.MouseDevice().LedColour();
  EXPECT_EQ(led[0], 0);
  EXPECT_GT(led[1], 0);
  EXPECT_EQ(led[2], 0);
}

TEST(LightSyncDialog, CancelAndCloseKeepTheRecordAndGiveTheDevicesTheirOwnLighting) {
  REQUIRE_SKIN_SET();
  for (const char* way : {"Cancel", "Exit", "close"}) {
    SCOPED_TRACE(way);
    SyncRig r;
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2201);
    r.Settle(300);
    const auto lightingBefore = r.MouseDevice().EffectiveSettings();
    const LightSyncData before = r.program.Lighting().Record();
    const auto fileBefore = ReadFileBytes(r.program.Lighting().FilePath());
    r.Open([&](TFormEdit& e) {
      e.Click(names::kDeviceIcons[1]);
      e.Click(names::kLedSingleMode);
      e.Click(names::kUserSlots[4]);
      r.Settle(300);
      if (std::string(way) == "close") e.reject();
      else e.Click(way);
    });
    EXPECT_EQ(r.program.Lighting().Record(), before);
    EXPECT_EQ(ReadFileBytes(r.program.Lighting().FilePath()), fileBefore);
    r.Settle(300);
    EXPECT_EQ(r.MouseDevice().EffectiveSettings(), lightingBefore);
  }
}

TEST(LightSyncDialog, ColourControlsFollowTheModeAndUserColoursAreKept) {
  REQUIRE_SKIN_SET();
  SyncRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  // A colour file with garbage lines: those slots keep their defaults.
  {
    std::ofstream out(r.dir.path() / kUserColoursFile);
    out << "ColorA=123456\nrubbish\nColorZ=FFFFFF\n";
  }
  // A palette with an empty slot, so that a colour can be added.
  LightSyncData record = r.program.Lighting().Record();
  record.SetPalette(8, kNoColour);
  r.program.Lighting().StoreRecord(record);
  r.Open([&](TFormEdit& e) {
    TSkin& s = *e.Skin();
    e.Click(names::kLedRgbMode);
    // RGB mode: no colours, the speed bar still on even for effect 0.
    r.popupChoice = 0;
    e.Click(names::kLightEffectSelect);
    EXPECT_FALSE(s.IsElementEnabled(names::kRed));
    EXPECT_FALSE(s.IsElementEnabled(names::kUserSlots[0]));
    EXPECT_EQ(s.FindElement(names::kUserSlots[0])->colour, kSkinNoColour);
    EXPECT_TRUE(s.IsElementEnabled(names::kLightSpeedTrackBar));
    e.Click(names::kLedSingleMode);
    EXPECT_TRUE(s.IsElementEnabled(names::kRed));
    EXPECT_FALSE(s.IsElementEnabled(names::kLightSpeedTrackBar));
    // Typing 300 into the red edit leaves 255.
    QList<QLineEdit*> edits = e.findChildren<QLineEdit*>();
    QLineEdit* red = nullptr;
    const TSkinButton* redPlace = s.FindElement(names::kRedEdit);
    for (QLineEdit* l : edits)
      if (l->geometry().intersects(QRect(redPlace->elementRect.left, redPlace->elementRect.top,
                                         redPlace->elementRect.Width(), redPlace->elementRect.Height())))
        red = l;
    ASSERT_NE(red, nullptr);
    red->setFocus();
    red->selectAll();
    for (QChar c : QStringLiteral("300")) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
      QApplication::sendEvent(red, &key);
    }
    EXPECT_EQ(red->text(), "255");
    EXPECT_EQ(s.FindElement(names::kRed)->position, 255);
    // Colourful cycle in single mode turns the colours off too.
    r.popupChoice = 2;
    e.Click(names::kLightEffectSelect);
    EXPECT_FALSE(s.IsElementEnabled(names::kRed));
    r.popupChoice = 1;
    e.Click(names::kLightEffectSelect);
    // The colour panel sets the whole colour: bars, read-out and swatch follow.
    auto* panel = e.findChild<ColourPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isEnabled());
    panel->PickAt(QPoint(panel->width() / 3, panel->height() / 4));
    const uint32_t picked = panel->Colour();
    EXPECT_EQ(s.FindElement(names::kCurrentColor)->colour, picked);
    EXPECT_EQ(s.FindElement(names::kBlue)->position, int((picked >> 16) & 0xFF));
    r.Settle(150);
    SaveShot(e.grab().toImage(), "light_sync_breathe_en");
    // A chosen slot takes the current colour and the user colour list is written again whole.
    e.Click(names::kUserSlots[1]);
    e.Click(names::kAppendToUser);
    e.Click(names::kCancel);
  });
  ASSERT_EQ(r.shown, 1);
  auto text = ReadFileBytes(r.dir.path() / kUserColoursFile);
  ASSERT_TRUE(text);
  const std::string written(text->begin(), text->end());
  const UserColours parsed = ParseUserColours(written);
  EXPECT_EQ(parsed[1], 0x007FFFu);
  EXPECT_EQ(FormatUserColours(parsed), written);
}

}  // namespace
}  // namespace merovane::testing
