// The lighting server's three settings in section "Setting" of config_main.ini.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_settings.h"
#include "app/folders.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

// Each case writes config_main.ini, or no file at all, into a fresh directory and reads it back
// through AppSettings. Only the value 1 in section "Setting" switches the server on. A port of 0,
// a port above 65535, a port that is not a number and an empty address each leave their default:
// off, 6742 and 127.0.0.1.
TEST(SdkServerSettings, ReadFromTheMainSettingsFile) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: no file
    bool on;
    uint16_t port;
    const char* address;
  };
  const Case cases[] = {
      {"no file: off, 6742, loopback", nullptr, false, 6742, "127.0.0.1"},
      {"all three", "[Setting]\nSdkServer=1\nSdkServerPort=7001\nSdkServerAddress=0.0.0.0\n", true, 7001, "0.0.0.0"},
      {"only 1 switches it on", "[Setting]\nSdkServer=2\n", false, 6742, "127.0.0.1"},
      {"port 0 is not a port", "[Setting]\nSdkServer=1\nSdkServerPort=0\n", true, 6742, "127.0.0.1"},
      {"port above 65535", "[Setting]\nSdkServerPort=70000\n", false, 6742, "127.0.0.1"},
      {"port not a number", "[Setting]\nSdkServerPort=abc\n", false, 6742, "127.0.0.1"},
      {"empty address stays loopback", "[Setting]\nSdkServerAddress=\n", false, 6742, "127.0.0.1"},
      {"another section does not count", "[Other]\nSdkServer=1\n", false, 6742, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    // The TempDir is made inside the loop, so every case starts from an empty directory and no
    // file carries over from an earlier case.
    if (c.file) std::ofstream(dir.path() / kMainSettingsFile) << c.file;
    AppSettings s(dir.path());
    EXPECT_EQ(s.SdkServer().on, c.on);
    EXPECT_EQ(s.SdkServer().port, c.port);
    EXPECT_EQ(s.SdkServer().address, c.address);
  }
}

}  // namespace
}  // namespace merovane
