// What the program reads of the process it runs in: environment variables and the folder of its
// executable. Everything above core asks through this interface, so tests can hand in their own
// environment and the engine itself names no operating-system call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace merovane {

class ProcessEnvironment {
 public:
  virtual ~ProcessEnvironment() = default;
  // The variable's value, or none when it is not set.
  virtual std::optional<std::string> Variable(const std::string& name) const = 0;
  // The folder that holds the running executable; empty when it cannot be told.
  virtual std::filesystem::path ExecutableFolder() const = 0;
};

// The running process.
const ProcessEnvironment& ThisProcess();

// MEROVANE_DEBUG is set: developer diagnostics go to stderr.
bool DebugDiagnosticsWanted(const ProcessEnvironment& process = ThisProcess());

}  // namespace merovane
