#include "platform/linux/linux_hid_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "core/files.h"
#include "sim/command_device.h"

namespace merovane {
namespace {

TEST(LinuxHidTexts, ParsesHidId) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t vendor, product;
  };
  const Case cases[] = {
      {"0003:000014A5:0000B0A1", true, 0x14A5, 0xB0A1},
      {"0003:000014a5:0000b012\n", true, 0x14A5, 0xB012},
      {"0005:0000046D:0000B342", true, 0x046D, 0xB342},
      {"0003:000014A5", false, 0, 0},
      {"0003:0001FFFF:0000B0A1", false, 0, 0},  // vendor beyond 16 bits
      {"0003:000014A5:", false, 0, 0},
      {"0003:00G014A5:0000B0A1", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t vendor = 0x1111, product = 0x2222;
    EXPECT_EQ(linux_hid::ParseHidId(c.text, vendor, product), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(vendor, c.vendor) << c.text;
      EXPECT_EQ(product, c.product) << c.text;
    }
  }
}

TEST(LinuxHidTexts, ParsesSysfsNumbers) {
  uint16_t version = 0;
  EXPECT_TRUE(linux_hid::ParseHex16("0100\n", version));
  EXPECT_EQ(version, 0x0100);
  EXPECT_TRUE(linux_hid::ParseHex16("1a2B", version));
  EXPECT_EQ(version, 0x1A2B);
  EXPECT_FALSE(linux_hid::ParseHex16("10000", version));
  EXPECT_FALSE(linux_hid::ParseHex16("", version));
  EXPECT_FALSE(linux_hid::ParseHex16("01x0", version));

  uint32_t n = 0;
  EXPECT_TRUE(linux_hid::ParseDecimal("12\n", n));
  EXPECT_EQ(n, 12u);
  EXPECT_FALSE(linux_hid::ParseDecimal("1a", n));
  EXPECT_FALSE(linux_hid::ParseDecimal("", n));

  // Both interfaces of one device share the address; a re-enumerated device gets a new one.
  EXPECT_EQ(linux_hid::UsbBusNumber(3, 7), 0x00030007u);
  EXPECT_NE(linux_hid::UsbBusNumber(3, 7), linux_hid::UsbBusNumber(3, 8));
  EXPECT_NE(linux_hid::UsbBusNumber(3, 7), linux_hid::UsbBusNumber(4, 7));
}

// A keyboard interface whose vendor command collection shares the node with consumer control:
// the command collection must look to the models as it would on its own.
TEST(LinuxHidPlan, GivesEachTopLevelCollectionItsOwnInterface) {
  std::vector<uint8_t> consumer = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00,
                                   0x26, 0x3C, 0x02, 0x19, 0x00, 0x2A, 0x3C, 0x02, 0x75, 0x10,
                                   0x95, 0x01, 0x81, 0x00, 0xC0};
  auto command = VendorReportDescriptor(9, {{63, 4}});
  std::vector<uint8_t> shared;
  for (const auto* part : {&consumer, &command})
    for (uint8_t b : *part) shared.push_back(b);

  auto plans = linux_hid::PlanCollections(shared);
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_TRUE(plans[0].usesReportIds);
  EXPECT_EQ(plans[0].onlyInputIds, std::vector<uint8_t>{2});
  EXPECT_EQ(plans[1].onlyInputIds, std::vector<uint8_t>{9});
  HidReportLayout layout;
  ASSERT_TRUE(ParseReportDescriptor(plans[1].descriptor.data(), plans[1].descriptor.size(), layout));
  EXPECT_EQ(layout.usagePage, 0xFF19);
  EXPECT_EQ(layout.usage, 0xFF19);
  EXPECT_EQ(layout.inputLength, 64);
  EXPECT_EQ(layout.outputLength, 64);
  EXPECT_EQ(layout.featureLength, 5);
  EXPECT_EQ(layout.featureIds, std::vector<uint8_t>{63});

  // A node with one collection is plugged as it is, and takes every input report.
  for (const auto& single : {command, consumer}) {
    auto one = linux_hid::PlanCollections(single);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].descriptor, single);
    EXPECT_TRUE(one[0].usesReportIds);
    EXPECT_FALSE(one[0].onlyInputIds.has_value());
  }
  // Without a readable descriptor the node is still plugged (the models will not match it).
  auto unreadable = linux_hid::PlanCollections({});
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_FALSE(unreadable[0].usesReportIds);
  EXPECT_FALSE(unreadable[0].onlyInputIds.has_value());
}

// What sysfs says about the hidraw interfaces present, read without udev.
struct SysfsInterface {
  std::vector<uint8_t> descriptor;
  std::string hidId;
};

std::map<std::string, SysfsInterface> SysfsInterfaces() {
  std::map<std::string, SysfsInterface> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", ec)) {
    SysfsInterface iface;
    auto hid = entry.path() / "device";
    iface.descriptor = ReadFileBytes(hid / "report_descriptor", 4096).value_or(std::vector<uint8_t>{});
    std::ifstream uevent(hid / "uevent");
    for (std::string line; std::getline(uevent, line);)
      if (line.rfind("HID_ID=", 0) == 0) iface.hidId = line.substr(7);
    out["/dev/" + entry.path().filename().string()] = iface;
  }
  return out;
}

// Runs on whatever this machine has plugged in, which may be nothing at all.
TEST(LinuxHidBackend, ReportsThePresentInterfacesAndWithdrawsThemOnStop) {
  SteadyRuntime runtime;
  HidController controller(runtime);
  auto expected = SysfsInterfaces();
  size_t expectedCount = 0;
  for (auto& [path, iface] : expected)
    expectedCount += SplitTopLevelCollections(iface.descriptor.data(), iface.descriptor.size()).size();
  int changes = 0;
  controller.OnDeviceChange = [&] { ++changes; };

  LinuxHidBackend backend(controller);
  ASSERT_TRUE(backend.Start());
  EXPECT_TRUE(backend.Start());  // a second start changes nothing
  EXPECT_TRUE(runtime.RunUntil([&] { return controller.Devices().size() >= expectedCount; }, 3000));

  auto devices = controller.Devices();
  EXPECT_EQ(devices.size(), expectedCount);
  EXPECT_EQ(backend.KnownPaths().size(), expected.size());
  std::map<std::string, size_t> collectionsSeen;
  for (HidDevice* dev : devices) {
    const auto& info = dev->Info();
    EXPECT_EQ(info.path.rfind("/dev/hidraw", 0), 0u) << info.path;
    auto it = expected.find(info.path);
    ASSERT_NE(it, expected.end()) << info.path;
    // One device per top-level collection of the node, in descriptor order.
    auto pieces = SplitTopLevelCollections(it->second.descriptor.data(), it->second.descriptor.size());
    size_t k = collectionsSeen[info.path]++;
    ASSERT_LT(k, pieces.size()) << info.path;
    EXPECT_EQ(info.reportDescriptor, pieces[k]) << info.path;
    uint16_t vendor = 0, product = 0;
    if (linux_hid::ParseHidId(it->second.hidId, vendor, product)) {
      EXPECT_EQ(dev->VendorId(), vendor) << info.path;
      EXPECT_EQ(dev->ProductId(), product) << info.path;
    }
    EXPECT_NE(dev->BusNumber(), 0u) << info.path;
  }

  backend.Stop();
  backend.Stop();  // a second stop changes nothing
  EXPECT_TRUE(backend.KnownPaths().empty());
  EXPECT_TRUE(runtime.RunUntil([&] { return controller.Devices().empty(); }, 3000));
  EXPECT_EQ(changes, static_cast<int>(2 * devices.size()));

  // The backend can start again after a stop and finds the same interfaces.
  ASSERT_TRUE(backend.Start());
  EXPECT_TRUE(runtime.RunUntil([&] { return controller.Devices().size() >= expectedCount; }, 3000));
  EXPECT_EQ(controller.Devices().size(), expectedCount);
}

// A node that is missing or does not answer as a hidraw device (a plain file, a pipe, a
// character device of another kind) cannot be opened, and the failure leaves nothing behind.
TEST(HidrawTransport, OpenFailsOnNodesThatAreNotHidraw) {
  char dir[] = "/tmp/merovane-hid-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/hidraw-file";
  std::string fifo = std::string(dir) + "/hidraw-fifo";
  std::ofstream(file) << "not a device";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& path : {std::string("/dev/hidraw-merovane-missing"), file, fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    auto transport = linux_hid::MakeHidrawTransport(path, true);
    bool delivered = false;
    EXPECT_FALSE(transport->Open([&](std::vector<uint8_t>) { delivered = true; }));
    uint8_t report[5] = {63, 1, 2, 3, 4};
    EXPECT_EQ(transport->Write(report, sizeof report), -1);
    EXPECT_EQ(transport->GetFeature(report, sizeof report), -1);
    EXPECT_FALSE(transport->SetFeature(report, sizeof report));
    transport->Close();
    EXPECT_FALSE(delivered);
  }
  unlink(file.c_str());
  unlink(fifo.c_str());
  rmdir(dir);
}

// An interface the user may not open (no access rights, or gone) stays listed; check-out passes
// over it and takes the next one that opens.
TEST(HidrawTransport, CheckOutPassesOverInterfacesThatDoNotOpen) {
  SteadyRuntime runtime;
  HidController controller(runtime);
  HidDeviceInfo info;
  info.vendorId = 0x14A5;
  info.productId = 0xB0A1;
  info.path = "/dev/hidraw-merovane-missing";
  controller.Plug(info, linux_hid::MakeHidrawTransport(info.path, true));
  ASSERT_TRUE(runtime.RunUntil([&] { return controller.Devices().size() == 1; }, 3000));
  int offered = 0;
  HidDevice* device = controller.CheckOutByCallback([&](HidDevice&) { ++offered; return true; });
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(offered, 1);
  ASSERT_EQ(controller.Devices().size(), 1u);
  EXPECT_FALSE(controller.Devices()[0]->IsCheckedOut());
  EXPECT_FALSE(controller.Devices()[0]->IsOpen());
}

}  // namespace
}  // namespace merovane
