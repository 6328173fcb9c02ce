// The X11 desktop services against a private Xvfb: pointer and key-repeat values a profile
// change leaves on the X server, typing into a window, launching programs without a shell.
#include "platform/linux/x11_desktop.h"

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "keyboard/keyboard_fakes.h"
#include "mouse/mouse_fakes.h"
#include "platform/linux/desktop_values.h"
#include "platform/linux/process_launch.h"
#include "support/temp_dir.h"
#include "support/x_display.h"
#include "desktop_services/recording_window.h"

// X11 last: its macros (None, Status, ...) would clash with the program's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace merovane {
namespace {

using testing::XDisplay;
namespace dv = desktop_values;

// Builds options aimed at the test's Xvfb with an Absent settings store. Each report text is
// appended to `said` when one is given and dropped otherwise. The lambda copies the pointer, so
// `said` must outlive the options and any services built from them.
X11DesktopOptions OptionsFor(const XDisplay& x, std::vector<std::string>* said = nullptr) {
  X11DesktopOptions o;
  o.displayName = x.name();
  o.settings = DesktopSettingsStore(DesktopSettingsStore::Kind::Absent);
  o.report = [said](const std::string& text) {
    if (said) said->push_back(text);
  };
  return o;
}

// Each profile step must survive a trip through the desktop's unit and back: delay 0–3, rate 0–31,
// and speed 1–20 through both the libinput speed and the constant deceleration. The float casts
// mirror values that come back from 32-bit X properties.
TEST(DesktopValues, ProfileStepsRoundTripThroughTheDesktopsUnits) {
  for (int d = 0; d <= 3; ++d) EXPECT_EQ(dv::RepeatDelayStep(dv::RepeatDelayMs(d)), d);
  for (int s = 0; s <= 31; ++s) EXPECT_EQ(dv::RepeatRateStep(dv::RepeatIntervalMs(s)), s) << s;
  for (int v = 1; v <= 20; ++v) {
    EXPECT_EQ(dv::SpeedFromLibinput(static_cast<float>(dv::LibinputSpeed(v))), v) << v;
    EXPECT_EQ(dv::SpeedFromDeceleration(static_cast<float>(dv::ConstantDeceleration(v))), v) << v;
  }
  // The ends of each scale and the desktop's default.
  EXPECT_EQ(dv::RepeatDelayMs(0), 250);
  EXPECT_EQ(dv::RepeatDelayMs(3), 1000);
  EXPECT_EQ(dv::RepeatIntervalMs(0), 400);  // 2.5 per second
  EXPECT_EQ(dv::RepeatIntervalMs(31), 33);  // 30 per second
  // Speed 10 sits at libinput 0.0, the middle of its -1..1 range, and the ends 1 and 20 land on -1
  // and 1.
  EXPECT_DOUBLE_EQ(dv::LibinputSpeed(10), 0.0);
  EXPECT_DOUBLE_EQ(dv::LibinputSpeed(1), -1.0);
  EXPECT_DOUBLE_EQ(dv::LibinputSpeed(20), 1.0);
  // A NaN libinput speed and a zero deceleration both give the default step 10 rather than some
  // other value.
  EXPECT_EQ(dv::SpeedFromLibinput(NAN), 10);
  EXPECT_EQ(dv::SpeedFromDeceleration(0), 10);
}

TEST(DesktopValues, TextBecomesKeysymsInOrder) {
  // The input mixes ASCII, Latin-1, a BMP character, a CR LF pair, a tab, a control character, a
  // surrogate-pair emoji and a lone high surrogate followed by 'z'.
  auto ks = TextToKeysyms(u"a\u00e9\u20ac\r\n\t\x01" u"\U0001F600" u"\xD800z");
  // Latin-1 keeps its code point as the keysym, while other code points get 0x01000000 added. CR
  // LF together make one Return, and a tab makes Tab. The control character and the unpaired
  // surrogate produce nothing, while the 'z' after the surrogate is kept.
  std::vector<unsigned long> want = {'a', 0xE9, 0x010020AC, XK_Return, XK_Tab, 0x0101F600, 'z'};
  EXPECT_EQ(ks, want);
}

TEST(DesktopValues, XSettingsIntegerIsFoundAmongOtherKinds) {
  // Little-endian property: serial 7, three settings (a string, a colour, the integer).
  std::vector<unsigned char> p = {0, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0};
  // Appends the 2-byte name length, the name padded to a multiple of 4, then a 4-byte last-change
  // serial. The type byte and its pad byte are pushed before each call.
  auto name = [&](const std::string& n) {
    p.push_back(static_cast<unsigned char>(n.size()));
    p.push_back(0);
    p.insert(p.end(), n.begin(), n.end());
    while (p.size() % 4) p.push_back(0);
    p.insert(p.end(), {1, 0, 0, 0});  // serial
  };
  // Type 1 is a string: its value is a 4-byte length followed by the bytes padded to 4, so "Adwai"
  // is 5 bytes plus 3 of padding.
  p.insert(p.end(), {1, 0});
  name("Net/ThemeName");
  p.insert(p.end(), {5, 0, 0, 0, 'A', 'd', 'w', 'a', 'i', 0, 0, 0});
  // Type 2 is a colour: four 16-bit channels, 8 bytes in all.
  p.insert(p.end(), {2, 0});
  name("Gtk/Color");
  p.insert(p.end(), {1, 0, 2, 0, 3, 0, 4, 0});
  // Type 0 is an integer whose value is one 4-byte word.
  p.insert(p.end(), {0, 0});
  name("Net/DoubleClickTime");
  p.insert(p.end(), {0x90, 0x01, 0, 0});  // 400
  // To reach the integer, the parser has to step over the string and colour values by their own
  // sizes. A name that is absent gives nullopt.
  EXPECT_EQ(ParseXSettingsInt(p.data(), p.size(), "Net/DoubleClickTime"), 400);
  EXPECT_EQ(ParseXSettingsInt(p.data(), p.size(), "Net/CursorBlinkTime"), std::nullopt);
  // Cut anywhere: never read past the end.
  for (size_t n = 0; n < p.size(); ++n) EXPECT_EQ(ParseXSettingsInt(p.data(), n, "Net/DoubleClickTime"), std::nullopt);
}

// ---------------------------------------------------------------- pointer and key repeat

struct XPointerState {
  // Holds the raw bits of a 32-bit float property; they are copied in, not converted.
  float deceleration = 0;
  // -2 means no pointer was read. -99 comes from a missing or non-32-bit property. The tests treat
  // -1 as acceleration off.
  int profile = -2;
};

// Opens its own connection and reads both acceleration properties from each slave pointer except
// XTEST's, so with several pointers the last one wins. If the display cannot be opened it returns
// the defaults.
XPointerState ReadXvfbMouse(const std::string& display) {
  XPointerState s;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return s;
  int n = 0;
  XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &n);
  for (int i = 0; i < n; ++i) {
    // Skips the XTEST virtual pointer, so only Xvfb's own pointer is read.
    if (info[i].use != XISlavePointer || std::string(info[i].name).find("XTEST") != std::string::npos) continue;
    // XIGetProperty gives 32-bit items packed as 4 bytes each.
    auto read = [&](const char* name) -> int32_t {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      // Reads one 32-bit item from offset 0, whatever the property's type.
      XIGetProperty(d, info[i].deviceid, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type, &format,
                    &count, &after, &data);
      int32_t v = -99;
      if (data && count && format == 32) std::memcpy(&v, data, 4);
      if (data) XFree(data);
      return v;
    };
    int32_t decel = read("Device Accel Constant Deceleration");
    // Constant Deceleration is a float property, so its integer bits are reinterpreted rather than
    // converted.
    std::memcpy(&s.deceleration, &decel, 4);
    s.profile = static_cast<int>(read("Device Accel Profile"));
  }
  XIFreeDeviceInfo(info);
  XCloseDisplay(d);
  return s;
}

// Returns XKB's repeat delay and interval in milliseconds for the core keyboard, or (0, 0) when
// the display cannot be opened.
std::pair<unsigned, unsigned> ReadRepeat(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  unsigned delay = 0, interval = 0;
  if (d) {
    XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval);
    XCloseDisplay(d);
  }
  return {delay, interval};
}

TEST(X11Desktop, MouseProfileChangeSetsThePointerOnTheServerAndEqualValuesWriteNothing) {
  XDisplay x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  X11DesktopServices desktop(OptionsFor(x));
  ASSERT_TRUE(desktop.Connected());
  testing::MouseRig r;
  r.mouse().SetDesktopServices(&desktop);
  r.Plug();
  struct Case {
    int speed;
    bool acceleration;
  } cases[] = {{15, true}, {3, false}, {20, false}, {10, true}};
  for (auto c : cases) {
    TavikProfile& p = r.mouse().Profile(r.mouse().ActiveProfile);
    p.SetPointerSpeed(c.speed);
    p.SetPointerAcceleration(c.acceleration);
    r.mouse().ApplyPointerSettings(r.mouse().ActiveProfile);
    XPointerState s = ReadXvfbMouse(x.name());
    // The server holds 10/speed: 15 gives 0.667, 3 gives 3.333, 20 gives 0.5 and 10 gives 1.0.
    EXPECT_FLOAT_EQ(s.deceleration, static_cast<float>(10.0 / c.speed)) << c.speed;
    EXPECT_EQ(s.profile != -1, c.acceleration) << c.speed;
    EXPECT_EQ(desktop.PointerSpeed(), c.speed);
    EXPECT_EQ(desktop.PointerAcceleration(), c.acceleration);
    // Applying unchanged values a second time must leave SettingWrites as it was.
    int writes = desktop.SettingWrites();
    r.mouse().ApplyPointerSettings(r.mouse().ActiveProfile);
    EXPECT_EQ(desktop.SettingWrites(), writes) << "equal values are not written again";
  }
  // Values out of range never reach the server.
  int writes = desktop.SettingWrites();
  // Speeds 21 and 0 fall outside 1..20, delay 4 falls outside 0..3, and rate 32 falls outside
  // 0..31.
  EXPECT_FALSE(desktop.SetPointerSpeed(21));
  EXPECT_FALSE(desktop.SetPointerSpeed(0));
  EXPECT_FALSE(desktop.SetDoubleClickTime(950));
  EXPECT_FALSE(desktop.SetKeyRepeat(4, 10, false));
  EXPECT_FALSE(desktop.SetKeyRepeat(1, 32, false));
  EXPECT_EQ(desktop.SettingWrites(), writes);
  // The last case left speed 10, so a deceleration of 1.0 shows that none of the rejected calls
  // reached the server.
  EXPECT_FLOAT_EQ(ReadXvfbMouse(x.name()).deceleration, 1.0f);
}

// XInput device properties come and go packed at their item size (4 bytes for 32-bit items, unlike
// window properties, which Xlib widens to longs). Several items make a mistake show: the matrix
// every pointer has, and a property of our own written and read back both ways.
TEST(X11Desktop, PointerPropertiesAreReadAndWrittenAtTheirItemSize) {
  XDisplay x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  Display* d = XOpenDisplay(x.name().c_str());
  ASSERT_NE(d, nullptr);
  int n = 0, pointer = -1;
  XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &n);
  // Picks the last slave pointer that is not XTEST's, the same rule ReadXvfbMouse uses.
  for (int i = 0; i < n; ++i)
    if (info[i].use == XISlavePointer && std::string(info[i].name).find("XTEST") == std::string::npos)
      pointer = info[i].deviceid;
  XIFreeDeviceInfo(info);
  ASSERT_GE(pointer, 0);

  auto matrix = ReadXInputProperty(d, pointer, XInternAtom(d, "Coordinate Transformation Matrix", False));
  ASSERT_TRUE(matrix);
  ASSERT_EQ(matrix->format, 32);
  ASSERT_EQ(matrix->count, 9u);
  ASSERT_EQ(matrix->bytes.size(), 36u);
  // The identity matrix has 1 at indices 0, 4 and 8, its diagonal.
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(matrix->Float(i), i % 4 == 0 ? 1.0f : 0.0f) << i;
  // An index past the item count reads as 0 instead of reading beyond the stored bytes.
  EXPECT_EQ(matrix->Float(9), 0.0f) << "nothing is read past the items";

  struct Case {
    int format;
    std::vector<unsigned char> items;  // packed at the item size
  } cases[] = {
      {32, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},  // 1, -2, 0x12345678
      {16, {0x34, 0x12, 0xFF, 0xFF, 7, 0}},
      {8, {1, 0, 9}},
  };
  const Atom own = XInternAtom(d, "Merovane Test Items", False);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Items are bytes divided by item size: 12/4, 6/2 and 3/1 all give 3.
    const int count = static_cast<int>(c.items.size()) / (c.format / 8);
    // Written by us, read by the server's own client call.
    ASSERT_TRUE(WriteXInputProperty(d, pointer, own, XA_INTEGER, c.format, c.items.data(), count));
    Atom type;
    int format;
    unsigned long got, after;
    unsigned char* data = nullptr;
    // The length is counted in 4-byte units, so 64 covers all 12 bytes of the largest case.
    ASSERT_EQ(XIGetProperty(d, pointer, own, 0, 64, False, AnyPropertyType, &type, &format, &got, &after, &data),
              Success);
    ASSERT_EQ(format, c.format);
    ASSERT_EQ(got, static_cast<unsigned long>(count));
    // If the items had been written widened to longs, the server would hold different bytes from
    // the packed input.
    EXPECT_EQ(std::vector<unsigned char>(data, data + c.items.size()), c.items);
    XFree(data);
    // Written by the client call, read by us.
    XIChangeProperty(d, pointer, own, XA_INTEGER, c.format, PropModeReplace, const_cast<unsigned char*>(c.items.data()),
                     count);
    auto back = ReadXInputProperty(d, pointer, own);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, c.format);
    EXPECT_EQ(back->count, static_cast<size_t>(count));
    EXPECT_EQ(back->bytes, c.items);
  }
  // The comma operator runs the write first, discards its result, and keeps the read.
  auto ints = (WriteXInputProperty(d, pointer, own, XA_INTEGER, 32, cases[0].items.data(), 3),
               ReadXInputProperty(d, pointer, own));
  ASSERT_TRUE(ints);
  // The packed bytes decode as signed 32-bit items, so FE FF FF FF comes back as -2.
  EXPECT_EQ(ints->Int32(0), 1);
  EXPECT_EQ(ints->Int32(1), -2);
  EXPECT_EQ(ints->Int32(2), 0x12345678);
  XCloseDisplay(d);
}

TEST(X11Desktop, KeyboardProfileRepeatIsReadBackFromXkb) {
  XDisplay x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  X11DesktopServices desktop(OptionsFor(x));
  testing::KeyboardRig r;
  r.keyboard().SetDesktopServices(&desktop);
  r.Plug();
  // Attaching applied the active profile's defaults (delay 1, speed 31).
  EXPECT_EQ(ReadRepeat(x.name()), std::make_pair(500u, 33u));
  struct Case {
    int delay, rate;
    unsigned delayMs, intervalMs;
  } cases[] = {{0, 0, 250, 400}, {2, 20, 750, 49}, {3, 31, 1000, 33}};
  for (auto c : cases) {
    r.keyboard().ApplyKeyRepeat(c.delay, c.rate, false);
    EXPECT_EQ(ReadRepeat(x.name()), std::make_pair(c.delayMs, c.intervalMs)) << c.delay << "/" << c.rate;
    EXPECT_EQ(desktop.KeyRepeatDelay(), c.delay);
    EXPECT_EQ(desktop.KeyRepeatRate(), c.rate);
    int writes = desktop.SettingWrites();
    // The same values applied again with the flag set to true still write nothing.
    r.keyboard().ApplyKeyRepeat(c.delay, c.rate, true);
    EXPECT_EQ(desktop.SettingWrites(), writes) << "equal values are not written again";
  }
}

TEST(X11Desktop, DesktopWithoutSettingsSaysSoOnceAndWritesNoDoubleClick) {
  XDisplay x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  std::vector<std::string> said;
  // The Absent store leaves no place for a double-click time.
  X11DesktopServices desktop(OptionsFor(x, &said));
  EXPECT_EQ(desktop.DoubleClickTime(), std::nullopt);
  EXPECT_FALSE(desktop.SetDoubleClickTime(400));
  EXPECT_FALSE(desktop.SetDoubleClickTime(500));
  // Two failed sets produce a single report.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("double-click"), std::string::npos);
}

TEST(X11Desktop, ServerGoingAwayLeavesEveryServiceFailingQuietly) {
  XDisplay x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  X11DesktopServices desktop(OptionsFor(x));
  // Confirms a value could be read while the server ran, so the later nullopt comes from the lost
  // connection.
  ASSERT_TRUE(desktop.KeyRepeatDelay().has_value());
  // After the kill, getters give nullopt, setters and TypeText return false, and WaitTypingDone
  // returns instead of blocking.
  x.Kill();
  EXPECT_EQ(desktop.KeyRepeatDelay(), std::nullopt);
  EXPECT_EQ(desktop.PointerSpeed(), std::nullopt);
  EXPECT_FALSE(desktop.SetPointerSpeed(12));
  EXPECT_FALSE(desktop.SetKeyRepeat(2, 2, true));
  EXPECT_FALSE(desktop.TypeText(u"gone"));
  desktop.WaitTypingDone();
  EXPECT_FALSE(desktop.Connected());
}

// ---------------------------------------------------------------- typing

TEST(X11Desktop, SendStringTypesExactlyItsTextIncludingCharactersTheKeymapLacks) {
  XDisplay x(true);
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  // The window records the characters typed into it.
  testing::RecordingWindow window(x.name());
  ASSERT_TRUE(window.ok());
  X11DesktopOptions options = OptionsFor(x);
  // The test machine may be loaded far beyond a desktop: the window gets more time to take each
  // borrowed key's new meaning.
  options.keymapSettleMs = 400;
  X11DesktopServices desktop(options);
  // Upper and lower case, shell characters, a line break, Latin-1, the euro sign, Japanese and an
  // emoji (none of the last four is on the server's keymap), and more distinct missing
  // characters than the keymap has free keys.
  std::u16string text = u"Ab;$(x) 'q'\n\u00e9\u20ac\u65e5\u672c \U0001F600!";
  // Adds 30 hiragana from U+3041 onward, more than the free keys, so borrowed keys must be reused
  // within one call.
  for (char16_t c = 0x3041; c < 0x3041 + 30; ++c) text += c;
  text += u"end";
  ASSERT_TRUE(desktop.TypeText(text));
  // A second call queued behind the first must arrive after it, and WaitTypingDone covers both.
  ASSERT_TRUE(desktop.TypeText(u"+second"));
  desktop.WaitTypingDone();
  std::u32string want;
  // The window reports UTF-32, so surrogate pairs are joined first. D83D DE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600.
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    want += c;
  }
  want += U"+second";
  // Polls for up to 2 s (200 × 10 ms) while the window catches up.
  for (int i = 0; i < 200 && window.Text().size() < want.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(window.Text(), want);
  // The borrowed keys are empty again afterwards.
  Display* d = XOpenDisplay(x.name().c_str());
  ASSERT_NE(d, nullptr);
  // XKeysymToKeycode returns 0 when no key carries the keysym, so the euro and emoji keysyms must
  // be unmapped again.
  EXPECT_EQ(XKeysymToKeycode(d, 0x010020AC), 0);
  EXPECT_EQ(XKeysymToKeycode(d, 0x0101F600), 0);
  XCloseDisplay(d);
}

TEST(X11Desktop, EmptySendStringTypesNothing) {
  XDisplay x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  testing::RecordingWindow window(x.name());
  X11DesktopServices desktop(OptionsFor(x));
  // Empty text and text made only of control characters both succeed but type nothing, so "k"
  // alone must arrive.
  EXPECT_TRUE(desktop.TypeText(u""));
  EXPECT_TRUE(desktop.TypeText(u"\x01\x02"));
  ASSERT_TRUE(desktop.TypeText(u"k"));
  desktop.WaitTypingDone();
  for (int i = 0; i < 100 && window.Text().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(window.Text(), U"k");
}

// ---------------------------------------------------------------- launching

std::string ReadAll(const std::filesystem::path& p) {
  // Gives an empty string when the file does not exist yet, which the polling loops treat as not
  // written.
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LaunchProgram, ExactProgramStartsWithoutShellAndMissingPathDoesNothing) {
  testing::TempDir dir;
  // A folder and a program whose names a shell would split, expand and run.
  auto folder = dir.path() / "dir with spaces;$(touch pwned)";
  std::filesystem::create_directories(folder);
  // The name starts with "-n" and holds quotes, backticks, ';' and $HOME, each of which a shell
  // would act on.
  auto program = folder / "-n 'q' \"x\" ;`touch pwned2` $HOME.sh";
  auto marker = dir.path() / "marker";
  {
    std::ofstream out(program);
    // The script records $0, its argument count and its working directory in the file named by
    // MEROVANE_TEST_MARKER.
    out << "#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$0\" \"$#\" \"$PWD\" > \"$MEROVANE_TEST_MARKER\"\n";
  }
  // Mode 0700 lets the owner run the script.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ::setenv("MEROVANE_TEST_MARKER", marker.c_str(), 1);
  X11DesktopOptions options;
  options.displayName = ":none";
  options.settings = DesktopSettingsStore();
  X11DesktopServices desktop(options);
  ASSERT_TRUE(desktop.LaunchProgram(Utf8ToUtf16(program.string())));
  for (int i = 0; i < 500 && ReadAll(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // $0 is the exact path, no arguments are passed, and the working directory is the program's own
  // folder.
  EXPECT_EQ(ReadAll(marker), program.string() + "\n0\n" + folder.string() + "\n");
  // Nothing of the names ran: the folder holds exactly what the test put there.
  std::set<std::filesystem::path> entries;
  // The listing must hold exactly the three paths; any file created by the names would add an
  // entry.
  for (auto& e : std::filesystem::recursive_directory_iterator(dir.path())) entries.insert(e.path());
  EXPECT_EQ(entries, (std::set<std::filesystem::path>{folder, program, marker}));
  // These are relative paths, checked in the test's current directory.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));

  // Missing paths, empty and one-character paths start nothing.
  std::filesystem::remove(marker);
  // Empty, one-character, missing and command-like paths all return false.
  for (std::u16string p : {u"", u"-", u"x", u"/no/such/program", u"-n /no/such; touch pwned3"})
    EXPECT_FALSE(desktop.LaunchProgram(p)) << Utf16ToUtf8(p);
  // Gives a wrongly started program time to write the marker before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// PlanLaunch only chooses a kind and an argv; nothing is run here.
TEST(LaunchProgram, PlanReadsNothingIntoThePath) {
  namespace pl = process_launch;
  testing::TempDir dir;
  auto doc = dir.path() / "-rf notes.txt";
  std::ofstream(doc) << "text";
  auto exe = dir.path() / "tool";
  std::ofstream(exe) << "#!/bin/sh\n";
  // Being executable for its owner is what makes "tool" an Executable whose argv is just its path.
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir.path() / "folder");
  struct Case {
    std::string path;
    pl::LaunchKind kind;
    std::vector<std::string> argv;
  } cases[] = {
      {exe.string(), pl::LaunchKind::Executable, {exe.string()}},
      // A document, even one whose name starts with '-', goes to the opener as one absolute path.
      {doc.string(), pl::LaunchKind::Open, {"xdg-open", doc.string()}},
      {(dir.path() / "folder").string(), pl::LaunchKind::Open, {"xdg-open", (dir.path() / "folder").string()}},
      {"https://example.org/a b;c", pl::LaunchKind::Open, {"xdg-open", "https://example.org/a b;c"}},
      {"steam://run/10", pl::LaunchKind::Open, {"xdg-open", "steam://run/10"}},
      {"-n:whatever", pl::LaunchKind::Ignored, {}},
      {"C:\\Games\\game.exe", pl::LaunchKind::Ignored, {}},
      {"/no/such/file", pl::LaunchKind::Ignored, {}},
      {"", pl::LaunchKind::Ignored, {}},
      {std::string("a\0b", 3), pl::LaunchKind::Ignored, {}},
  };
  for (auto& c : cases) {
    auto plan = pl::PlanLaunch(c.path);
    EXPECT_EQ(plan.kind, c.kind) << c.path;
    EXPECT_EQ(plan.argv, c.argv) << c.path;
  }
  // A relative name starting with '-' becomes an absolute path.
  auto cwd = std::filesystem::current_path();
  // The relative name resolves against the temporary folder. The directory is restored before the
  // asserts, so a failing check cannot leave the process there.
  std::filesystem::current_path(dir.path());
  auto plan = pl::PlanLaunch("-rf notes.txt");
  std::filesystem::current_path(cwd);
  ASSERT_EQ(plan.argv.size(), 2u);
  // The document reaches xdg-open as its absolute path, so the leading '-' of the name is never
  // the start of an argument.
  EXPECT_EQ(plan.argv[1], doc.string());
}

}  // namespace
}  // namespace merovane
