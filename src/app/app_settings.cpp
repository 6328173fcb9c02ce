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
}

bool AppSettings::SetLanguage(int32_t tag) {
  language_ = tag;
  return WriteIniInteger(file_, "Setting", "Language", tag);
}

}  // namespace merovane
