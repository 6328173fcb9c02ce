// The program-wide settings file "config_main.ini": one section "Setting" with the chosen language.
#pragma once

#include <cstdint>
#include <filesystem>

namespace merovane {

inline constexpr int32_t kLanguageSystem = -1;

class AppSettings {
 public:
  explicit AppSettings(std::filesystem::path configFolder);

  // Reads the file again. A missing or broken file, a missing key and a value that is not a
  // number all give the system language (-1).
  void Load();
  int32_t Language() const { return language_; }
  // Stores the choice in memory and in the file; false when the file cannot be written (the
  // choice still holds for this run).
  bool SetLanguage(int32_t tag);
  // "RestoreProfileOnClose": a device that switched profile for a program goes back to its
  // committed profile when that program's last window closes. Off unless set to 1.
  bool RestoreProfileOnClose() const { return restoreOnClose_; }

  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
  int32_t language_ = kLanguageSystem;
  bool restoreOnClose_ = false;
};

}  // namespace merovane
