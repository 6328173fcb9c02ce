// Handed-over commands in the tray program: a question the program would open by itself while a
// command runs (a hub found in its bootloader) waits until the command is answered; commands
// beyond the running one wait a bounded time in a bounded queue and are otherwise refused as busy;
// a command waiting for a slow device keeps its tool waiting, and a command whose tool has given
// up is withdrawn, so that a device arriving later does not carry out what the tool reported as
// failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "instance_rig.h"
#include "sim/emulated_bootloader.h"
#include "ui/cli_handoff.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using namespace merovane::testing;
using Outcome = cli::HandOffAnswer::Outcome;

constexpr int kKeyboard = 0, kMouse = 1, kHub = 2;

class HandOffTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated";
    app = std::make_unique<DesktopApp>(env.Options());
    ASSERT_FALSE(app->Start());
    ASSERT_TRUE(DevicesReady(*app, {kKeyboard, kMouse, kHub}));
  }
  void TearDown() override {
    if (app) app->Shutdown();
  }
  TClassDevice& Model(int i) { return *app->program()->Devices().Model(i); }
  EmulatedFirmwareDevice& Emulated(int i) { return *app->Emulated()[static_cast<size_t>(i)]; }
  void Unplug(int i) {
    Emulated(i).Unplug();
    ASSERT_TRUE(PumpUntil([&] { return !Model(i).IsConnected(); }));
  }
  fs::path Socket() const { return app->Place()->SocketPath(); }
  fs::path Work() const { return env.dir.path() / "work"; }
  // A tool run on another thread while the program's loop runs here.
  std::future<ToolRun> Tool(std::vector<std::string> words, int patienceMs, int waitMs = -1) {
    return std::async(std::launch::async, [this, words, patienceMs, waitMs] {
      return HandOver(Socket(), Work(), words, patienceMs, waitMs);
    });
  }
  static bool Ready(std::future<ToolRun>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

  InstanceEnv env;
  std::unique_ptr<DesktopApp> app;
};

TEST_F(HandOffTurns, ARecoveryQuestionWaitsUntilTheRunningCommandIsAnswered) {
  Unplug(kMouse);
  Unplug(kHub);
  Emulated(kHub).StickInBootloader();
  // The command waits up to 4 s for the mouse; meanwhile the hub arrives stuck in its bootloader,
  // whose recovery the program offers a second later.
  bool hubWhileRunning = false;
  QTimer plug;
  plug.setInterval(5);
  QObject::connect(&plug, &QTimer::timeout, [&] {
    if (hubWhileRunning || !app->HandOff()->Busy()) return;
    hubWhileRunning = true;
    Emulated(kHub).Plug();
  });
  plug.start();
  auto tool = Tool({"profile", "select", "mouse", "2"}, 3000, 4000);
  bool questionBeforeAnswer = false;
  bool questionAfterAnswer = false;
  // Runs inside whatever loop is running: the command's wait, the update window's own loop.
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!OpenQuestion()) return;
    if (Ready(tool)) {
      questionAfterAnswer = true;
      CancelModalWindows();
    } else {
      questionBeforeAnswer = true;
    }
  });
  watch.start();
  ASSERT_TRUE(PumpUntil([&] { return Ready(tool) && questionAfterAnswer; }, 20000))
      << "answered: " << Ready(tool) << ", question opened: " << questionBeforeAnswer;
  watch.stop();
  ToolRun run = tool.get();
  EXPECT_EQ(run.answer.outcome, Outcome::kDone) << run.err;
  EXPECT_TRUE(hubWhileRunning);
  EXPECT_FALSE(questionBeforeAnswer) << "the question opened inside the command";
  EXPECT_TRUE(questionAfterAnswer) << "the recovery was offered all the same, after the command";
}

TEST_F(HandOffTurns, CommandsBeyondTheRunningOneWaitBoundedAndAreToldBusy) {
  Unplug(kMouse);
  CliHandOff& handOff = *app->HandOff();
  // Keeps the tray busy for 6 s, waiting for the mouse (its tool is told it still works).
  auto longOne = Tool({"profile", "select", "mouse", "2"}, 2000, 6000);
  std::vector<std::future<ToolRun>> waiting;
  std::future<ToolRun> tooMany;
  bool longOneDoneBeforeBusy = true;
  // Runs inside the long command's wait.
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (waiting.empty() && handOff.Busy() && handOff.Waiting() == 0) {
      for (size_t i = 0; i < CliHandOff::kMaxWaiting; ++i) waiting.push_back(Tool({"list"}, 2000));
    } else if (!waiting.empty() && !tooMany.valid() && handOff.Waiting() == CliHandOff::kMaxWaiting) {
      tooMany = Tool({"list"}, 2000);
    } else if (tooMany.valid() && Ready(tooMany) && longOneDoneBeforeBusy) {
      longOneDoneBeforeBusy = Ready(longOne);
    }
  });
  watch.start();
  ASSERT_TRUE(PumpUntil([&] {
    return Ready(longOne) && tooMany.valid() && Ready(tooMany) &&
           std::all_of(waiting.begin(), waiting.end(), [](auto& f) { return Ready(f); });
  }, 30000));
  watch.stop();
  ToolRun refused = tooMany.get();
  EXPECT_EQ(refused.answer.outcome, Outcome::kDone);
  EXPECT_EQ(refused.answer.status, 1);
  EXPECT_NE(refused.err.find("busy with"), std::string::npos) << refused.err;
  EXPECT_FALSE(longOneDoneBeforeBusy) << "refused at once, while the long command still ran";
  // Those in the queue hear "busy" after half their tool's patience, not silence.
  for (auto& w : waiting) {
    ToolRun run = w.get();
    EXPECT_EQ(run.answer.outcome, Outcome::kDone) << "not left to give up";
    EXPECT_EQ(run.answer.status, 1);
    EXPECT_NE(run.err.find("busy with another command"), std::string::npos) << run.err;
  }
  ToolRun run = longOne.get();
  EXPECT_EQ(run.answer.outcome, Outcome::kDone) << "kept waiting past its 2 s patience: " << run.err;
  EXPECT_EQ(handOff.TurnedAway(), static_cast<int>(CliHandOff::kMaxWaiting) + 1);
  EXPECT_EQ(Model(kMouse).ActiveProfile, 0);
  // Afterwards a command runs as ever.
  Emulated(kMouse).Plug();
  ASSERT_TRUE(DevicesReady(*app, {kMouse}));
  auto again = Tool({"list"}, 2000);
  ASSERT_TRUE(PumpUntil([&] { return Ready(again); }));
  EXPECT_EQ(again.get().answer.status, 0);
}

TEST_F(HandOffTurns, ASlowDeviceKeepsTheToolWaitingAndWhatItWasToldHappens) {
  Unplug(kMouse);
  ASSERT_EQ(Model(kMouse).ActiveProfile, 0);
  // The tool waits 1 s for each word; the mouse arrives 2.5 s after the command.
  auto tool = Tool({"profile", "select", "mouse", "3"}, 1000, 100000);
  QTimer::singleShot(2500, [&] { Emulated(kMouse).Plug(); });
  ASSERT_TRUE(PumpUntil([&] { return Ready(tool); }, 30000));
  ToolRun run = tool.get();
  EXPECT_EQ(run.answer.outcome, Outcome::kDone) << run.err;
  EXPECT_EQ(run.answer.status, 0) << run.err;
  EXPECT_EQ(Model(kMouse).ActiveProfile, 3);
}

TEST_F(HandOffTurns, ACommandItsToolGaveUpOnIsWithdrawnNotCarriedOutLater) {
  Unplug(kMouse);
  ASSERT_EQ(Model(kMouse).ActiveProfile, 0);
  // Something holds the program's loop while the command waits (a window with a loop of its own,
  // opened inside the command's wait): the tool hears nothing and gives up. The mouse arrives
  // meanwhile; only then the window is closed.
  std::future<ToolRun> tool;
  bool held = false;
  QTimer hold;
  hold.setInterval(5);
  QObject::connect(&hold, &QTimer::timeout, [&] {
    // Only inside the running command's wait.
    if (held || !app->HandOff()->Busy() || app->HandOff()->Waiting() != 0) return;
    held = true;
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    QTimer until;
    until.setInterval(10);
    QObject::connect(&until, &QTimer::timeout, [&] {
      if (!Ready(tool)) return;
      if (!Emulated(kMouse).Plugged()) Emulated(kMouse).Plug();
      else dialog.reject();
    });
    until.start();
    dialog.exec();
  });
  hold.start();
  tool = Tool({"profile", "select", "mouse", "3"}, 1000, 100000);
  ASSERT_TRUE(PumpUntil([&] { return held && Ready(tool) && !OpenQuestion(); }, 30000));
  ToolRun run = tool.get();
  EXPECT_EQ(run.answer.outcome, Outcome::kLost);
  EXPECT_TRUE(run.answer.timedOut);
  // The command's wait resumes with the mouse arriving, and finds its tool gone: nothing is done.
  ASSERT_TRUE(PumpUntil([&] { return !app->HandOff()->Busy() && Model(kMouse).IsAvailable(true); }));
  EXPECT_EQ(app->HandOff()->Withdrawn(), 1);
  EXPECT_EQ(Model(kMouse).ActiveProfile, 0) << "the tool reported failure, yet the profile was selected";
  // The program goes on answering.
  auto again = Tool({"list"}, 2000);
  ASSERT_TRUE(PumpUntil([&] { return Ready(again); }));
  EXPECT_EQ(again.get().answer.status, 0);
}

}  // namespace
}  // namespace merovane
