#include "platform/linux/sway_window_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/process_info.h"

namespace merovane {

namespace sway_ipc {

namespace {

// Just enough JSON to walk an event: values are skipped or read where they matter.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool ok() const { return ok_; }

  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool Eat(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  char Peek() {
    Space();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  std::string String() {
    std::string out;
    if (!Eat('"')) return Fail(), out;
    while (i_ < s_.size() && s_[i_] != '"') {
      if (s_[i_] == '\\') {
        if (++i_ >= s_.size()) break;
        char c = s_[i_];
        if (c == 'u') i_ += 4;  // escaped characters are not needed here
        else out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        ++i_;
        continue;
      }
      out += s_[i_++];
    }
    if (i_ >= s_.size()) return Fail(), out;
    ++i_;
    return out;
  }
  std::optional<double> Number() {
    Space();
    size_t start = i_;
    while (i_ < s_.size() && (std::strchr("+-.eE", s_[i_]) || (s_[i_] >= '0' && s_[i_] <= '9'))) ++i_;
    if (start == i_) return Fail(), std::nullopt;
    return std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
  }
  // Skips any value, to a nesting depth that no real event reaches.
  void Skip(int depth = 0) {
    if (depth > 64) return Fail();
    char c = Peek();
    if (c == '"') {
      String();
    } else if (c == '{') {
      Eat('{');
      if (Eat('}')) return;
      do {
        String();
        if (!Eat(':')) return Fail();
        Skip(depth + 1);
      } while (ok_ && Eat(','));
      if (!Eat('}')) Fail();
    } else if (c == '[') {
      Eat('[');
      if (Eat(']')) return;
      do Skip(depth + 1);
      while (ok_ && Eat(','));
      if (!Eat(']')) Fail();
    } else if (c == 't' || c == 'f' || c == 'n') {
      while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
    } else {
      Number();
    }
  }
  void Fail() { ok_ = false; }

 private:
  std::string_view s_;
  size_t i_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<WindowEvent> ParseWindowEvent(std::string_view json) {
  Reader r(json);
  WindowEvent ev;
  bool container = false;
  if (!r.Eat('{')) return std::nullopt;
  if (!r.Eat('}')) {
    do {
      std::string key = r.String();
      if (!r.ok() || !r.Eat(':')) return std::nullopt;
      if (key == "change" && r.Peek() == '"') {
        ev.change = r.String();
      } else if (key == "container" && r.Peek() == '{') {
        container = true;
        r.Eat('{');
        if (r.Eat('}')) continue;
        do {
          std::string k = r.String();
          if (!r.ok() || !r.Eat(':')) return std::nullopt;
          char c = r.Peek();
          if ((k == "id" || k == "pid") && (c == '-' || (c >= '0' && c <= '9'))) {
            auto v = r.Number();
            if (!v) return std::nullopt;
            if (k == "id" && *v >= 0) ev.id = static_cast<uint64_t>(*v);
            if (k == "pid" && *v > 0 && *v < 1e9) ev.pid = static_cast<int>(*v);
          } else {
            r.Skip();
          }
        } while (r.ok() && r.Eat(','));
        if (!r.Eat('}')) return std::nullopt;
      } else {
        r.Skip();
      }
    } while (r.ok() && r.Eat(','));
    if (!r.Eat('}')) return std::nullopt;
  }
  if (!r.ok() || !container || ev.change.empty()) return std::nullopt;
  return ev;
}

std::string Message(uint32_t type, std::string_view payload) {
  std::string out = "i3-ipc";
  uint32_t len = static_cast<uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&len), 4);
  out.append(reinterpret_cast<const char*>(&type), 4);
  out.append(payload);
  return out;
}

}  // namespace sway_ipc

namespace {

constexpr uint32_t kSubscribe = 2;
constexpr uint32_t kWindowEvent = 0x80000003u;

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SwayWindowWatcher::SwayWindowWatcher(Runtime& runtime, std::string socketPath)
    : runtime_(runtime), socketPath_(std::move(socketPath)), alive_(std::make_shared<std::atomic<bool>>(true)) {
  ProgramPathsOf = [](int pid) { return process_info::ProgramPaths(pid); };
  if (socketPath_.empty()) {
    if (const char* s = std::getenv("SWAYSOCK")) socketPath_ = s;
    else if (const char* i = std::getenv("I3SOCK")) socketPath_ = i;
  }
}

SwayWindowWatcher::~SwayWindowWatcher() {
  Stop();
  *alive_ = false;
}

bool SwayWindowWatcher::Start(WindowWatchListener* listener) {
  Stop();
  listener_ = listener;
  if (socketPath_.empty() || socketPath_.size() >= sizeof(sockaddr_un::sun_path)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      !WriteAll(fd, sway_ipc::Message(kSubscribe, "[\"window\"]"))) {
    ::close(fd);
    return false;
  }
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  stop_ = false;
  thread_ = std::thread([this, fd] {
    Loop(fd);
    ::close(fd);
  });
  return true;
}

void SwayWindowWatcher::Loop(int fd) {
  std::string buffer;
  const int self = static_cast<int>(::getpid());
  char chunk[8192];
  while (!stop_) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the compositor went away
    buffer.append(chunk, static_cast<size_t>(n));
    for (;;) {
      if (buffer.size() < 14) break;
      if (buffer.compare(0, 6, "i3-ipc") != 0) return;  // out of step: nothing more can be trusted
      uint32_t len, type;
      std::memcpy(&len, buffer.data() + 6, 4);
      std::memcpy(&type, buffer.data() + 10, 4);
      if (len > (64u << 20)) return;
      if (buffer.size() < 14 + static_cast<size_t>(len)) break;
      std::string payload = buffer.substr(14, len);
      buffer.erase(0, 14 + static_cast<size_t>(len));
      if (type != kWindowEvent) continue;  // the subscription's own answer
      auto ev = sway_ipc::ParseWindowEvent(payload);
      if (!ev || (ev->change != "new" && ev->change != "close")) continue;
      std::weak_ptr<std::atomic<bool>> alive = alive_;
      if (ev->change == "new") {
        if (ev->pid == self) continue;
        WatchedWindow info;
        info.window = ev->id;
        info.processId = ev->pid;
        if (ev->pid > 0) info.programPaths = ProgramPathsOf(ev->pid);
        runtime_.Post([this, alive, info = std::move(info)] {
          if (auto a = alive.lock(); a && *a && listener_) listener_->OnWindowCreated(info);
        });
      } else {
        uint64_t id = ev->id;
        runtime_.Post([this, alive, id] {
          if (auto a = alive.lock(); a && *a && listener_) listener_->OnWindowDestroyed(id);
        });
      }
    }
  }
}

void SwayWindowWatcher::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    char c = 1;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

}  // namespace merovane
