#include "device/hid_descriptor.h"

#include <algorithm>
#include <map>

namespace merovane {

const std::vector<uint8_t>& HidReportLayout::Ids(HidReportType type) const {
  switch (type) {
    case HidReportType::Input: return inputIds;
    case HidReportType::Output: return outputIds;
    default: return featureIds;
  }
}

uint16_t HidReportLayout::Length(HidReportType type) const {
  switch (type) {
    case HidReportType::Input: return inputLength;
    case HidReportType::Output: return outputLength;
    default: return featureLength;
  }
}

namespace {

struct GlobalState {
  uint32_t usagePage = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

// Limits well beyond any real device, so that hostile descriptors stay cheap.
constexpr int kMaxPushDepth = 16;
constexpr int kMaxCollectionDepth = 32;
constexpr uint64_t kMaxReportBits = 8ull * 65535;

}  // namespace

bool ParseReportDescriptor(const uint8_t* data, size_t size, HidReportLayout& out) {
  out = HidReportLayout{};
  GlobalState global;
  std::vector<GlobalState> stack;
  std::vector<uint32_t> usages;  // local usages since the last main item (extended form)
  int depth = 0;
  bool topFound = false;
  bool ok = true;
  // Bits per report id, per type.
  std::map<uint8_t, uint64_t> bits[3];

  size_t i = 0;
  while (i < size) {
    uint8_t prefix = data[i];
    if (prefix == 0xFE) {  // long item: size, tag, data; carries nothing we use
      if (i + 2 >= size) { ok = false; break; }
      size_t len = data[i + 1];
      if (i + 3 + len > size) { ok = false; break; }
      i += 3 + len;
      continue;
    }
    size_t len = prefix & 0x03;
    if (len == 3) len = 4;
    if (i + 1 + len > size) { ok = false; break; }
    uint32_t value = 0;
    for (size_t k = 0; k < len; ++k) value |= static_cast<uint32_t>(data[i + 1 + k]) << (8 * k);
    uint8_t type = (prefix >> 2) & 0x03;
    uint8_t tag = prefix >> 4;
    i += 1 + len;

    if (type == 1) {  // global
      switch (tag) {
        case 0x0: global.usagePage = value; break;
        case 0x7: global.reportSize = value; break;
        case 0x8:
          if (value == 0 || value > 255) { ok = false; break; }
          global.reportId = static_cast<uint8_t>(value);
          out.usesReportIds = true;
          break;
        case 0x9: global.reportCount = value; break;
        case 0xA:
          if (stack.size() >= kMaxPushDepth) { ok = false; break; }
          stack.push_back(global);
          break;
        case 0xB:
          if (stack.empty()) { ok = false; break; }
          global = stack.back();
          stack.pop_back();
          break;
        default: break;
      }
      if (!ok) break;
    } else if (type == 2) {  // local
      if (tag == 0x0) usages.push_back(len == 4 ? value : ((global.usagePage & 0xFFFF) << 16) | (value & 0xFFFF));
    } else if (type == 0) {  // main
      switch (tag) {
        case 0x8: case 0x9: case 0xB: {  // Input, Output, Feature
          int t = tag == 0x8 ? 0 : tag == 0x9 ? 1 : 2;
          uint64_t add = static_cast<uint64_t>(global.reportSize) * global.reportCount;
          uint64_t& b = bits[t][global.reportId];
          b = std::min<uint64_t>(b + add, kMaxReportBits + 1);
          break;
        }
        case 0xA:  // Collection
          if (depth == 0 && !topFound) {
            topFound = true;
            uint32_t u = usages.empty() ? (global.usagePage & 0xFFFF) << 16 : usages.front();
            out.usagePage = static_cast<uint16_t>(u >> 16);
            out.usage = static_cast<uint16_t>(u);
          }
          if (++depth > kMaxCollectionDepth) ok = false;
          break;
        case 0xC:  // End Collection
          if (depth == 0) ok = false; else --depth;
          break;
        default: break;
      }
      usages.clear();
      if (!ok) break;
    }
  }
  if (depth != 0) ok = false;

  for (int t = 0; t < 3; ++t) {
    uint64_t longest = 0;
    std::vector<uint8_t> ids;
    for (auto& [id, b] : bits[t]) {
      if (b > kMaxReportBits) ok = false;
      longest = std::max(longest, (b + 7) / 8);
      if (id != 0) ids.push_back(id);
    }
    if (longest > 0 && out.usesReportIds) ++longest;
    uint16_t len = static_cast<uint16_t>(std::min<uint64_t>(longest, 65535));
    if (t == 0) { out.inputLength = len; out.inputIds = ids; }
    if (t == 1) { out.outputLength = len; out.outputIds = ids; }
    if (t == 2) { out.featureLength = len; out.featureIds = ids; }
  }
  return ok;
}

}  // namespace merovane
