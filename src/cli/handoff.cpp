#include "cli/handoff.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "cli/commands.h"
#include "cli/session.h"
#include "platform/linux/instance_lock.h"

namespace merovane::cli {
namespace fs = std::filesystem;

namespace {

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

void Copy(FILE* to, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), to);
  std::fflush(to);
}

// A FILE whose every write goes to the sink at once (unbuffered), so that the tool sees standard
// output and standard error in the order they were written.
struct SinkCookie {
  const OutputSink* sink;
  uint32_t stream;
};

ssize_t WriteToSink(void* cookie, const char* data, size_t size) {
  auto* c = static_cast<SinkCookie*>(cookie);
  for (size_t at = 0; at < size; at += kHandOffPiece)
    (*c->sink)(c->stream, std::string_view(data + at, std::min(kHandOffPiece, size - at)));
  return static_cast<ssize_t>(size);
}

FILE* OpenSink(SinkCookie* cookie) {
  cookie_io_functions_t io{};
  io.write = WriteToSink;
  FILE* f = ::fopencookie(cookie, "w", io);
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

}  // namespace

HandOffAnswer HandOffToInstance(const fs::path& socketPath, const HandOffRequest& request, int idleMs, FILE* out,
                                FILE* err) {
  using Outcome = HandOffAnswer::Outcome;
  HandOffAnswer answer;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.native().size() >= sizeof addr.sun_path) return answer;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.native().size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return answer;
  // The instance is this user's own program or nobody's: a listener of another user is never told
  // anything (as with a second start of the tray program).
  auto cred = GetPeerCredentials(fd);
  if (!cred || cred->uid != ::getuid()) return answer;
  answer.pid = cred->pid;

  InstanceMessage message;
  message.kind = kMessageCommandLine;
  message.wParam = kInstanceCommonCode;
  message.lParam = kInstanceGuard;
  message.payload = EncodeHandOffRequest(request);
  if (message.payload.empty()) {
    answer.outcome = Outcome::kTooLong;
    return answer;
  }
  answer.outcome = Outcome::kLost;
  if (!SendAll(fd, EncodeInstanceMessage(message))) return answer;

  InstanceMessageReader reader;
  uint8_t buffer[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, idleMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return answer;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !reader.Feed(buffer, static_cast<size_t>(n))) return answer;
    while (auto m = reader.Next()) {
      if (m->kind != kMessageCommandLine || m->lParam != kInstanceGuard) return answer;
      switch (m->wParam) {
        case kHandOffStdout:
          Copy(out, m->payload);
          break;
        case kHandOffStderr:
          Copy(err, m->payload);
          break;
        case kHandOffDone:
          if (m->payload.size() != 4) return answer;
          answer.status = static_cast<int>(static_cast<uint32_t>(m->payload[0]) | (m->payload[1] << 8) |
                                           (m->payload[2] << 16) | (static_cast<uint32_t>(m->payload[3]) << 24));
          answer.outcome = Outcome::kDone;
          return answer;
        case kHandOffOtherFolder:
          answer.folder.assign(m->payload.begin(), m->payload.end());
          answer.outcome = Outcome::kOtherFolder;
          return answer;
        case kHandOffRefused:
          answer.outcome = Outcome::kRefused;
          return answer;
        default:
          return answer;
      }
    }
  }
}

int RunHandedOffCommand(Program& program, const CliContext::RunUntil& runUntil, const HandOffRequest& request,
                        const OutputSink& sink) {
  SinkCookie outCookie{&sink, kHandOffStdout};
  SinkCookie errCookie{&sink, kHandOffStderr};
  FILE* out = OpenSink(&outCookie);
  FILE* err = OpenSink(&errCookie);
  if (!out || !err) {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    sink(kHandOffStderr, "merovane-cli: the running Merovane could not take the command's output\n");
    return kExitFailed;
  }
  // The tray has had its devices for a while; the wait only matters for one still arriving.
  WaitForDevices(program, runUntil, request.words, request.waitMs >= 0 ? static_cast<uint32_t>(request.waitMs) : 300);
  CliContext ctx{program, runUntil};
  ctx.out = out;
  ctx.err = err;
  ctx.json = request.json;
  ctx.terminal = request.terminal;
  ctx.workDir = request.workDir;
  // The tray holds every record; a profile file damaged on disk meanwhile is written again from
  // what it holds (never reset to defaults, never read back over the views).
  Catalogue& catalogue = program.Devices();
  for (int i = 0; i < catalogue.DeviceCount; ++i)
    if (TClassDevice* m = catalogue.Model(i)) m->RepairProfileFiles();
  // No confirm: nobody sits at the tray program's side to answer.
  int rc = RunCommand(ctx, request.words);
  std::fclose(out);
  std::fclose(err);
  return rc;
}

bool SameConfigFolder(const std::string& asked, const fs::path& own) {
  if (asked.empty()) return true;
  std::error_code ec;
  if (fs::equivalent(fs::path(asked), own, ec)) return true;
  fs::path a = fs::weakly_canonical(fs::path(asked), ec);
  fs::path b = fs::weakly_canonical(own, ec);
  return !a.empty() && a == b;
}

}  // namespace merovane::cli
