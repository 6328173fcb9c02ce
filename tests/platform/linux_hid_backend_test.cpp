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
  int changes = 0;
  controller.OnDeviceChange = [&] { ++changes; };

  LinuxHidBackend backend(controller);
  ASSERT_TRUE(backend.Start());
  EXPECT_TRUE(backend.Start());  // a second start changes nothing
  EXPECT_TRUE(runtime.RunUntil([&] { return controller.Devices().size() >= expected.size(); }, 3000));

  auto devices = controller.Devices();
  EXPECT_EQ(devices.size(), expected.size());
  EXPECT_EQ(backend.KnownPaths().size(), devices.size());
  for (HidDevice* dev : devices) {
    const auto& info = dev->Info();
    EXPECT_EQ(info.path.rfind("/dev/hidraw", 0), 0u) << info.path;
    auto it = expected.find(info.path);
    ASSERT_NE(it, expected.end()) << info.path;
    EXPECT_EQ(info.reportDescriptor, it->second.descriptor) << info.path;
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
  EXPECT_TRUE(runtime.RunUntil([&] { return controller.Devices().size() >= expected.size(); }, 3000));
  EXPECT_EQ(controller.Devices().size(), expected.size());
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
    EXPECT_FALSE(transport->GetFeature(report, sizeof report));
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
