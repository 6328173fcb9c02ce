// What /proc tells of a process, as the paths that automatic profile switching compares with a
// profile's program path.
#pragma once

#include <string>
#include <vector>

namespace merovane::process_info {

// The executable (symbolic links resolved), then, where the process shows it, the program it
// really runs: the script or archive an interpreter was started with, the launcher of a Flatpak
// application ("…/flatpak/exports/bin/ID") or of a Snap ("/snap/bin/NAME"). Empty when the
// process is gone or its executable cannot be read (another user's process, a kernel thread).
std::vector<std::u16string> ProgramPaths(int pid, const std::string& procRoot = "/proc");

// The pieces, for tests.
bool IsInterpreter(const std::string& executableName);
// The script an interpreter runs, from its arguments (argv[0] first): the first argument that is
// not an option, or the archive after "-jar"; empty when there is none.
std::string ScriptArgument(const std::vector<std::string>& argv);
// "snap.NAME.APP-…scope" in a cgroup line → "/snap/bin/NAME" or "/snap/bin/NAME.APP".
std::string SnapLauncher(const std::string& cgroupText);
// The application id in a ".flatpak-info" file.
std::string FlatpakId(const std::string& infoText);

}  // namespace merovane::process_info
