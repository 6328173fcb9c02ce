// The tray program while one of its windows runs a loop of its own (the recovery file dialog of a
// hub stuck in its bootloader, the skinned message box, the macro editor): second starts,
// `Destroy`, handed-over commands and peers that go away in the middle of a request, 100 of each
// in a seeded random order, are all answered, nothing is carried out inside the socket's own
// signal, and once the window is closed the program carries out the end it was asked for and ends
// cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include <QFileDialog>

#include "instance_rig.h"
#include "device/assignment.h"
#include "device/function_menu.h"
#include "ui/message_box.h"
#include "ui/qt_runtime.h"
#include "ui/skin_names/macro_editor.h"
#include "ui/skin_names/message_box.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using namespace merovane::testing;

enum class Modal { kRecoveryFileDialog, kMessageBox, kMacroEditor };

const char* NameOf(Modal m) {
  switch (m) {
    case Modal::kRecoveryFileDialog: return "the recovery file dialog";
    case Modal::kMessageBox: return "the skinned message box";
    case Modal::kMacroEditor: return "the macro editor";
  }
  return "";
}

enum class Action { kSecondStart, kDestroy, kCommand, kTornPeer };

// What the peers saw; checked on the main thread.
struct StormLog {
  std::vector<std::string> faults;
  int shows = 0, ends = 0, commands = 0, torn = 0;
};

StormLog Storm(const fs::path& socket, const fs::path& work, uint32_t seed) {
  std::vector<Action> actions;
  for (Action a : {Action::kSecondStart, Action::kDestroy, Action::kCommand, Action::kTornPeer})
    actions.insert(actions.end(), 100, a);
  std::mt19937 random(seed);
  std::shuffle(actions.begin(), actions.end(), random);
  HandOffRequest list;
  list.workDir = work.string();
  list.words = {"list"};
  const std::vector<std::vector<uint8_t>> frames = {
      EncodeInstanceMessage(Request(kMessageShow)),
      EncodeInstanceMessage(Request(kMessageEnd)),
      EncodeInstanceMessage(InstanceMessage{kMessageCommandLine, kInstanceCommonCode, kInstanceGuard,
                                            EncodeHandOffRequest(list)}),
  };
  StormLog log;
  for (size_t i = 0; i < actions.size(); ++i) {
    const std::string at = "action " + std::to_string(i) + ": ";
    switch (actions[i]) {
      case Action::kSecondStart:
      case Action::kDestroy: {
        bool show = actions[i] == Action::kSecondStart;
        InstanceReply r = SendInstanceRequest(socket, Request(show ? kMessageShow : kMessageEnd), 5000);
        if (!(r.connected && r.answered && r.accepted))
          log.faults.push_back(at + (show ? "second start" : "Destroy") + " not accepted");
        ++(show ? log.shows : log.ends);
        break;
      }
      case Action::kCommand: {
        ToolRun run = HandOver(socket, work, {"list"}, 20000);
        if (run.answer.outcome != cli::HandOffAnswer::Outcome::kDone || run.answer.status != 0 ||
            run.out.find("PX-2201") == std::string::npos)
          log.faults.push_back(at + "command answered " + std::to_string(static_cast<int>(run.answer.outcome)) +
                               " status " + std::to_string(run.answer.status) + ": " + run.out + run.err);
        ++log.commands;
        break;
      }
      case Action::kTornPeer: {
        const auto& frame = frames[random() % frames.size()];
        // Anything from nothing at all to all but the last byte.
        if (!TornPeer(socket, frame, random() % frame.size())) log.faults.push_back(at + "torn peer not connected");
        ++log.torn;
        break;
      }
    }
  }
  return log;
}

TEST(RequestsDuringAModalLoop, AllAnsweredAndTheEndComesAfterTheLoop) {
  if (!SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated";
  uint32_t seed = 3400;
  for (Modal kind : {Modal::kRecoveryFileDialog, Modal::kMessageBox, Modal::kMacroEditor}) {
    SCOPED_TRACE(NameOf(kind));
    ++seed;
    SCOPED_TRACE("seed " + std::to_string(seed));
    InstanceEnv env;
    DesktopOptions options = env.Options();
    if (kind == Modal::kRecoveryFileDialog) options.simulateStuck = {EmulatedModel::Px2203};
    DesktopApp app(options);
    ASSERT_FALSE(app.Start());
    // Everything below happens in the program's own loop: the devices arrive there, and the stuck
    // hub's question may open at any point of their arrival.
    Catalogue& devices = app.program()->Devices();
    auto ready = [&] { return devices.Model(0)->IsAvailable(true) && devices.Model(1)->IsAvailable(true); };
    const fs::path socket = app.Place()->SocketPath();
    int finalCloses = 0;
    app.Window()->OnFinalClose = [&] {
      ++finalCloses;
      QApplication::quit();
    };

    // The window with a loop of its own: the recovery of the stuck hub opens by itself; the others
    // are opened from the event loop as a click would, once the devices are there.
    // A click is read between two device exchanges, not inside one's wait (the program's own
    // questions wait for that too).
    std::function<void()> open = [&] {
      if (app.runtime().TurnDepth() > 0) {
        QTimer::singleShot(10, app.Window(), open);
      } else if (kind == Modal::kMessageBox) {
        app.Window()->ShowMessageBox(skin_names::message_box::kQuestionFile, "Keep it?", "Question", "");
      } else if (kind == Modal::kMacroEditor) {
        MenuItemDialog dialog;
        dialog.skinFile = skin_names::macro_editor::kShortcutFile;
        dialog.mode = 0;
        AssignmentEntry entry{};
        app.Window()->OpenMacroEditor(dialog, MenuItem{}, entry);
      }
    };
    bool opened = false;
    std::atomic<bool> stormDone{false};
    bool stormStarted = false;
    bool modalSeen = false;
    StormLog log;
    std::thread peers;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* modal = OpenQuestion();
      // The recovery asks first whether to update the hub: yes, which brings its file dialog.
      if (kind == Modal::kRecoveryFileDialog && !stormStarted && qobject_cast<SkinMessageBox*>(modal)) {
        static_cast<QDialog*>(modal)->done(kMessageBoxOk);
        return;
      }
      if (!ready()) return;
      if (!opened) {
        opened = true;
        if (kind != Modal::kRecoveryFileDialog) QTimer::singleShot(0, app.Window(), open);
      }
      bool wanted = modal && (kind != Modal::kRecoveryFileDialog || qobject_cast<QFileDialog*>(modal));
      if (!stormStarted && wanted) {
        stormStarted = modalSeen = true;
        peers = std::thread([&] {
          log = Storm(socket, env.dir.path() / "work", seed);
          stormDone = true;
        });
      }
      // The storm is over: the user answers the question (and closes the update window behind it).
      if (stormDone && modal) CancelModalWindows();
    });
    watch.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the program did not end within 240 s";
      if (!peers.joinable() || stormDone) {
        CancelModalWindows();
        QApplication::quit();
      }
    });
    watchdog.start(240000);
    app.Run();
    watch.stop();
    watchdog.stop();
    if (peers.joinable()) peers.join();
    EXPECT_TRUE(modalSeen);
    EXPECT_EQ(log.shows, 100);
    EXPECT_EQ(log.ends, 100);
    EXPECT_EQ(log.commands, 100);
    EXPECT_EQ(log.torn, 100);
    for (const std::string& f : log.faults) ADD_FAILURE() << f;
    // The end was carried out once, after the loop, and the socket went with the program.
    EXPECT_EQ(finalCloses, 1);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_FALSE(SendInstanceRequest(socket, Request(kMessageShow), 500).connected);
  }
}

}  // namespace
}  // namespace merovane
