// The tray program runs in the test process itself (on the offscreen platform), so that its event
// loops, its windows with loops of their own and its instance socket are driven deterministically
// and a sanitizer build sees every object it frees.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
