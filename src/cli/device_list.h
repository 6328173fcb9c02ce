// The catalogue as `merovane-cli list` prints it, in text or JSON.
#pragma once

#include <string>

#include "app/catalogue.h"

namespace merovane {

std::string FormatDeviceListText(const Catalogue& catalogue);
std::string FormatDeviceListJson(const Catalogue& catalogue);

}  // namespace merovane
