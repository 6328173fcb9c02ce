#include "device/hid_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/command_device.h"

namespace merovane {
namespace {

using Bytes = std::vector<uint8_t>;

// The boot keyboard every USB keyboard can fall back to: modifiers, a reserved byte and six key
// codes in; five LEDs and three bits of padding out.
const Bytes kBootKeyboard = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x06,  // Usage (Keyboard)
    0xA1, 0x01,  // Collection (Application)
    0x05, 0x07,  //   Usage Page (Keyboard/Keypad)
    0x19, 0xE0,  //   Usage Minimum (Left Control)
    0x29, 0xE7,  //   Usage Maximum (Right GUI)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x08,  //   Report Count (8)
    0x81, 0x02,  //   Input (Data, Variable, Absolute): modifiers
    0x95, 0x01,  //   Report Count (1)
    0x75, 0x08,  //   Report Size (8)
    0x81, 0x01,  //   Input (Constant): reserved
    0x95, 0x05,  //   Report Count (5)
    0x75, 0x01,  //   Report Size (1)
    0x05, 0x08,  //   Usage Page (LEDs)
    0x19, 0x01,  //   Usage Minimum (Num Lock)
    0x29, 0x05,  //   Usage Maximum (Kana)
    0x91, 0x02,  //   Output (Data, Variable, Absolute): LEDs
    0x95, 0x01,  //   Report Count (1)
    0x75, 0x03,  //   Report Size (3)
    0x91, 0x01,  //   Output (Constant): padding
    0x95, 0x06,  //   Report Count (6)
    0x75, 0x08,  //   Report Size (8)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x65,  //   Logical Maximum (101)
    0x05, 0x07,  //   Usage Page (Keyboard/Keypad)
    0x19, 0x00,  //   Usage Minimum (0)
    0x29, 0x65,  //   Usage Maximum (101)
    0x81, 0x00,  //   Input (Data, Array): key codes
    0xC0,        // End Collection
};

// The boot mouse: three buttons, five bits of padding, relative X and Y.
const Bytes kBootMouse = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x02,  // Usage (Mouse)
    0xA1, 0x01,  // Collection (Application)
    0x09, 0x01,  //   Usage (Pointer)
    0xA1, 0x00,  //   Collection (Physical)
    0x05, 0x09,  //     Usage Page (Button)
    0x19, 0x01,  //     Usage Minimum (1)
    0x29, 0x03,  //     Usage Maximum (3)
    0x15, 0x00,  //     Logical Minimum (0)
    0x25, 0x01,  //     Logical Maximum (1)
    0x95, 0x03,  //     Report Count (3)
    0x75, 0x01,  //     Report Size (1)
    0x81, 0x02,  //     Input (Data, Variable, Absolute)
    0x95, 0x01,  //     Report Count (1)
    0x75, 0x05,  //     Report Size (5)
    0x81, 0x01,  //     Input (Constant)
    0x05, 0x01,  //     Usage Page (Generic Desktop)
    0x09, 0x30,  //     Usage (X)
    0x09, 0x31,  //     Usage (Y)
    0x15, 0x81,  //     Logical Minimum (-127)
    0x25, 0x7F,  //     Logical Maximum (127)
    0x75, 0x08,  //     Report Size (8)
    0x95, 0x02,  //     Report Count (2)
    0x81, 0x06,  //     Input (Data, Variable, Relative)
    0xC0,        //   End Collection
    0xC0,        // End Collection
};

// A gaming mouse of the kind with a vendor channel beside the pointer: report 2 carries 16
// buttons, 12-bit X and Y, wheel and horizontal pan; vendor reports 0x10 (short, 7 bytes) and
// 0x11 (long, 20 bytes) go both ways in two vendor collections.
const Bytes kVendorChannelMouse = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x02,        // Usage (Mouse)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x02,        //   Report ID (2)
    0x09, 0x01,        //   Usage (Pointer)
    0xA1, 0x00,        //   Collection (Physical)
    0x05, 0x09,        //     Usage Page (Button)
    0x19, 0x01,        //     Usage Minimum (1)
    0x29, 0x10,        //     Usage Maximum (16)
    0x15, 0x00,        //     Logical Minimum (0)
    0x25, 0x01,        //     Logical Maximum (1)
    0x95, 0x10,        //     Report Count (16)
    0x75, 0x01,        //     Report Size (1)
    0x81, 0x02,        //     Input (Data, Variable, Absolute)
    0x05, 0x01,        //     Usage Page (Generic Desktop)
    0x16, 0x01, 0xF8,  //     Logical Minimum (-2047)
    0x26, 0xFF, 0x07,  //     Logical Maximum (2047)
    0x75, 0x0C,        //     Report Size (12)
    0x95, 0x02,        //     Report Count (2)
    0x09, 0x30,        //     Usage (X)
    0x09, 0x31,        //     Usage (Y)
    0x81, 0x06,        //     Input (Data, Variable, Relative)
    0x15, 0x81,        //     Logical Minimum (-127)
    0x25, 0x7F,        //     Logical Maximum (127)
    0x75, 0x08,        //     Report Size (8)
    0x95, 0x01,        //     Report Count (1)
    0x09, 0x38,        //     Usage (Wheel)
    0x81, 0x06,        //     Input (Data, Variable, Relative)
    0x05, 0x0C,        //     Usage Page (Consumer)
    0x0A, 0x38, 0x02,  //     Usage (AC Pan)
    0x95, 0x01,        //     Report Count (1)
    0x81, 0x06,        //     Input (Data, Variable, Relative)
    0xC0,              //   End Collection
    0xC0,              // End Collection
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x10,        //   Report ID (0x10)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x06,        //   Report Count (6)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x00,        //   Input (Data, Array)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x00,        //   Output (Data, Array)
    0xC0,              // End Collection
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x02,        // Usage (2)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x11,        //   Report ID (0x11)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x13,        //   Report Count (19)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x09, 0x02,        //   Usage (2)
    0x81, 0x00,        //   Input (Data, Array)
    0x09, 0x02,        //   Usage (2)
    0x91, 0x00,        //   Output (Data, Array)
    0xC0,              // End Collection
};

// A multimedia keyboard's second interface: keyboard report 1 with LEDs, consumer control
// report 2 (one 16-bit usage), system control report 3 (three bits and padding).
const Bytes kMultimediaKeyboard = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x06,        // Usage (Keyboard)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x05, 0x07,        //   Usage Page (Keyboard/Keypad)
    0x19, 0xE0,        //   Usage Minimum (Left Control)
    0x29, 0xE7,        //   Usage Maximum (Right GUI)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x08,        //   Report Count (8)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x08,        //   Report Size (8)
    0x81, 0x01,        //   Input (Constant)
    0x95, 0x05,        //   Report Count (5)
    0x75, 0x01,        //   Report Size (1)
    0x05, 0x08,        //   Usage Page (LEDs)
    0x19, 0x01,        //   Usage Minimum (1)
    0x29, 0x05,        //   Usage Maximum (5)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x03,        //   Report Size (3)
    0x91, 0x01,        //   Output (Constant)
    0x95, 0x06,        //   Report Count (6)
    0x75, 0x08,        //   Report Size (8)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x05, 0x07,        //   Usage Page (Keyboard/Keypad)
    0x19, 0x00,        //   Usage Minimum (0)
    0x2A, 0xFF, 0x00,  //   Usage Maximum (255)
    0x81, 0x00,        //   Input (Data, Array)
    0xC0,              // End Collection
    0x05, 0x0C,        // Usage Page (Consumer)
    0x09, 0x01,        // Usage (Consumer Control)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x02,        //   Report ID (2)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0x3C, 0x02,  //   Logical Maximum (0x23C)
    0x19, 0x00,        //   Usage Minimum (0)
    0x2A, 0x3C, 0x02,  //   Usage Maximum (0x23C)
    0x75, 0x10,        //   Report Size (16)
    0x95, 0x01,        //   Report Count (1)
    0x81, 0x00,        //   Input (Data, Array)
    0xC0,              // End Collection
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x80,        // Usage (System Control)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x03,        //   Report ID (3)
    0x19, 0x81,        //   Usage Minimum (System Power Down)
    0x29, 0x83,        //   Usage Maximum (System Wake Up)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x03,        //   Report Count (3)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x05,        //   Report Count (5)
    0x81, 0x01,        //   Input (Constant)
    0xC0,              // End Collection
};

struct LayoutCase {
  std::string name;
  Bytes descriptor;
  uint16_t usagePage, usage;
  uint16_t inputLength, outputLength, featureLength;
  bool usesReportIds;
  std::vector<uint8_t> inputIds, outputIds, featureIds;
};

void ExpectLayout(const LayoutCase& c) {
  SCOPED_TRACE(c.name);
  HidReportLayout layout;
  ASSERT_TRUE(ParseReportDescriptor(c.descriptor.data(), c.descriptor.size(), layout));
  EXPECT_EQ(layout.usagePage, c.usagePage);
  EXPECT_EQ(layout.usage, c.usage);
  EXPECT_EQ(layout.Length(HidReportType::Input), c.inputLength);
  EXPECT_EQ(layout.Length(HidReportType::Output), c.outputLength);
  EXPECT_EQ(layout.Length(HidReportType::Feature), c.featureLength);
  EXPECT_EQ(layout.usesReportIds, c.usesReportIds);
  EXPECT_EQ(layout.Ids(HidReportType::Input), c.inputIds);
  EXPECT_EQ(layout.Ids(HidReportType::Output), c.outputIds);
  EXPECT_EQ(layout.Ids(HidReportType::Feature), c.featureIds);
}

TEST(HidDescriptor, DescribesWellKnownDevices) {
  const LayoutCase cases[] = {
      {"boot keyboard", kBootKeyboard, 0x0001, 0x0006, 8, 1, 0, false, {}, {}, {}},
      {"boot mouse", kBootMouse, 0x0001, 0x0002, 3, 0, 0, false, {}, {}, {}},
      // Longest input is the 19-byte vendor report plus its id; the 7-byte pointer report is shorter.
      {"mouse with vendor channel", kVendorChannelMouse, 0x0001, 0x0002, 20, 20, 0, true,
       {0x02, 0x10, 0x11}, {0x10, 0x11}, {}},
      {"multimedia keyboard", kMultimediaKeyboard, 0x0001, 0x0006, 9, 2, 0, true, {1, 2, 3}, {1}, {}},
  };
  for (const auto& c : cases) ExpectLayout(c);
}

TEST(HidDescriptor, DescribesTheEmulatedDevices) {
  const LayoutCase cases[] = {
      // The command interface every model matches: 64-byte reports with id 9, the 5-byte clock.
      {"command interface", VendorReportDescriptor(9, {{63, 4}}), 0xFF19, 0xFF19, 64, 64, 5, true,
       {9}, {9}, {63}},
      // Features of several sizes under other ids: the longest one sets the feature length.
      {"configuration interface with bootloader reports",
       VendorReportDescriptor(4, {{63, 4}, {6, 7}, {7, 134}}), 0xFF19, 0xFF19, 64, 64, 135, true,
       {4}, {4}, {6, 7, 63}},
      {"other usage and report size", VendorReportDescriptor(1, {}, 0xFF00, 0x0001, 31), 0xFF00,
       0x0001, 32, 32, 0, true, {1}, {1}, {}},
  };
  for (const auto& c : cases) ExpectLayout(c);
}

TEST(HidDescriptor, FollowsItemScopes) {
  const LayoutCase cases[] = {
      // An extended usage carries its own page, whatever the usage page says.
      {"extended usage", {0x06, 0x00, 0xFF, 0x0B, 0x06, 0x00, 0x01, 0x00, 0xA1, 0x01, 0x75, 0x08,
                          0x95, 0x04, 0x81, 0x02, 0xC0},
       0x0001, 0x0006, 4, 0, 0, false, {}, {}, {}},
      // A short usage takes the page in force at the collection, even one set after it.
      {"usage page after usage", {0x09, 0x01, 0x06, 0x19, 0xFF, 0xA1, 0x01, 0xC0},
       0xFF19, 0x0001, 0, 0, 0, false, {}, {}, {}},
      // Pop brings back the report id and size pushed before: report 1 gets 2 + 1 bytes, report 2
      // its 4 bytes (the longest, 5 with the id).
      {"push and pop", {0x06, 0x19, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                        0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0xA4,  // id 1, 8 bits x 2, Push
                        0x85, 0x02, 0x75, 0x10, 0x81, 0x02,        // id 2: 16 bits x 2 in
                        0xB4, 0x81, 0x02,                          // Pop: id 1, 8 bits x 2 in
                        0x95, 0x01, 0x81, 0x02, 0xC0},             // id 1: one more byte in
       0xFF19, 0x0001, 5, 0, 0, true, {1, 2}, {}, {}},
      // Long items are stepped over whole.
      {"long item", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xFE, 0x03, 0x10, 0x85, 0x00, 0x81,
                     0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0xC0},
       0x0001, 0x0002, 0, 0, 1, false, {}, {}, {}},
      // The first top-level collection names the interface, not a nested one or a later one.
      {"first top-level collection", {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x05, 0x01, 0x09, 0x02,
                                      0xA1, 0x00, 0xC0, 0xC0, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0},
       0x000C, 0x0001, 0, 0, 0, false, {}, {}, {}},
  };
  for (const auto& c : cases) ExpectLayout(c);
}

TEST(HidDescriptor, RejectsMalformedDescriptors) {
  struct Case {
    const char* name;
    Bytes descriptor;
  };
  const Bytes open = {0x06, 0x19, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08};
  auto with = [&](Bytes tail) {
    Bytes d = open;
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
  };
  Bytes deepPush = open;
  for (int k = 0; k < 17; ++k) deepPush.push_back(0xA4);
  for (int k = 0; k < 17; ++k) deepPush.push_back(0xB4);
  deepPush.push_back(0xC0);
  Bytes deepNesting;
  for (int k = 0; k < 40; ++k) deepNesting.insert(deepNesting.end(), {0xA1, 0x02});
  for (int k = 0; k < 40; ++k) deepNesting.push_back(0xC0);

  const Case cases[] = {
      {"empty", {}},
      {"no collection", {0x05, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
      {"report after the last collection", with({0xC0, 0x95, 0x01, 0x81, 0x02})},
      {"truncated two-byte item", with({0x95, 0x3F, 0x81, 0x02, 0x26, 0xFF})},
      {"truncated four-byte item", with({0x97, 0x01, 0x00})},
      {"truncated long item", with({0xC0, 0xFE, 0x05, 0x10, 0x01})},
      {"collection left open", with({0x95, 0x3F, 0x81, 0x02})},
      {"end collection without collection", with({0xC0, 0xC0})},
      {"pop without push", with({0xB4, 0xC0})},
      {"report id 0", with({0x85, 0x00, 0x95, 0x01, 0x81, 0x02, 0xC0})},
      {"report id beyond a byte", with({0x86, 0x00, 0x01, 0x95, 0x01, 0x81, 0x02, 0xC0})},
      {"data outside any report id", with({0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0})},
      {"huge report count", with({0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xC0})},
      {"huge report size and count", with({0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xB1, 0x02, 0xB1, 0x02, 0xC0})},
      // 65535 bytes fit a report without id; with its id byte the report no longer does.
      {"report one byte too long", with({0x85, 0x01, 0x96, 0xFF, 0xFF, 0x91, 0x02, 0xC0})},
      {"sizes that add up beyond a report", with({0x96, 0x00, 0x80, 0x81, 0x02, 0x81, 0x02, 0xC0})},
      {"push nested too deep", deepPush},
      {"collections nested too deep", deepNesting},
  };
  for (const auto& c : cases) {
    HidReportLayout layout;
    layout.usagePage = 0x1234;  // must be reset
    EXPECT_FALSE(ParseReportDescriptor(c.descriptor.data(), c.descriptor.size(), layout)) << c.name;
    EXPECT_NE(layout.usagePage, 0x1234) << c.name;
  }

  // The limits themselves are accepted.
  HidReportLayout layout;
  Bytes longest = with({0x96, 0xFF, 0xFF, 0x91, 0x02, 0xC0});
  EXPECT_TRUE(ParseReportDescriptor(longest.data(), longest.size(), layout));
  EXPECT_EQ(layout.outputLength, 65535);
  Bytes pushes = open;
  for (int k = 0; k < 16; ++k) pushes.push_back(0xA4);
  for (int k = 0; k < 16; ++k) pushes.push_back(0xB4);
  pushes.push_back(0xC0);
  EXPECT_TRUE(ParseReportDescriptor(pushes.data(), pushes.size(), layout));
}

// A descriptor cut anywhere inside its one top-level collection is either truncated or unbalanced,
// and the parser reads none of the bytes beyond the cut (checked under AddressSanitizer, since
// each cut is copied into a buffer of its exact size).
TEST(HidDescriptor, RejectsEveryCutOfASingleCollection) {
  for (const Bytes* full : {&kBootKeyboard, &kBootMouse}) {
    for (size_t cut = 0; cut < full->size(); ++cut) {
      std::vector<uint8_t> part(full->begin(), full->begin() + static_cast<std::ptrdiff_t>(cut));
      HidReportLayout layout;
      EXPECT_FALSE(ParseReportDescriptor(part.data(), part.size(), layout)) << "cut at " << cut;
    }
  }
}

// Each top-level collection becomes a descriptor of its own that parses alone to that
// collection's usage, reports and ids, as a device of its own would show them.
TEST(HidDescriptor, SplitsTopLevelCollections) {
  // Report id 2 and size 16 pushed before the vendor collection and popped inside it: the piece
  // must carry the saved state, or its Pop would have nothing to pop.
  const Bytes pushedAcross = {
      0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0,
      0x85, 0x02, 0x75, 0x10, 0xA4, 0x75, 0x04,  // id 2, size 16, Push, size 4
      0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
      0x95, 0x02, 0x81, 0x02,                    // 2 x 4 bits
      0xB4, 0x95, 0x01, 0x81, 0x02,              // Pop: 1 x 16 bits
      0xC0,
  };
  struct SplitCase {
    std::string name;
    Bytes descriptor;
    std::vector<LayoutCase> pieces;
  };
  const SplitCase cases[] = {
      {"multimedia keyboard", kMultimediaKeyboard,
       {{"keyboard", {}, 0x0001, 0x0006, 9, 2, 0, true, {1}, {1}, {}},
        {"consumer control", {}, 0x000C, 0x0001, 3, 0, 0, true, {2}, {}, {}},
        {"system control", {}, 0x0001, 0x0080, 2, 0, 0, true, {3}, {}, {}}}},
      {"mouse with vendor channel", kVendorChannelMouse,
       {{"pointer", {}, 0x0001, 0x0002, 8, 0, 0, true, {2}, {}, {}},
        {"short vendor reports", {}, 0xFF00, 0x0001, 7, 7, 0, true, {0x10}, {0x10}, {}},
        {"long vendor reports", {}, 0xFF00, 0x0002, 20, 20, 0, true, {0x11}, {0x11}, {}}}},
      {"push across collections", pushedAcross,
       {{"pointer", {}, 0x0001, 0x0002, 2, 0, 0, true, {1}, {}, {}},
        {"vendor", {}, 0xFF00, 0x0001, 4, 0, 0, true, {2}, {}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pieces = SplitTopLevelCollections(c.descriptor.data(), c.descriptor.size());
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
      LayoutCase expected = c.pieces[k];
      expected.descriptor = pieces[k];
      ExpectLayout(expected);
    }
  }

  // One collection, or a descriptor too damaged to split, comes back whole.
  const Bytes unbalanced(kMultimediaKeyboard.begin(), kMultimediaKeyboard.end() - 1);
  const Bytes truncated = [] {
    Bytes d = kVendorChannelMouse;
    d.push_back(0x26);
    return d;
  }();
  for (const Bytes* whole : {&kBootKeyboard, &kBootMouse, &unbalanced, &truncated}) {
    auto pieces = SplitTopLevelCollections(whole->data(), whole->size());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], *whole);
  }
}

}  // namespace
}  // namespace merovane
