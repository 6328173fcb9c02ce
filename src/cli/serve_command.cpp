/*
 * Serves OpenRGB SDK lighting clients on this run's devices until SIGINT or SIGTERM arrives. The
 * server listens on the address and port from the settings, and a port passed on the command line
 * replaces the settings' port. Signal handlers only write a byte into a pipe. A watcher thread
 * waits on that pipe and posts a stop to the runtime, whose message loop the main thread runs in
 * 60-second waits. Once stopped, the old handlers come back, the pipe closes and the server stops.
 */
#include "cli/serve_command.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "app/app_settings.h"
#include "platform/linux/sdk_tcp_server.h"

namespace merovane::cli {

namespace {

// The write end of the pipe the signal handler wakes the server through.
std::atomic<int> gSignalPipe{-1};

extern "C" void OnStopSignal(int) {
  int fd = gSignalPipe.load();
  if (fd >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
  }
}

// Only addresses beginning "127." or exactly "::1" count, so "localhost" gets the warning.
bool Loopback(const std::string& address) { return address.rfind("127.", 0) == 0 || address == "::1"; }

}  // namespace

int RunServeCommand(CliContext& ctx, const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError(ctx, "serve takes no arguments", "[--sdk-server[=PORT]] serve");
  Program& program = ctx.program;
  Runtime& rt = program.runtime();
  AppSettings settings(program.Options().configDir);
  SdkServerSettings s = settings.SdkServer();
  // The option's -2 (given without a port) fails this test, keeping the settings' port.
  if (ctx.sdkServerPort >= 0) s.port = static_cast<uint16_t>(ctx.sdkServerPort);

  SdkTcpServer server(rt, program.Devices());
  if (!server.Start(s.address, s.port)) return Fail(ctx, "cannot serve lighting clients: " + server.Error());
  std::fprintf(ctx.out, "lighting server on %s port %u (OpenRGB SDK protocol); end it with Ctrl+C\n", s.address.c_str(),
               static_cast<unsigned>(server.Port()));
  std::fflush(ctx.out);
  if (!Loopback(s.address))
    Warn(ctx, "the lighting server listens on " + s.address +
                  ": anyone who can reach this address can change the devices' lighting and profiles");

  // SIGINT and SIGTERM wake a watcher through a pipe (all a signal handler may do); the watcher
  // hands the stop to the main thread, whose loop sleeps until something happens.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(ctx, "cannot watch for signals");
  gSignalPipe = fds[1];
  struct sigaction stop {}, oldInt{}, oldTerm{};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGINT, &stop, &oldInt);
  ::sigaction(SIGTERM, &stop, &oldTerm);
  bool stopping = false;
  std::thread watcher([&rt, &stopping, readFd = fds[0]] {
    char b = 0;
    // The handled signal itself may interrupt read with EINTR, so the read is retried.
    while (::read(readFd, &b, 1) < 0 && errno == EINTR) {
    }
    // Posting makes the main thread set `stopping`, so its loop reads it without races.
    rt.Post([&stopping] { stopping = true; });
  });
  while (!stopping) rt.ProcessMessagesUntil(rt.Tick() + 60000);
  watcher.join();
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  // Cleared before closing, so a late signal writes to no descriptor.
  gSignalPipe = -1;
  ::close(fds[0]);
  ::close(fds[1]);
  server.Stop();
  return kExitOk;
}

}  // namespace merovane::cli
