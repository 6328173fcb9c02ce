// The program-wide settings file "config_main.ini": one section "Setting" with the chosen language.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace merovane {

inline constexpr int32_t kLanguageSystem = -1;
inline constexpr uint16_t kSdkServerDefaultPort = 6742;

// The lighting server's settings: off unless asked for; on 127.0.0.1 unless an address is named.
struct SdkServerSettings {
  bool on = false;
  uint16_t port = kSdkServerDefaultPort;
  std::string address = "127.0.0.1";
};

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
  // "SdkServer" (1: on), "SdkServerPort" (1..65535, else 6742), "SdkServerAddress" (a numeric
  // address; empty or missing: 127.0.0.1).
  const SdkServerSettings& SdkServer() const { return sdkServer_; }

  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
  int32_t language_ = kLanguageSystem;
  bool restoreOnClose_ = false;
  SdkServerSettings sdkServer_;
};

}  // namespace merovane
