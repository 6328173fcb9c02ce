// The macro editor on a real X server: the test process starts its own Xvfb before the
// application object connects to it, so that the window, the keyboard grab and the keys typed by
// XTest are the desktop's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

#include "macro_editor_x11/x11_session.h"

namespace merovane::testing {
XDisplay* g_display = nullptr;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto display = std::make_unique<merovane::testing::XDisplay>(false);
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
