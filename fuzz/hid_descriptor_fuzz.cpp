// Report descriptors come from whatever is plugged in: the parser and the splitting into
// top-level collections must never read outside the descriptor, never overflow, and always
// describe what they read consistently.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/hid_descriptor.h"

namespace {

using merovane::HidReportLayout;
using merovane::HidReportType;

constexpr HidReportType kTypes[] = {HidReportType::Input, HidReportType::Output, HidReportType::Feature};

void CheckLayout(const HidReportLayout& layout) {
  for (auto type : kTypes) {
    const auto& ids = layout.Ids(type);
    // Ids ascend without repeats and are never 0; they only appear when report ids are used.
    for (size_t k = 0; k < ids.size(); ++k) {
      if (ids[k] == 0 || (k > 0 && ids[k] <= ids[k - 1])) std::abort();
    }
    if (!ids.empty() && !layout.usesReportIds) std::abort();
    // With report ids a report is its id byte plus at least one byte, or nothing.
    if (layout.usesReportIds && layout.Length(type) == 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HidReportLayout whole;
  bool ok = merovane::ParseReportDescriptor(data, size, whole);
  CheckLayout(whole);

  auto pieces = merovane::SplitTopLevelCollections(data, size);
  if (pieces.empty()) std::abort();
  if (pieces.size() == 1) {
    if (!std::equal(pieces[0].begin(), pieces[0].end(), data, data + size)) std::abort();
    return 0;
  }
  // A sound descriptor splits into sound pieces that declare between them exactly its report
  // ids, none of them with a report longer than the whole declares.
  std::vector<uint8_t> ids[3];
  for (const auto& piece : pieces) {
    HidReportLayout part;
    bool partOk = merovane::ParseReportDescriptor(piece.data(), piece.size(), part);
    CheckLayout(part);
    if (!ok) continue;
    if (!partOk) std::abort();
    for (int t = 0; t < 3; ++t) {
      if (part.Length(kTypes[t]) > whole.Length(kTypes[t])) std::abort();
      ids[t].insert(ids[t].end(), part.Ids(kTypes[t]).begin(), part.Ids(kTypes[t]).end());
    }
  }
  if (ok) {
    for (int t = 0; t < 3; ++t) {
      std::sort(ids[t].begin(), ids[t].end());
      ids[t].erase(std::unique(ids[t].begin(), ids[t].end()), ids[t].end());
      if (ids[t] != whole.Ids(kTypes[t])) std::abort();
    }
  }
  return 0;
}
