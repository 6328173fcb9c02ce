/*
 * Collects, from a /proc-style directory, the paths under which a running process can be
 * recognised. The list starts with the executable link. When the executable's name matches the
 * interpreter pattern, it adds the script resolved against the process's working directory. It
 * then adds Flatpak export launchers for the application id found in the process root's
 * .flatpak-info, and a Snap launcher derived from its cgroup text. The helpers return an empty
 * string on any failure, and Add drops such strings and duplicates, so a failed step simply
 * contributes nothing.
 */
#include "platform/linux/process_info.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/wide_text.h"

namespace merovane::process_info {

namespace {

namespace fs = std::filesystem;

// Reads at most `limit` bytes (64 KiB by default). The buffer is sized first and then shrunk to
// gcount, so a shorter file yields exactly its bytes and a missing one yields empty.
std::string ReadFile(const std::string& path, size_t limit = 1 << 16) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string out(limit, '\0');
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

std::string ReadLink(const std::string& path) {
  std::error_code ec;
  auto target = fs::read_symlink(path, ec);
  if (ec) return {};
  return target.string();
}

void Add(std::vector<std::u16string>& out, const std::string& path) {
  // Strings shorter than two bytes are skipped: the empty result of every failed helper, and also
  // a bare "/".
  if (path.size() < 2) return;
  auto wide = Utf8ToUtf16(path);
  for (const auto& p : out)
    if (p == wide) return;
  out.push_back(std::move(wide));
}

}  // namespace

bool IsInterpreter(const std::string& name) {
  // regex_match needs the whole name to match, and only digits and dots may follow the base name.
  // So "python3.11" matches while "python-config" does not.
  static const std::regex kInterpreters(
      "(python|pypy|perl|ruby|node|nodejs|lua|luajit|php|tclsh|wish|Rscript|gjs|java|mono|bash|sh|dash|zsh|ksh|fish)"
      "[0-9.]*");
  return std::regex_match(name, kInterpreters);
}

std::string ScriptArgument(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Example: {"python3", "-u", "run.py"} skips "-u" and returns "run.py"; {"java", "-jar",
    // "app.jar"} returns "app.jar".
    if (a == "-jar" && i + 1 < argv.size()) return argv[i + 1];
    // "-m module", "-c text", "-e text" run no file of their own.
    if (a == "-m" || a == "-c" || a == "-e") return {};
    if (a == "--") return i + 1 < argv.size() ? argv[i + 1] : std::string();
    if (!a.empty() && a[0] == '-') continue;
    return a;
  }
  return {};
}

// The lazy APP group lets an optional hex suffix split off. "snap.foo.foo-1a2b.scope" gives
// "/snap/bin/foo", and "snap.foo.bar.service" gives "/snap/bin/foo.bar".
std::string SnapLauncher(const std::string& cgroup) {
  // "snap.NAME.APP.service", or a scope with a generated suffix: "snap.NAME.APP-1a2b….scope".
  static const std::regex kSnap(
      "snap\\.([a-z0-9][a-z0-9-]*)\\.([A-Za-z0-9][A-Za-z0-9-]*?)(-[0-9a-f]+(-[0-9a-f]+)*)?\\.(scope|service)");
  std::smatch m;
  if (!std::regex_search(cgroup, m, kSnap)) return {};
  std::string name = m[1], app = m[2];
  return "/snap/bin/" + (name == app ? name : name + "." + app);
}

std::string FlatpakId(const std::string& info) {
  std::istringstream in(info);
  std::string line;
  bool application = false;
  while (std::getline(in, line)) {
    // Each section header resets the flag, so only a name= inside [Application] counts, and the
    // first such line wins.
    if (!line.empty() && line[0] == '[') application = line.rfind("[Application]", 0) == 0;
    else if (application && line.rfind("name=", 0) == 0) return line.substr(5);
  }
  return {};
}

std::vector<std::u16string> ProgramPaths(int pid, const std::string& procRoot) {
  std::vector<std::u16string> out;
  if (pid <= 0) return out;
  std::string dir = procRoot + "/" + std::to_string(pid);
  std::string exe = ReadLink(dir + "/exe");
  // A deleted executable (replaced by an update while running) still names the program.
  const std::string kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    exe.resize(exe.size() - kDeleted.size());
  // An unreadable link (another user's process) or a non-absolute target leaves the whole list
  // empty, so nothing later is tried.
  if (exe.empty() || exe[0] != '/') return out;
  Add(out, exe);

  std::string cmdline = ReadFile(dir + "/cmdline");
  std::vector<std::string> argv;
  // cmdline is NUL-separated, and the loop stops once start reaches the end. So
  // "python3\0run.py\0" gives {"python3", "run.py"} with no empty trailing element.
  for (size_t start = 0; start < cmdline.size();) {
    size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    argv.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  std::string cwd = ReadLink(dir + "/cwd");
  // Relative script paths are joined to the process's own working directory, not this program's.
  // Symbolic links are canonicalised, and anything that is not an existing regular file (a module
  // name, a missing path) resolves to empty.
  auto resolve = [&](const std::string& p) -> std::string {
    if (p.empty()) return {};
    fs::path path(p);
    if (path.is_relative()) {
      if (cwd.empty()) return {};
      path = fs::path(cwd) / path;
    }
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(canonical, ec)) return {};
    return canonical.string();
  };
  if (IsInterpreter(fs::path(exe).filename().string()) && !argv.empty()) Add(out, resolve(ScriptArgument(argv)));

  std::string flatpak = FlatpakId(ReadFile(dir + "/root/.flatpak-info"));
  // An id containing '/' is rejected so the joined path cannot leave exports/bin.
  if (!flatpak.empty() && flatpak.find('/') == std::string::npos) {
    Add(out, "/var/lib/flatpak/exports/bin/" + flatpak);
    // HOME is this program's environment, not the inspected process's.
    if (const char* home = std::getenv("HOME")) Add(out, std::string(home) + "/.local/share/flatpak/exports/bin/" + flatpak);
  }
  Add(out, SnapLauncher(ReadFile(dir + "/cgroup")));
  return out;
}

}  // namespace merovane::process_info
