// Starting other programs without a shell: a device button's "launch program" path, the desktop's
// default handler for documents and URLs, and the desktop's own settings tools. Nothing of a path
// is ever interpreted: no shell, no splitting into words, no option parsing of a leading '-'.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace merovane::process_launch {

enum class LaunchKind {
  Ignored,     // empty, missing, or nothing that can be opened
  Executable,  // an executable file, started directly
  Open,        // a document, folder or URL, handed to the desktop's default handler
};

struct LaunchPlan {
  LaunchKind kind = LaunchKind::Ignored;
  std::string program;            // the file to execute
  std::vector<std::string> argv;  // argv[0] first
  std::string workingDir;         // empty: inherit
};

// What opening `path` means: pure apart from looking at the file system.
LaunchPlan PlanLaunch(const std::string& path, const std::string& opener = "xdg-open");

// Starts the plan detached from this program (own session, no inherited descriptors beyond the
// standard ones, standard input from /dev/null); the child is reaped in the background. Returns
// the child's process id, or -1.
int Start(const LaunchPlan& plan);

// Runs a helper program found on PATH with the given arguments, waits at most `timeoutMs` for it,
// and returns its standard output when it exits with status 0.
std::optional<std::string> RunAndRead(const std::vector<std::string>& argv, int timeoutMs = 3000);

// Whether a program of that name is found on PATH.
bool OnPath(const std::string& name);

}  // namespace merovane::process_launch
