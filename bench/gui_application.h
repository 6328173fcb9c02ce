// The one Qt application object the skin benchmarks share (drawing text needs it), offscreen.
#pragma once

#include <QGuiApplication>

namespace merovane::bench {

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "merovane-bench";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
  }
}

}  // namespace merovane::bench
