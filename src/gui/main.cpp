// merovane: the tray program with its skinned main window.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>

#include "ui/desktop_app.h"

// Parses the command-line arguments and ends at once when they settle the outcome, printing their
// message to stdout on exit code 0 and to stderr otherwise. Otherwise it builds the Qt
// application, fills in the program folder and data directory, and hands control to DesktopApp,
// whose Start may still end the run before Run enters the event loop.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  merovane::ParsedArguments parsed = merovane::ParseDesktopArguments(args);
  // A set exit code means the arguments decided the outcome, so no Qt object is ever created.
  if (parsed.exitCode) {
    std::fputs(parsed.message.c_str(), *parsed.exitCode == 0 ? stdout : stderr);
    return *parsed.exitCode;
  }
  // A screenshot needs no display: without one the window is drawn off screen.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An unset or empty variable counts as no display; the offscreen platform is forced only for a
  // screenshot run that has neither kind.
  if (!parsed.options.screenshot.empty() && !(display && *display) && !(wayland && *wayland))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Closing the last window must not end the process, because the program keeps living in the
  // tray.
  QApplication::setQuitOnLastWindowClosed(false);
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The folder comes from the /proc/self/exe link, so a link that cannot be read falls back to the
  // working directory.
  parsed.options.programFolder = ec ? std::filesystem::current_path() : exe.parent_path();
  if (const char* data = std::getenv("MEROVANE_DATA_DIR"); data && *data) parsed.options.dataDir = data;
  merovane::DesktopApp desktop(parsed.options);
  if (auto end = desktop.Start()) return *end;
  return desktop.Run();
}
