// The tray program in the test process: its own runtime folder (instance lock and socket), display
// name and configuration folder, the emulated devices, and peers on other threads that talk to its
// instance socket as a second start, `merovane Destroy` and merovane-cli do.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include "app/instance_message.h"
#include "cli/handoff.h"
#include "support/temp_dir.h"
#include "ui/desktop_app.h"
#include "ui/instance_channel.h"
#include "sim/emulated_bootloader.h"
#include "sim/emulated_device.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/tray_icon.h"

namespace merovane::testing {

inline bool SkinSetPresent() { return std::filesystem::exists(std::filesystem::path(MEROVANE_SKIN_DIR) / "skin_main.ini"); }

// Pumps the application's events until `pred` holds; false at the deadline.
inline bool PumpUntil(const std::function<bool()>& pred, int ms = 15000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// One private runtime folder and display per program, so that each test's program is alone.
struct InstanceEnv {
  InstanceEnv() {
    static int serial = 0;
    std::filesystem::create_directories(dir.path() / "run");
    ::chmod((dir.path() / "run").c_str(), 0700);
    std::filesystem::create_directories(dir.path() / "work");
    ::setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    ::setenv("DISPLAY", (":inst" + std::to_string(::getpid()) + "-" + std::to_string(serial++)).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("MEROVANE_CONFIG_DIR");
  }
  DesktopOptions Options() const {
    DesktopOptions o;
    o.simulate = true;
    o.words.hide = true;
    o.configDir = dir.path() / "config";
    o.programFolder = MEROVANE_PROGRAM_DIR;
    return o;
  }
  TempDir dir;
};

// Runs `app` (started) until its emulated devices that are not stuck are ready.
inline bool DevicesReady(DesktopApp& app, std::vector<int> models) {
  Catalogue& c = app.program()->Devices();
  return PumpUntil([&] {
    for (int i : models)
      if (!c.Model(i)->IsAvailable(true)) return false;
    return true;
  });
}

// ---------------------------------------------------------------- peers (any thread)

inline InstanceMessage Request(uint16_t kind, uint32_t code = kInstanceCommonCode) {
  return InstanceMessage{kind, code, kInstanceGuard, {}};
}

struct ToolRun {
  cli::HandOffAnswer answer;
  std::string out, err;
};

// merovane-cli's own end of a hand-off, as the tool runs it.
inline ToolRun HandOver(const std::filesystem::path& socket, const std::filesystem::path& workDir,
                        std::vector<std::string> words, int patienceMs, int waitMs = -1) {
  HandOffRequest request;
  request.workDir = workDir.string();
  request.words = std::move(words);
  request.patienceMs = patienceMs;
  request.waitMs = waitMs;
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  FILE* out = ::open_memstream(&outText, &outSize);
  FILE* err = ::open_memstream(&errText, &errSize);
  ToolRun run;
  run.answer = cli::HandOffToInstance(socket, request, out, err);
  std::fclose(out);
  std::fclose(err);
  run.out.assign(outText, outSize);
  run.err.assign(errText, errSize);
  std::free(outText);
  std::free(errText);
  return run;
}

// A peer that connects, sends the first `cut` bytes of `frame` and goes.
inline bool TornPeer(const std::filesystem::path& socket, const std::vector<uint8_t>& frame, size_t cut) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok && cut > 0) ok = ::send(fd, frame.data(), std::min(cut, frame.size()), MSG_NOSIGNAL) > 0;
  ::close(fd);
  return ok;
}

// The window with a loop of its own in front: the modal one, else a dialog shown (the update
// window runs its loop without being registered as modal).
// Some are shown before they start their loop and so never registered as modal: of the dialogs
// shown, a question (file dialog, message box) lies in front of the window that asked it.
inline QWidget* OpenQuestion() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!qobject_cast<QDialog*>(w) || !w->isVisible()) continue;
    if (qobject_cast<QFileDialog*>(w) || qobject_cast<SkinMessageBox*>(w)) return w;
    found = w;
  }
  return found;
}

// Answers the window in front "cancel".
inline void CancelModalWindows() {
  if (QWidget* modal = OpenQuestion()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
  }
}

}  // namespace merovane::testing
