// Commands against the one live model of a running program: the window's unapplied edits and its
// open dialogs are views that hold things, commands read the stored values, and a change is
// either refused whole (nothing written, nothing sent) or made and announced to every view.
#include <gtest/gtest.h>

#include <functional>

#include "cli/handoff.h"
#include "cli_harness.h"
#include "core/files.h"
#include "macros/macro_library.h"
#include "macros/macro_record.h"
#include "mouse/mouse_device.h"
#include "mouse/mouse_rules.h"
#include "mouse/tavik_profile.h"

namespace merovane {
namespace {

using testing::CliHarness;
using testing::CliRun;

// Substring test used for every check on command output and error text below.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TClassDeviceTavik& MouseModel(CliHarness& h) {
  // The reference dynamic_cast throws std::bad_cast if the model at index 1 is not a
  // TClassDeviceTavik, so a wrong device fails the test instead of being misused.
  return dynamic_cast<TClassDeviceTavik&>(*h.program().Devices().Model(1));
}

TEST(LiveModel, ReadingShowsTheStoredValuesAndKeepsTheWindowsEdits) {
  CliHarness h;
  TClassDeviceTavik& mouse = MouseModel(h);
  // Bytes of the first profile file before any command runs, compared at the end to prove that
  // reading writes nothing.
  const auto file = h.File("Default1.Tavik");
  // The window's edits: lift-off High and a new name, not applied.
  mouse.Profile(0).Setting(tavik_settings::kLiftOff) = 2;
  mouse.Profile(0).SetName(u"Edited");
  // The edits sit only in profile 0, so profile 1 must report none; the JSON check on profile 1
  // below relies on this.
  ASSERT_TRUE(mouse.HasUnappliedEdits(0));
  ASSERT_FALSE(mouse.HasUnappliedEdits(1));

  // Both output forms are checked: JSON carries the pendingEdits key, plain text carries a
  // sentence about the window.
  for (bool json : {true, false}) {
    CliRun r = h.Run({"profile", "show", "mouse"}, json);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(Has(r.out, "Edited")) << "the stored name is shown: " << r.out;
    EXPECT_TRUE(Has(r.out, json ? "\"pendingEdits\": true" : "unapplied edits in the window")) << r.out;
  }
  CliRun other = h.Run({"profile", "show", "mouse", "1"}, true);
  EXPECT_TRUE(Has(other.out, "\"pendingEdits\": false")) << other.out;
  // Other read-only commands must also succeed without disturbing the window's edits that are
  // checked below.
  for (auto words : std::vector<std::vector<std::string>>{{"list"}, {"macro", "list"}, {"lightsync", "show"}})
    EXPECT_EQ(h.Run(words).rc, 0);

  // Nothing was read back over the edits, nothing was written.
  EXPECT_EQ(mouse.Profile(0).Setting(tavik_settings::kLiftOff), 2);
  EXPECT_EQ(mouse.Profile(0).Name(), u"Edited");
  EXPECT_EQ(h.File("Default1.Tavik"), file);
}

TEST(LiveModel, AChangeAViewHoldsIsRefusedWholeAndNamesWhatToFinish) {
  struct Case {
    std::vector<std::string> words;
    // The part of the model the fake dialog holds; the device pointer stays null here and is set
    // per case once the harness exists.
    ModelChange held;
  };
  std::vector<Case> cases = {
      {{"profile", "set", "mouse", "dpi.0=700", "report-rate=500"}, {ModelSubject::kProfiles, nullptr, 0}},
      {{"profile", "reset", "mouse", "2"}, {ModelSubject::kProfiles, nullptr, 2}},
      {{"profile", "select", "mouse", "3"}, {ModelSubject::kProfiles, nullptr, 1}},
      {{"assign", "mouse", "button", "3", "Copy"}, {ModelSubject::kProfiles, nullptr, 0}},
      {{"profile", "import", "mouse", "1", "IMPORT"}, {ModelSubject::kProfiles, nullptr, -1}},
      {{"macro", "rename", "Jump", "Hop"}, {ModelSubject::kMacros, nullptr, -1}},
      {{"lightsync", "set", "brightness=1"}, {ModelSubject::kLightSync, nullptr, -1}},
      {{"lightsync", "set", "devices=mouse", "brightness=1"}, {ModelSubject::kProfiles, nullptr, -1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    // A fresh harness per case, so files and traffic from one refused command cannot leak into the
    // next.
    CliHarness h;
    // A macro to rename, and a profile file to import.
    ASSERT_TRUE(WriteFileAtomic(h.Dir() / "IMPORT", h.File("Default2.Tavik")));
    std::array<uint8_t, kMacroRecordSize> record{};
    ASSERT_GE(h.program().Macros().AppendMacroWithBlock(u"Jump", record), 0);
    ASSERT_TRUE(h.program().Macros().SaveMacroLibrary());
    LiveModel& live = h.program().Live();
    ModelChange held = c.held;
    // Only profile holds name a device, and the mouse model only exists once this case's harness
    // is built.
    if (held.subject == ModelSubject::kProfiles) held.device = &MouseModel(h);
    int followed = 0;
    LiveModelTicket follow(&live, live.Follow([&](const ModelChange&) { ++followed; }), false);
    // The hold returns an empty string when the wanted change does not touch what it holds, and a
    // reason when it does; that reason must reappear in the error followed by "; nothing changed".
    LiveModelTicket hold(&live, live.Hold([&](const ModelChange& wanted) -> std::string {
                                   return Touches(wanted, held) ? "the test dialog is open: close it first" : "";
                                 }),
                         true);
    std::vector<std::vector<uint8_t>> files;
    for (int p = 1; p <= 5; ++p) files.push_back(h.File("Default" + std::to_string(p) + ".Tavik"));
    const auto library = h.File("macro.yor");
    const auto lightSync = h.File("lightSyncData.bin");
    // Clears earlier device traffic, so the empty command list checked after the run covers only
    // what this command sent.
    h.ClearTraffic();

    std::vector<std::string> words = c.words;
    // The import path depends on this harness's folder, so the placeholder word is swapped for the
    // real path here.
    if (words.back() == "IMPORT") words.back() = (h.Dir() / "IMPORT").string();
    CliRun r = h.Run(words);
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_TRUE(Has(r.err, "the test dialog is open: close it first; nothing changed")) << r.err;
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(h.File("Default" + std::to_string(p) + ".Tavik"), files[p - 1]) << p;
    EXPECT_EQ(h.File("macro.yor"), library);
    EXPECT_EQ(h.File("lightSyncData.bin"), lightSync);
    EXPECT_TRUE(CliHarness::Commands(h.Mouse()).empty());
    EXPECT_FALSE(MouseModel(h).HasUnappliedEdits(-1)) << "a refused change leaves no half-made edit";
    EXPECT_EQ(followed, 0);
  }
}

TEST(LiveModel, AnAcceptedChangeReachesEveryViewAndStaysApplied) {
  CliHarness h;
  LiveModel& live = h.program().Live();
  std::vector<ModelChange> seen;
  LiveModelTicket follow(&live, live.Follow([&](const ModelChange& c) { seen.push_back(c); }), false);
  TClassDeviceTavik& mouse = MouseModel(h);

  // Three settings in one command must reach the follower as exactly one announcement for profile
  // 0 of this mouse.
  CliRun r = h.Run({"profile", "set", "mouse", "dpi.0=700", "report-rate=500", "lift-off=low"});
  ASSERT_EQ(r.rc, 0) << r.err;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subject, ModelSubject::kProfiles);
  EXPECT_EQ(seen[0].device, &mouse);
  EXPECT_EQ(seen[0].profile, 0);
  // The record every view shows holds the change, and nothing is left unapplied.
  EXPECT_EQ(mouse.Profile(0).Setting(tavik_settings::DpiValue(0)), 6);
  // ReportRateHz turns the stored setting back into hertz, so the check compares 500 directly.
  EXPECT_EQ(ReportRateHz(mouse.Profile(0).Setting(tavik_settings::kReportRate)), 500);
  EXPECT_FALSE(mouse.HasUnappliedEdits(-1));

  seen.clear();
  ASSERT_EQ(h.Run({"assign", "mouse", "button", "3", "Copy"}).rc, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].device, &mouse);

  // A change that is refused halfway (a bad second value) puts the record back and tells nobody.
  seen.clear();
  // dpi.0=900 is a valid first value, so unchanged bytes after the failed command prove it was put
  // back and not kept.
  const auto before = mouse.Profile(0).bytes;
  EXPECT_NE(h.Run({"profile", "set", "mouse", "dpi.0=900", "report-rate=300"}).rc, 0);
  EXPECT_EQ(mouse.Profile(0).bytes, before);
  EXPECT_TRUE(seen.empty());
}

TEST(LiveModel, AProfileFileDamagedOnDiskIsWrittenAgainFromTheHeldRecord) {
  CliHarness h;
  TClassDeviceTavik& mouse = MouseModel(h);
  // CLI profile 2 is stored in Default3.Tavik, the file that is damaged below and must come back
  // byte for byte.
  ASSERT_EQ(h.Run({"profile", "set", "mouse", "2", "name=Kept"}).rc, 0);
  const auto intact = h.File("Default3.Tavik");
  ASSERT_EQ(intact.size(), TavikProfile::kSize);
  // The window's edit of another profile stays an edit; the damaged file gets the stored record.
  mouse.Profile(0).Setting(tavik_settings::kLiftOff) = 2;
  // One hundred bytes is not a profile record's size, so the file no longer matches the held
  // record.
  ASSERT_TRUE(WriteFileAtomic(h.Config() / "Default3.Tavik", std::vector<uint8_t>(100, 0xEE)));
  const auto shownFile = h.File("Default1.Tavik");

  HandOffRequest request;
  request.words = {"profile", "show", "mouse", "2"};
  request.json = true;
  std::string out;
  auto runUntil = [&](const std::function<bool()>& pred, uint32_t ms) { return h.runtime().RunUntil(pred, ms); };
  // Runs the command the way a handed-off request arrives: runUntil lets it pump the harness
  // runtime until a condition holds or the time runs out, and only the stdout stream is collected.
  int rc = cli::RunHandedOffCommand(h.program(), runUntil, request,
                                    [&](uint32_t stream, std::string_view bytes) {
                                      if (stream == kHandOffStdout) out.append(bytes);
                                    });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(Has(out, "\"name\": \"Kept\"")) << out;
  EXPECT_EQ(h.File("Default3.Tavik"), intact);
  // Profile 0 carries the window's unapplied lift-off edit, so its file staying unchanged shows
  // the repair wrote only the damaged profile.
  EXPECT_EQ(h.File("Default1.Tavik"), shownFile) << "unapplied edits never reach a file";
  EXPECT_EQ(mouse.Profile(0).Setting(tavik_settings::kLiftOff), 2);
}

}  // namespace
}  // namespace merovane
