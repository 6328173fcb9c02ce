// Dialogs of the window as views of the live model: while the profile manager or the Light Sync
// dialog is open, a command handed to the running program that would change what they edit is
// refused (their OK never writes an older copy over it), and the Light Sync dialog redraws its
// device icons as devices come and go.
#include <bit>

#include <QApplication>

#include "cli/handoff.h"
#include "dialog_rig.h"
#include "lighting/light_sync.h"
#include "sim/emulated_hub.h"
#include "ui/dialog_wiring.h"
#include "ui/edit_window.h"
#include "ui/skin_names/light_sync.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/profile_manager.h"

namespace merovane::testing {
namespace {

namespace pm = skin_names::profile_manager;
namespace ls = skin_names::light_sync;

struct LiveRig : DialogRig {
  LiveRig() { edit = CreateEditWindow(window, program); }
  // Runs `act` once the dialog opened by `element` is shown; a dialog it leaves open is cancelled.
  void Open(const char* element, std::function<void(TFormEdit&)> act) {
    edit->OnShown = [act, this](TFormEdit& e) {
      ++shown;
      act(e);
      if (e.IsOpen()) e.Finish(kEditCancelled);
    };
    Click(element);
    edit->OnShown = nullptr;
  }
  int HandOver(std::vector<std::string> words, std::string* err = nullptr) {
    HandOffRequest request;
    request.words = std::move(words);
    request.waitMs = 0;
    std::string errors;
    int rc = cli::RunHandedOffCommand(
        program, [&](const std::function<bool()>& pred, uint32_t ms) { return runtime.RunUntil(pred, ms); }, request,
        [&](uint32_t stream, std::string_view bytes) {
          if (stream == kHandOffStderr) errors.append(bytes);
        });
    if (err) *err = errors;
    return rc;
  }
  TFormEdit* edit = nullptr;
  int shown = 0;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LiveModelDialogs, TheProfileManagerHoldsTheNamesWhileOpenAndItsOkNeverUndoesACommand) {
  REQUIRE_SKIN_SET();
  LiveRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  std::string err;
  int rcOpen = -1;
  r.Open(skin_names::main_window::kProfileManagement, [&](TFormEdit& e) {
    rcOpen = r.HandOver({"profile", "set", "mouse", "3", "name=FromCLI"}, &err);
    e.Click(pm::kOk);
  });
  ASSERT_EQ(r.shown, 1);
  EXPECT_EQ(rcOpen, 1);
  EXPECT_TRUE(Has(err, "the profile manager is open in the window: close it (OK or Cancel) first")) << err;
  EXPECT_NE(r.Mouse().Profile(3).Name(), u"FromCLI");

  // Closed, the command goes through, and the manager opened again shows it.
  ASSERT_EQ(r.HandOver({"profile", "set", "mouse", "3", "name=FromCLI"}, &err), 0) << err;
  std::u16string shownName;
  r.Open(skin_names::main_window::kProfileManagement, [&](TFormEdit& e) {
    shownName = e.EditedProfiles().Name(3);
    e.Click(pm::kOk);
  });
  EXPECT_EQ(shownName, u"FromCLI");
  TavikProfile onDisk;
  ASSERT_TRUE(ReadRecordFile(r.Mouse().ProfileFilePath(3), TavikProfile::kFormat, onDisk.bytes));
  EXPECT_EQ(onDisk.Name(), u"FromCLI");
}

TEST(LiveModelDialogs, TheLightSyncDialogRedrawsItsDevicesAndHoldsTheRecord) {
  REQUIRE_SKIN_SET();
  LiveRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  r.Plug(EmulatedModel::Px2203);
  r.Settle(100);
  // The icons of the mouse and the hub, as the dialog draws them.
  const int hubKind = std::countr_zero(static_cast<uint32_t>(r.Model(EmulatedModel::Px2203).GetKindBit()));
  ASSERT_LT(hubKind, kLightSyncKindCount);
  const std::string hubIcon = ls::kDeviceIcons[static_cast<size_t>(hubKind)];
  std::vector<bool> hubShown;
  std::string err;
  int rc = -1;
  r.Open(skin_names::main_window::kLightSync, [&](TFormEdit& e) {
    auto visible = [&] { return e.Skin()->FindElement(hubIcon)->visible; };
    hubShown.push_back(visible());
    r.Unplug(EmulatedModel::Px2203);
    hubShown.push_back(visible());
    r.Plug(EmulatedModel::Px2203);
    hubShown.push_back(visible());
    rc = r.HandOver({"lightsync", "set", "brightness=1"}, &err);
  });
  EXPECT_EQ(hubShown, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(Has(err, "the Light Sync dialog is open in the window")) << err;
  EXPECT_EQ(r.HandOver({"lightsync", "set", "brightness=1"}, &err), 0) << err;
}

}  // namespace
}  // namespace merovane::testing
