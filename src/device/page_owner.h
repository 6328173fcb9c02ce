// The window that holds a model's pages, as the model sees it while it builds them: it turns a
// page skin file into a page placed in the window's page area. The ui implements it; a model's
// own page code (in the ui) reaches the window's richer services through the same object.
#pragma once

#include <memory>
#include <string>

#include "device/class_device.h"

namespace merovane {

class PageOwner {
 public:
  virtual ~PageOwner() = default;
  // Page `index` of `model` from its skin file (relative to the skin folder; either slash), hidden
  // at the page origin; none when the skin cannot be built.
  virtual std::unique_ptr<PageView> CreatePageSkin(TClassDevice& model, int index, const std::string& skinFile) = 0;
};

}  // namespace merovane
