// Report descriptors come from whatever is plugged in: the parser must never read outside the
// descriptor, never overflow, and always describe what it read consistently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  merovane::HidReportLayout layout;
  bool ok = merovane::ParseReportDescriptor(data, size, layout);
  for (auto type : {merovane::HidReportType::Input, merovane::HidReportType::Output,
                    merovane::HidReportType::Feature}) {
    const auto& ids = layout.Ids(type);
    // Ids ascend without repeats and are never 0; they only appear when report ids are used.
    for (size_t k = 0; k < ids.size(); ++k) {
      if (ids[k] == 0 || (k > 0 && ids[k] <= ids[k - 1])) std::abort();
    }
    if (!ids.empty() && !layout.usesReportIds) std::abort();
    // A valid layout with report ids counts the id byte in every non-empty report type.
    if (ok && layout.usesReportIds && layout.Length(type) == 1 && !ids.empty()) std::abort();
  }
  return 0;
}
