// The window as one view of the live model beside commands handed to the running program: a
// command never undoes the window's unapplied edits, a change the window holds is refused, and an
// accepted change shows on the page at once and survives the window's next Apply.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "cli/handoff.h"
#include "core/files.h"
#include "mouse/mouse_rules.h"
#include "pages_rig.h"
#include "ui/skin_names/tavik_assignment.h"
#include "ui/skin_names/tavik_performance.h"

namespace merovane {
namespace {

using testing::PagesRig;
namespace perf = skin_names::tavik_performance;
namespace ts = tavik_settings;
constexpr auto kMouse = EmulatedModel::Px2201;

struct Answer {
  int rc = -1;
  std::string out, err;
};

// The command as merovane-cli hands it to the running program.
Answer HandOver(PagesRig& r, std::vector<std::string> words, bool json = false) {
  HandOffRequest request;
  request.words = std::move(words);
  request.json = json;
  request.waitMs = 0;
  Answer a;
  a.rc = cli::RunHandedOffCommand(
      r.program, [&](const std::function<bool()>& pred, uint32_t ms) { return r.runtime.RunUntil(pred, ms); }, request,
      [&](uint32_t stream, std::string_view bytes) { (stream == kHandOffStdout ? a.out : a.err).append(bytes); });
  r.Settle();
  return a;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LiveModelPages, ReadingKeepsTheEditsAndApplyStillWritesThem) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 0);
  r.Press(kMouse, 0, perf::kLiftOffHigh);
  const bool accel = !r.MouseRecord().PointerAcceleration();
  r.Press(kMouse, 0, perf::kCursorAcceleration);

  for (auto words : std::vector<std::vector<std::string>>{{"profile", "show", "mouse"}, {"list"}, {"macro", "list"}}) {
    Answer a = HandOver(r, words, true);
    EXPECT_EQ(a.rc, 0) << a.err;
  }
  EXPECT_TRUE(Has(HandOver(r, {"profile", "show", "mouse"}, true).out, "\"pendingEdits\": true"));
  // The page and the record still hold the edits; Apply writes them.
  EXPECT_TRUE(r.Skin(kMouse, 0).FindElement(perf::kLiftOffHigh)->selected);
  r.Apply();
  EXPECT_EQ(r.MouseDevice().Settings()[ts::kLiftOff], 2);
  EXPECT_EQ(r.MouseRecord().PointerAcceleration(), accel);
  EXPECT_FALSE(r.Mouse().HasUnappliedEdits(-1));
}

TEST(LiveModelPages, ChangesTheWindowHoldsAreRefusedUntilAppliedOrCancelled) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 0);
  struct Case {
    const char* what;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"a slider", [&] { r.Slide(kMouse, 0, perf::kAngleSnappingTrackBar, 3); }},
      {"a DPI box typed in", [&] { r.Type(r.EditOn(kMouse, 0, perf::kDpiEdits[0]), "2400"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.edit();
    r.MouseDevice().ClearTraffic();
    const auto file = ReadFileBytes(r.dir.path() / "Default1.Tavik");
    for (auto words : std::vector<std::vector<std::string>>{{"profile", "set", "mouse", "name=Script"},
                                                           {"assign", "mouse", "button", "3", "Copy"},
                                                           {"profile", "select", "mouse", "2"}}) {
      Answer a = HandOver(r, words);
      EXPECT_EQ(a.rc, 1) << words[0];
      EXPECT_TRUE(Has(a.err, "the window holds unapplied edits of PX-2201 profile 0: Apply or Cancel them")) << a.err;
    }
    EXPECT_EQ(ReadFileBytes(r.dir.path() / "Default1.Tavik"), file);
    EXPECT_EQ(r.Mouse().CurrentProfile, 0);
    // Another profile of the mouse is free to change.
    EXPECT_EQ(HandOver(r, {"profile", "set", "mouse", "3", "name=Other"}).rc, 0);
    // Cancel (the Reset command) gives the stored settings back; then the change goes through.
    r.Click(skin_names::main_window::kReset);
    r.Settle();
    EXPECT_FALSE(r.Mouse().HasUnappliedEdits(-1));
    EXPECT_EQ(HandOver(r, {"profile", "set", "mouse", "name=Script"}).rc, 0);
  }
}

TEST(LiveModelPages, AnAcceptedChangeShowsAtOnceAndALaterApplyKeepsIt) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  // Only looking at the pages is no edit.
  for (int page : {2, 1, 0}) r.ShowPage(kMouse, page);
  r.ShowPage(EmulatedModel::Px2203, 0);
  r.ShowPage(kMouse, 0);
  EXPECT_FALSE(r.Mouse().HasUnappliedEdits(-1));
  EXPECT_FALSE(r.Hub().HasUnappliedEdits(-1));
  Answer a = HandOver(r, {"profile", "set", "mouse", "dpi.0=700", "report-rate=500", "lift-off=low"});
  ASSERT_EQ(a.rc, 0) << a.err;
  // The page shows the new values.
  ASSERT_NE(r.EditOn(kMouse, 0, perf::kDpiEdits[0]), nullptr);
  EXPECT_EQ(r.EditOn(kMouse, 0, perf::kDpiEdits[0])->text(), "700");
  EXPECT_EQ(r.Skin(kMouse, 0).FindElement(perf::kReportRateTrackBar)->position, 1);
  EXPECT_TRUE(r.Skin(kMouse, 0).FindElement(perf::kLiftOffLow)->selected);
  EXPECT_FALSE(r.Mouse().HasUnappliedEdits(-1));

  // An edit of something else, then Apply: the command's values stay.
  r.Slide(kMouse, 0, perf::kAngleSnappingTrackBar, 2);
  r.Apply();
  EXPECT_EQ(r.MouseDevice().Settings()[ts::DpiValue(0)], 6);
  EXPECT_EQ(ReportRateHz(r.MouseDevice().Settings()[ts::kReportRate]), 500);
  EXPECT_EQ(r.MouseDevice().Settings()[ts::kLiftOff], 1);
  EXPECT_EQ(r.MouseDevice().Settings()[ts::kAngleSnapping], 2);

  // A button assigned by a command reads so on the assignment page.
  ASSERT_EQ(HandOver(r, {"assign", "mouse", "button", "3", "Copy"}).rc, 0);
  r.ShowPage(kMouse, 2);
  const QString caption = r.Skin(kMouse, 2).FindElement(skin_names::tavik_assignment::kButtons[3])->caption;
  EXPECT_EQ(caption, r.Lang(36)) << caption.toStdString();
}

TEST(LiveModelPages, TheCaptionUnderTheReportRateSliderNamesTheRateTheToolPrints) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 0);
  TSkin& s = r.Skin(kMouse, 0);
  for (int position = 0; position <= 3; ++position) {
    SCOPED_TRACE(position);
    r.Slide(kMouse, 0, perf::kReportRateTrackBar, position);
    r.Apply();
    TSkinButton* slider = s.FindElement(perf::kReportRateTrackBar);
    ASSERT_NE(slider, nullptr);
    const int thumbX = slider->useThumb ? (slider->thumb.rect.left + slider->thumb.rect.right) / 2 : slider->thumbPoint.x();
    // The caption nearest below the thumb.
    const TSkinButton* nearest = nullptr;
    for (const char* label : perf::kReportRateLabels) {
      const TSkinButton* e = s.FindElement(label);
      ASSERT_NE(e, nullptr);
      auto distance = [&](const TSkinButton* b) { return std::abs((b->elementRect.left + b->elementRect.right) / 2 - thumbX); };
      if (!nearest || distance(e) < distance(nearest)) nearest = e;
    }
    const uint8_t code = r.MouseRecord().Setting(ts::kReportRate);
    EXPECT_EQ(nearest->caption.toStdString(), std::to_string(ReportRateHz(code)));
    Answer a = HandOver(r, {"profile", "show", "mouse"}, true);
    EXPECT_TRUE(Has(a.out, "\"report-rate\": " + std::to_string(ReportRateHz(code)))) << a.out;
  }
}

}  // namespace
}  // namespace merovane
