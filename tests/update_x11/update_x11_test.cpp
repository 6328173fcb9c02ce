// The update window clicked as a person clicks it: on a real X server with openbox, XTest pointer
// events at the positions the generated skin files give the elements, on the windows where the
// window manager put them, with the program's real skinned message boxes. Judged by what the
// emulated devices received and hold: the recovery interrupted at each stage and confirmed again
// in the open window, three stuck devices with one question each, a local HEX file from "Update
// Tool", the offer gone after a successful update, a downgrade refused.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWindow>

#include "core/files.h"
#include "skin/skin_definition.h"
#include "support/firmware_files.h"
#include "ui/message_box.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/message_box.h"
#include "ui/skin_names/update_window.h"
#include "update/builtin_firmware.h"
#include "update_window/update_window_rig.h"
#include "update_x11/x_session.h"

// X11 last: its macros (None, Status, ...) would clash with the program's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace merovane::testing {
namespace {

namespace uw = skin_names::update_window;
namespace mw = skin_names::main_window;
namespace mb = skin_names::message_box;
using Kind = TrafficEntry::Kind;

size_t Sent(const EmulatedDevice& d) {
  size_t n = 0;
  for (auto& e : d.Traffic()) n += e.kind == Kind::Output || e.kind == Kind::SetFeature;
  return n;
}

// The middle of an element as the generated skin file places it on its face.
std::optional<QPoint> ElementCentre(const std::string& skinFile, const std::string& element) {
  auto def = ReadSkinDefinition(std::filesystem::path(MEROVANE_SKIN_DIR) / skinFile);
  if (!def) return std::nullopt;
  for (const SkinElementLine& e : def->elements)
    if (e.name == element) return QPoint(def->offsetX + e.x + e.w / 2, def->offsetY + e.y + e.h / 2);
  return std::nullopt;
}

// A message box as it was on the screen, and what the test clicked on it.
struct SeenBox {
  QString title, message;
  std::string clicked;
};

struct XRig : UpdateWindowRig {
  XRig() : x(XOpenDisplay(g_display->name().c_str())) {
    // The program's own skinned message boxes, answered by pointer clicks.
    form.MessageBox = nullptr;
    // Modal over the program, as the desktop program shows it.
    form.setWindowModality(Qt::ApplicationModal);
    window.OpenUpdateWindow = [this](bool deviceMode) {
      openedInDeviceMode.push_back(deviceMode);
      QMetaObject::invokeMethod(&form, [this, deviceMode] { form.Open(deviceMode); }, Qt::QueuedConnection);
    };
    boxWatch.setInterval(20);
    QObject::connect(&boxWatch, &QTimer::timeout, [this] { AnswerBox(); });
    boxWatch.start();
  }
  ~XRig() {
    boxWatch.stop();
    if (x) XCloseDisplay(x);
  }

  // Runs the program's events (and its clock, a millisecond a turn) until `pred` or `ms` of real time.
  bool Pump(const std::function<bool()>& pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      runtime.RunFor(1);
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
  }
  static bool Exposed(QWidget* w) { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

  // A left click at `at` in `picture`'s coordinates, where the X server has its window now.
  void ClickAt(QWidget* picture, QPoint at) {
    QWidget* top = picture->window();
    const QPoint inTop = picture->mapTo(top, at);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(x, static_cast<Window>(top->winId()), DefaultRootWindow(x), inTop.x(), inTop.y(), &rx, &ry,
                          &child);
    XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
    XFlush(x);
    // The pointer arrives (hover) before the button goes down, as a hand moves it.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (std::chrono::steady_clock::now() < settle) QApplication::processEvents(QEventLoop::AllEvents, 10);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
  }
  void Click(QWidget* picture, const std::string& skinFile, const std::string& element) {
    auto at = ElementCentre(skinFile, element);
    ASSERT_TRUE(at) << skinFile << ": " << element;
    ASSERT_TRUE(Pump([&] { return Exposed(picture->window()); })) << "window not on the screen";
    // A skinned window takes clicks while it is the active one; when another window of the program
    // took the focus (the main window coming back with a device), a person first clicks on an
    // empty spot of it.
    if (!Pump([&] { return picture->window()->isActiveWindow(); }, 300)) {
      ClickAt(picture, QPoint(4, picture->height() - 4));
      Pump([&] { return picture->window()->isActiveWindow(); }, 2000);
    }
    ClickAt(picture, *at);
  }
  void ClickAndWait(QWidget* picture, const std::string& skinFile, const std::string& element,
                    const std::function<bool()>& done) {
    Click(picture, skinFile, element);
    EXPECT_TRUE(Pump(done)) << "nothing came of the click on " << element;
  }

  // Message boxes are answered in turn with the elements queued here ("Ok", "Cancel").
  void AnswerBox() {
    auto* box = qobject_cast<SkinMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->property("answered").toBool() || answers.empty() || !Exposed(box)) return;
    box->setProperty("answered", true);
    const bool question = box->Skin()->FindElement(mb::kCancel) != nullptr;
    SeenBox seen{box->Skin()->FindElement(mb::kCaptionTitle)->caption,
                 box->Skin()->FindElement(mb::kCaptionMessage)->caption, answers.front()};
    answers.pop_front();
    seenBoxes.push_back(seen);
    if (shotNext) {
      Screen(shotNext);
      shotNext = nullptr;
    }
    auto at = ElementCentre(question ? mb::kQuestionFile : mb::kNoticeFile, seen.clicked);
    if (at) ClickAt(box->Picture(), *at);
  }

  // The whole screen as the user sees it.
  void Screen(const char* name) {
    QApplication::processEvents();
    Window root = DefaultRootWindow(x);
    XWindowAttributes a{};
    XGetWindowAttributes(x, root, &a);
    XImage* img = XGetImage(x, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return;
    QImage out(a.width, a.height, QImage::Format_RGB32);
    for (int yy = 0; yy < a.height; ++yy)
      for (int xx = 0; xx < a.width; ++xx) out.setPixel(xx, yy, static_cast<QRgb>(XGetPixel(img, xx, yy)) | 0xFF000000u);
    XDestroyImage(img);
    QDir().mkpath(MEROVANE_SCREENSHOT_DIR);
    out.save(QString::fromStdString(std::string(MEROVANE_SCREENSHOT_DIR) + "/" + name + ".png"));
  }

  std::string HexFile(const std::string& prefix, const std::string& identity, uint16_t version, FirmwareImage* out) {
    FirmwareImage image = MakeKind1Image(identity, version);
    if (out) *out = image;
    auto path = dir.path() / FirmwareFileName(prefix, version, image.ImageSum);
    EXPECT_TRUE(WriteFileAtomic(path, ImageToHex(image)));
    return path.string();
  }

  Display* x;
  QTimer boxWatch;
  std::deque<std::string> answers;
  std::vector<SeenBox> seenBoxes;
  const char* shotNext = nullptr;
};

#define REQUIRE_X()                                                              \
  do {                                                                           \
    if (!g_display) GTEST_SKIP() << "Xvfb did not start";                        \
    if (!SkinSetPresent()) GTEST_SKIP() << "the skin set is not built";          \
  } while (0)

struct Stage {
  const char* name;
  std::function<void(BootFaults&)> inject;
  int stateText;
};

class UpdateX11Recovery : public ::testing::TestWithParam<Stage> {};

// The mouse runs only its bootloader; its recovery is confirmed with a click, interrupted, and
// confirmed again with a click in the window that stayed open, until it runs the built-in image.
TEST_P(UpdateX11Recovery, InterruptedThenConfirmedAgainInTheOpenWindow) {
  REQUIRE_X();
  const Stage& c = GetParam();
  XRig r;
  ASSERT_TRUE(r.Start());
  auto& mouse = r.Add(EmulatedModel::Px2201, 0, true);
  TClassDevice& model = r.Model(EmulatedModel::Px2201);
  c.inject(mouse.Faults());
  r.answers = {mb::kOk};
  ASSERT_TRUE(r.form.Open(false, &model));
  ASSERT_TRUE(r.Pump([&] { return XRig::Exposed(&r.form); }));
  ASSERT_TRUE(r.Pump([&] { return r.seenBoxes.size() == 1 && !r.form.Running(); }));
  r.Pump([&] { return r.Face(r.form.ProgressFace(), uw::kCaptionState) == r.T(c.stateText); }, 2000);
  EXPECT_EQ(r.Face(r.form.ProgressFace(), uw::kCaptionState), r.T(c.stateText));
  EXPECT_EQ(r.seenBoxes[0].title, "PX-2201");
  if (c.stateText == update_text::kWriteFailed) r.Screen("x11_recovery_interrupted");

  // Back where it left (or never gone), still only its bootloader: asked again in this window.
  mouse.Faults() = BootFaults{};
  if (!mouse.Plugged()) mouse.Plug();
  mouse.BootInterface()->ClearTraffic();
  r.answers = {mb::kOk};
  r.shotNext = c.stateText == update_text::kWriteFailed ? "x11_recovery_asked_again" : nullptr;
  ASSERT_TRUE(r.Pump([&] { return r.seenBoxes.size() == 2; }, 10000)) << "not asked again";
  ASSERT_TRUE(r.Pump([&] { return model.IsAvailable(true) && !r.form.Running(); }, 10000));
  EXPECT_EQ(r.seenBoxes[1].message, r.seenBoxes[0].message);
  EXPECT_EQ(r.Face(r.form.ProgressFace(), uw::kCaptionState), r.T(update_text::kUpdateSucceeded));
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  for (uint32_t a = 0x8000; a < 0xF000; ++a) ASSERT_EQ(mouse.Core().Flash()[a], kTavikBuiltInFirmware[a]) << a;
  EXPECT_GT(Sent(*mouse.BootInterface()), 1000u) << "the whole image went through the bootloader";
  EXPECT_EQ(r.window.UpdateCount(), 0);
  EXPECT_EQ(r.seenBoxes.size(), 2u) << "one question each time";
  if (c.stateText == update_text::kWriteFailed) r.Screen("x11_recovery_done");
  // The main window came up with the device meanwhile: a first click may only bring the update
  // window back to the front, as it would for a person, who then clicks again.
  r.Click(r.form.ProgressPicture(), uw::kProgressFile, uw::kClose);
  if (!r.Pump([&] { return !r.form.isVisible(); }, 1000)) {
    r.Screen("x11_recovery_close_again");
    r.Click(r.form.ProgressPicture(), uw::kProgressFile, uw::kClose);
  }
  EXPECT_TRUE(r.Pump([&] { return !r.form.isVisible(); })) << "CLOSE closes the window";
}

INSTANTIATE_TEST_SUITE_P(
    Stages, UpdateX11Recovery,
    ::testing::Values(Stage{"key_refused", [](BootFaults& f) { f.refuseKeyReport = 4; }, 223},
                      Stage{"left_after_the_keys", [](BootFaults& f) { f.leaveAfterKeys = true; }, 223},
                      Stage{"unplugged_during_write", [](BootFaults& f) { f.unplugAtPiece = 100; }, 225},
                      Stage{"verify_failure", [](BootFaults& f) { f.verifyErrorAddress = 0x8000 + 57 * 3; }, 227}),
    [](const auto& info) { return std::string(info.param.name); });

// Three devices in their bootloader: one question each, in catalogue order; "Ok" recovers that
// device alone, "Cancel" leaves the mouse untouched.
TEST(UpdateX11ThreeStuck, EachQuestionOnceAndOnlyForItsDevice) {
  REQUIRE_X();
  XRig r;
  ASSERT_TRUE(r.Start());
  auto& keyboard = r.Add(EmulatedModel::Px2202, 0, true);
  auto& mouse = r.Add(EmulatedModel::Px2201, 0, true);
  auto& hub = r.Add(EmulatedModel::Px2203, 0, true);
  FirmwareImage hubImage = MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0x9000);
  auto hubFile = r.dir.path() / FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, hubImage.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(hubFile, ImageToHex(hubImage)));
  r.chosenFile = hubFile.string();
  mouse.BootInterface()->ClearTraffic();
  r.answers = {mb::kOk, mb::kCancel, mb::kOk, mb::kOk};
  r.shotNext = "x11_three_stuck_first_question";
  ASSERT_TRUE(r.form.Open(false));
  ASSERT_TRUE(r.Pump([&] { return r.seenBoxes.size() == 4 && !r.form.Running(); }, 20000));
  r.Pump([&] { return r.Model(EmulatedModel::Px2203).FirmwareVersion == 0x0025; });
  std::vector<QString> titles;
  for (auto& b : r.seenBoxes) titles.push_back(b.title);
  EXPECT_EQ(titles, (std::vector<QString>{"PX-2202", "PX-2201", "PX-2203", "PX-2203"}));
  EXPECT_EQ(keyboard.Core().RunningVersion(), 0x0002);
  EXPECT_EQ(hub.Core().RunningVersion(), 0x0025);
  EXPECT_EQ(Sent(*mouse.BootInterface()), 0u);
  EXPECT_EQ(keyboard.Restarts() + hub.Restarts(), 2);
  EXPECT_EQ(r.window.UpdateCount(), 1);
  r.Screen("x11_three_stuck_after");
}

// "Update Tool" with nothing offered opens the local-file face; "Borwse" takes a HEX file, "Ok"
// writes it, and the keyboard runs it.
TEST(UpdateX11LocalFile, AHexFileFromTheUpdateTool) {
  REQUIRE_X();
  XRig r;
  ASSERT_TRUE(r.Start());
  auto& keyboard = r.Add(EmulatedModel::Px2202, 0x0002);
  TClassDevice& model = r.Model(EmulatedModel::Px2202);
  FirmwareImage image;
  r.chosenFile = r.HexFile("Dunmere-Quorl-QX7120-", "Dunmere(QX7120)-Quorl", 0x0003, &image);
  r.window.ShowMainWindow();
  ASSERT_EQ(r.window.UpdateCount(), 0);
  r.ClickAndWait(&r.window, mw::kFile,
                 mw::kUpdateTool, [&] { return r.form.IsOpen(); });
  ASSERT_TRUE(r.form.IsOpen());
  EXPECT_TRUE(r.form.ProgressFaceShown());
  r.answers = {mb::kOk};
  r.shotNext = "x11_local_file_question";
  r.ClickAndWait(r.form.ProgressPicture(), uw::kProgressFile, uw::kBrowse,
                 [&] { return r.seenBoxes.size() == 1 && !r.form.Running(); });
  r.Pump([&] { return model.IsAvailable(true) && model.FirmwareVersion == 0x0003; });
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.seenBoxes[0].title, "PX-2202");
  EXPECT_EQ(model.FirmwareVersion, 0x0003);
  for (uint32_t a = 0x8000; a < 0xF000; ++a) ASSERT_EQ(keyboard.Core().Flash()[a], image.Bytes[a]) << a;
  r.Screen("x11_local_file_done");
}

// The offer goes with a successful update: the mouse at 0.99 is offered, ticked with a click,
// updated with "UPDATE", and the update tool's number is gone.
TEST(UpdateX11Offer, ClearedAfterASuccessfulUpdate) {
  REQUIRE_X();
  XRig r;
  ASSERT_TRUE(r.Start());
  r.Add(EmulatedModel::Px2201, 0x0099);
  TClassDevice& model = r.Model(EmulatedModel::Px2201);
  r.window.ShowMainWindow();
  ASSERT_EQ(r.window.UpdateCount(), 1);
  r.ClickAndWait(&r.window, mw::kFile,
                 mw::kUpdateTool, [&] { return r.form.IsOpen(); });
  ASSERT_FALSE(r.form.ProgressFaceShown()) << "the list";
  EXPECT_FALSE(r.form.ListFace()->IsElementEnabled(uw::kUpdate)) << "offered, not ticked";
  r.ClickAndWait(r.form.ListPicture(), uw::kListFile, uw::kDeviceRows[0],
                 [&] { return r.form.ListFace()->IsElementEnabled(uw::kUpdate); });
  r.Screen("x11_offer_ticked");
  r.ClickAndWait(r.form.ListPicture(), uw::kListFile, uw::kUpdate, [&] { return r.form.ProgressFaceShown(); });
  ASSERT_TRUE(r.Pump([&] { return !r.form.Running() && model.IsAvailable(true); }, 20000));
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  EXPECT_EQ(model.UpdatePending, 0);
  EXPECT_EQ(r.window.UpdateCount(), 0);
  EXPECT_EQ(r.window.MainSkin()->FindElement(mw::kUpdateTool)->caption, "");
  EXPECT_EQ(r.Face(r.form.ProgressFace(), uw::kCaptionState), r.T(update_text::kUpdateSucceeded));
}

// A local file older than the running firmware: the question names both versions; "Cancel" and
// nothing reaches the mouse.
TEST(UpdateX11Downgrade, RefusedWithACancelClick) {
  REQUIRE_X();
  XRig r;
  ASSERT_TRUE(r.Start());
  auto& mouse = r.Add(EmulatedModel::Px2201, 0x0118);
  TClassDevice& model = r.Model(EmulatedModel::Px2201);
  r.chosenFile = r.HexFile("Dunmere-Tavik-QX7110-", "Dunmere(QX7110)-Tavik", 0x0105, nullptr);
  r.window.ShowMainWindow();
  r.ClickAndWait(&r.window, mw::kFile,
                 mw::kUpdateTool, [&] { return r.form.IsOpen(); });
  mouse.BootInterface()->ClearTraffic();
  r.answers = {mb::kCancel};
  r.shotNext = "x11_downgrade_question";
  r.ClickAndWait(r.form.ProgressPicture(), uw::kProgressFile, uw::kBrowse,
                 [&] { return r.seenBoxes.size() == 1 && !r.form.Running(); });
  ASSERT_EQ(r.seenBoxes.size(), 1u);
  EXPECT_TRUE(r.seenBoxes[0].message.contains(QString::fromUtf8("1.18 \u2192 1.05, older"))) << r.seenBoxes[0].message.toStdString();
  EXPECT_EQ(Sent(*mouse.BootInterface()), 0u);
  EXPECT_EQ(model.FirmwareVersion, 0x0118);
  EXPECT_EQ(mouse.Restarts(), 0);
}

}  // namespace
}  // namespace merovane::testing
