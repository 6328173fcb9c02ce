// The update window on a real X server: the test process starts its own Xvfb and openbox before
// the application object connects, so that the windows, the window manager's placement and the
// pointer events sent by XTest are the desktop's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

#include "update_x11/x_session.h"

namespace merovane::testing {
XDisplay* g_display = nullptr;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto display = std::make_unique<merovane::testing::XDisplay>(true);
  if (display->ok()) {
    ::setenv("DISPLAY", display->name().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    merovane::testing::g_display = display.get();
  } else {
    // Without Xvfb the tests skip themselves; the application still needs a platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int rc = 0;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  display.reset();
  return rc;
}
