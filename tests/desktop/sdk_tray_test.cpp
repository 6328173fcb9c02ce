// The tray program's lighting server as a user switches it on: `merovane --sdk-server` serves the
// program's own devices, a mode a client saves lands in the active profile on disk, and the
// server is off unless asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "mouse/tavik_profile.h"
#include "sdk_server/sdk_test_client.h"
#include "support/temp_dir.h"
#include "process_rig.h"

namespace merovane {
namespace {

using testing::ProcessRig;
using testing::SdkTestClient;
namespace packet = sdk::packet;

// The port the tray program says it listens on, once it has started.
int ServerPort(ProcessRig& rig, const std::string& name) {
  int port = 0;
  rig.WaitFor([&] {
    std::smatch m;
    std::string err = rig.Stderr(name);
    if (!std::regex_search(err, m, std::regex("lighting server on 127\\.0\\.0\\.1 port ([0-9]+)"))) return false;
    port = std::stoi(m[1]);
    return true;
  });
  return port;
}

TEST(SdkTray, ServesItsDevicesAndSaveModeReachesTheActiveProfile) {
  ProcessRig rig;
  pid_t tray = rig.Start("tray", {"--simulate", "--config-dir", rig.configDir().string(), "--sdk-server=0", "Hide"});
  ASSERT_GT(tray, 0);
  int port = ServerPort(rig, "tray");
  ASSERT_GT(port, 0) << rig.Stderr("tray");
  SdkTestClient c;
  ASSERT_TRUE(c.Connect(static_cast<uint16_t>(port)));
  c.Send(0, packet::kRequestProtocolVersion, sdk::EncodeU32(4));
  ASSERT_TRUE(c.Wait(packet::kRequestProtocolVersion, 10000));
  // The devices arrive a moment after start; the count follows them.
  uint32_t count = 0;
  ASSERT_TRUE(rig.WaitFor([&] {
    c.Send(0, packet::kRequestControllerCount);
    auto n = c.Wait(packet::kRequestControllerCount, 5000);
    count = n ? sdk::DecodeU32(n->payload).value_or(0) : 0;
    return count == 3;
  })) << count;

  c.Send(1, packet::kRequestControllerData, sdk::EncodeU32(4));
  auto data = c.Wait(packet::kRequestControllerData, 5000);
  ASSERT_TRUE(data);
  auto mouse = sdk::DecodeControllerData(data->payload, 4);
  ASSERT_TRUE(mouse);
  ASSERT_EQ(mouse->modes.at(3).name, "Breathe");
  sdk::Mode m = mouse->modes[3];
  m.speed = 0;
  m.brightness = 1;
  m.colors = {0x00405060};
  c.Send(1, packet::kSaveMode, sdk::EncodeModeRequest(3, m, 4));
  // The active profile's file takes it (profile 1 unless the settings say otherwise).
  auto file = rig.configDir() / "Default1.Tavik";
  EXPECT_TRUE(rig.WaitFor([&] {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < TavikProfile::kSettingsOffset + kTavikSettingsSize) return false;
    const uint8_t* s = b.data() + TavikProfile::kSettingsOffset;
    return (s[tavik_settings::kEffect] & 0x7F) == 2 && s[tavik_settings::kSpeed] == 0 &&
           s[tavik_settings::kBrightness] == 1 && s[tavik_settings::kEffectColour] == 0x60;
  })) << rig.Stderr("tray");
  EXPECT_TRUE(rig.Running(tray));
}

TEST(SdkTray, OffUnlessAskedFor) {
  ProcessRig rig;
  pid_t tray = rig.Start("tray", {"--simulate", "--config-dir", rig.configDir().string(), "Hide"});
  ASSERT_GT(tray, 0);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Stderr("tray").find("merovane: ready") != std::string::npos; }));
  EXPECT_EQ(rig.Stderr("tray").find("lighting server"), std::string::npos);
}

}  // namespace
}  // namespace merovane
