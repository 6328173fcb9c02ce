// Where the program's files live: read-only resources beside the executable, user data in the
// configuration folder (the user's, or "config/" beside the executable of a portable copy).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/process_environment.h"

namespace merovane {

// Everything the folder choice depends on; the platform fills it (the executable's folder, the
// command line's --config-dir, the environment) so the choice itself stays testable.
struct FolderSources {
  std::filesystem::path programFolder;           // folder of the executable
  std::optional<std::filesystem::path> configDirOption;  // --config-dir DIR
  std::optional<std::string> configDirEnv;       // MEROVANE_CONFIG_DIR
  std::optional<std::string> xdgConfigHome;      // XDG_CONFIG_HOME
  std::optional<std::string> home;               // HOME

  // Reads MEROVANE_CONFIG_DIR, XDG_CONFIG_HOME and HOME from the process environment.
  static FolderSources FromEnvironment(const std::filesystem::path& programFolder,
                                       std::optional<std::filesystem::path> configDirOption,
                                       const ProcessEnvironment& process = ThisProcess());
};

class Folders {
 public:
  // Builds the three folders and creates the configuration folder when missing. The
  // configuration folder is, in this order: --config-dir, MEROVANE_CONFIG_DIR, "config/" beside
  // the executable when the program folder is a portable copy (kPortableMarkerFile) and that
  // folder can be created and written, else $XDG_CONFIG_HOME/merovane/ (or ~/.config/merovane/). An explicit folder that cannot be created is still used: files written
  // there then fail like any unwritable file and the program runs on defaults.
  static Folders Resolve(const FolderSources& sources);

  // For tests and tools that pick every folder themselves.
  Folders(std::filesystem::path programFolder, std::filesystem::path configFolder);

  const std::filesystem::path& ProgramFolder() const { return program_; }
  std::filesystem::path SkinFolder() const { return program_ / "skins"; }
  const std::filesystem::path& ConfigFolder() const { return config_; }
  // The folders as text ending in a separator, the form the rest of the program joins names to.
  std::string SkinFolderText() const;
  std::string ConfigFolderText() const;

  std::filesystem::path ConfigFile(const std::string& name) const { return config_ / name; }
  std::filesystem::path SkinFile(const std::string& name) const { return SkinFolder() / name; }

 private:
  std::filesystem::path program_;
  std::filesystem::path config_;
};

// True when the folder exists or could be created, and a file can be created in it.
bool FolderIsWritable(const std::filesystem::path& folder);

// The main settings file in the configuration folder. The other program-wide files are named by
// the modules that own them (kMacroLibraryFile, kLightSyncFile, kUserColoursFile).
inline constexpr const char* kMainSettingsFile = "config_main.ini";
// The configuration folder's lock file: the program that holds it owns the folder and the devices.
inline constexpr const char* kFolderLockFile = "merovane.lock";

}  // namespace merovane
