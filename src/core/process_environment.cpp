// The one place that reads the process environment and the executable's path from the system.
#include "core/process_environment.h"

#include <cstdlib>
#include <system_error>

namespace merovane {
namespace {

class RunningProcess final : public ProcessEnvironment {
 public:
  std::optional<std::string> Variable(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }
  std::filesystem::path ExecutableFolder() const override {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
  }
};

}  // namespace

const ProcessEnvironment& ThisProcess() {
  static const RunningProcess process;
  return process;
}

bool DebugDiagnosticsWanted(const ProcessEnvironment& process) {
  return process.Variable("MEROVANE_DEBUG").has_value();
}

}  // namespace merovane
