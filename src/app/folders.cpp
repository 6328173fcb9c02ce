#include "app/folders.h"

#include "app/portable_marker.h"

#include <fstream>
#include <random>

namespace merovane {
namespace fs = std::filesystem;

namespace {

std::string WithSeparator(const fs::path& p) {
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace

FolderSources FolderSources::FromEnvironment(const fs::path& programFolder,
                                             std::optional<fs::path> configDirOption,
                                             const ProcessEnvironment& process) {
  FolderSources s;
  s.programFolder = programFolder;
  s.configDirOption = std::move(configDirOption);
  s.configDirEnv = process.Variable("MEROVANE_CONFIG_DIR");
  s.xdgConfigHome = process.Variable("XDG_CONFIG_HOME");
  s.home = process.Variable("HOME");
  return s;
}

bool FolderIsWritable(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return false;
  // Permission bits do not tell the whole story (read-only mounts, ACLs): try a real file.
  std::random_device rd;
  fs::path probe = folder / (".merovane-probe-" + std::to_string(rd() & 0xFFFFFF));
  bool ok = false;
  {
    std::ofstream out(probe, std::ios::binary);
    ok = static_cast<bool>(out << 'x');
  }
  fs::remove(probe, ec);
  return ok;
}

Folders::Folders(fs::path programFolder, fs::path configFolder)
    : program_(std::move(programFolder)), config_(std::move(configFolder)) {}

Folders Folders::Resolve(const FolderSources& src) {
  // Only a portable copy (the build folder, a copied folder of programs) keeps its settings beside
  // itself; an installed program, run by root or not, never writes into the folder it lives in.
  std::error_code markerError;
  const bool portable = fs::is_regular_file(src.programFolder / kPortableMarkerFile, markerError);
  fs::path config;
  if (src.configDirOption && !src.configDirOption->empty()) {
    config = *src.configDirOption;
  } else if (src.configDirEnv && !src.configDirEnv->empty()) {
    config = *src.configDirEnv;
  } else if (portable && FolderIsWritable(src.programFolder / "config")) {
    config = src.programFolder / "config";
  } else if (src.xdgConfigHome && !src.xdgConfigHome->empty() && fs::path(*src.xdgConfigHome).is_absolute()) {
    config = fs::path(*src.xdgConfigHome) / "merovane";
  } else if (src.home && !src.home->empty()) {
    config = fs::path(*src.home) / ".config" / "merovane";
  } else if (portable) {
    // Nowhere better to go: keep the portable folder and run on defaults if it stays unwritable.
    config = src.programFolder / "config";
  } else {
    // No home at all (a bare service environment): a folder of the temporary area, never the
    // installed program's own.
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    config = (ec ? fs::path("/tmp") : temp) / "merovane-config";
  }
  std::error_code ec;
  fs::create_directories(config, ec);
  return Folders(src.programFolder, config);
}

std::string Folders::SkinFolderText() const { return WithSeparator(SkinFolder()); }
std::string Folders::ConfigFolderText() const { return WithSeparator(config_); }

}  // namespace merovane
