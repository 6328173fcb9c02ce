// Handing a command to the tray program: while `merovane` runs, it owns the devices and the
// configuration folder, so merovane-cli sends it the command over the per-user instance socket and
// prints what it answers. The tool's end (a plain local socket, no toolkit) and the tray's end
// (the command run against the tray's own program, its output captured piece by piece) are here;
// the tray's socket and event loop are in the ui.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/instance_message.h"
#include "cli/cli_context.h"

namespace merovane::cli {

struct HandOffAnswer {
  enum class Outcome {
    kNoInstance,   // nobody of this user listens at the socket: the tool runs the command itself
    kDone,         // the instance ran the command; `status` is its exit status
    kOtherFolder,  // the instance keeps its settings elsewhere (`folder`); nothing was run
    kRefused,      // the instance refused the request; nothing was run
    kTooLong,      // the command line is beyond what a request can carry; nothing was sent
    kLost,         // the instance went away or stopped answering before the end
  };
  Outcome outcome = Outcome::kNoInstance;
  int status = kExitFailed;
  std::string folder;
  pid_t pid = 0;  // the instance's process id as the kernel tells it
  bool timedOut = false;  // kLost because nothing arrived for the whole patience
};

// Sends `request` to the instance listening at `socketPath` (only a listener of this same user)
// and copies its output to `out` and `err` as it arrives, in the order it was written. Gives up
// when nothing arrives for `request.patienceMs` (the instance withdraws the command by then).
HandOffAnswer HandOffToInstance(const std::filesystem::path& socketPath, const HandOffRequest& request, FILE* out,
                                 FILE* err);

// The tray's end: runs a handed-off command against `program` as a run of the tool alone would
// (the same wait for the devices, relative files from the tool's working folder), except that it
// never asks a question (as on a run whose input is not a terminal). Every piece of output goes
// to `sink` as it is written (kHandOffStdout or kHandOffStderr). `withdrawn` tells when the tool
// has stopped waiting (its waits in `runUntil` then give up): a command withdrawn while it waited
// for its devices is not run. The exit status.
using OutputSink = std::function<void(uint32_t stream, std::string_view bytes)>;
int RunHandedOffCommand(Program& program, const CliContext::RunUntil& runUntil, const HandOffRequest& request,
                        const OutputSink& sink, const std::function<bool()>& withdrawn = {});

// True when a request for `asked` may be run by an instance keeping its settings in `own`: an
// empty `asked` (the tool was given no folder) or the same folder.
bool SameConfigFolder(const std::string& asked, const std::filesystem::path& own);

}  // namespace merovane::cli
