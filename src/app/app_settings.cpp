/*
 * Reads the main settings file in the given folder once at construction and again on each Load,
 * and writes only the language back. Every value that is missing or out of range keeps its
 * default.
 */
#include "app/app_settings.h"

#include "app/folders.h"
#include "core/ini_file.h"

namespace merovane {

AppSettings::AppSettings(std::filesystem::path configFolder)
    : file_(std::move(configFolder) / kMainSettingsFile) {
  Load();
}

void AppSettings::Load() {
  language_ = ReadIniInteger(file_, "Setting", "Language", kLanguageSystem);
  restoreOnClose_ = ReadIniInteger(file_, "Setting", "RestoreProfileOnClose", 0) == 1;
  // Reset first, so a reload that finds a bad port or no address falls back to the defaults rather
  // than keeping earlier values; a port of 0 or 70000 leaves 6742.
  sdkServer_ = SdkServerSettings{};
  sdkServer_.on = ReadIniInteger(file_, "Setting", "SdkServer", 0) == 1;
  int32_t port = ReadIniInteger(file_, "Setting", "SdkServerPort", kSdkServerDefaultPort);
  if (port >= 1 && port <= 65535) sdkServer_.port = static_cast<uint16_t>(port);
  if (auto address = IniFile::Load(file_).GetString("Setting", "SdkServerAddress"); address && !address->empty())
    sdkServer_.address = *address;
}

bool AppSettings::SetLanguage(int32_t tag) {
  language_ = tag;
  return WriteIniInteger(file_, "Setting", "Language", tag);
}

}  // namespace merovane
