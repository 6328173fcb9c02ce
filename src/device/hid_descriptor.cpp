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
constexpr size_t kMaxPushDepth = 16;
constexpr int kMaxCollectionDepth = 32;
// A report length must fit the 16-bit lengths the program works with, id byte included.
constexpr uint64_t kMaxReportBytes = 65535;
// Bits counted per report saturate here, one byte beyond any acceptable report.
constexpr uint64_t kBitsCap = 8 * (kMaxReportBytes + 1);

}  // namespace

bool ParseReportDescriptor(const uint8_t* data, size_t size, HidReportLayout& out) {
  out = HidReportLayout{};
  GlobalState global;
  std::vector<GlobalState> stack;
  // The first Usage since the last main item: only a collection's first usage names it. A short
  // usage takes the usage page in force when the main item comes, an extended one (4 bytes)
  // carries its own page.
  bool haveUsage = false;
  bool usageExtended = false;
  uint32_t usage = 0;
  int depth = 0;
  bool topFound = false;
  bool ok = true;
  // Bits per report id, per type.
  std::map<uint8_t, uint64_t> bits[3];

  size_t i = 0;
  while (ok && i < size) {
    uint8_t prefix = data[i];
    if (prefix == 0xFE) {  // long item: size, tag, data; carries nothing we use
      if (size - i < 3) { ok = false; break; }
      size_t len = data[i + 1];
      if (size - i - 3 < len) { ok = false; break; }
      i += 3 + len;
      continue;
    }
    size_t len = prefix & 0x03;
    if (len == 3) len = 4;
    if (size - i - 1 < len) { ok = false; break; }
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
    } else if (type == 2) {  // local
      if (tag == 0x0 && !haveUsage) {
        haveUsage = true;
        usageExtended = len == 4;
        usage = value;
      }
    } else if (type == 0) {  // main
      switch (tag) {
        case 0x8: case 0x9: case 0xB: {  // Input, Output, Feature
          // Reports belong to a top-level collection; outside one they belong to no interface.
          if (depth == 0) { ok = false; break; }
          int t = tag == 0x8 ? 0 : tag == 0x9 ? 1 : 2;
          uint64_t add = static_cast<uint64_t>(global.reportSize) * global.reportCount;
          uint64_t& b = bits[t][global.reportId];
          b = std::min<uint64_t>(b + std::min(add, kBitsCap), kBitsCap);
          break;
        }
        case 0xA:  // Collection
          if (depth == 0 && !topFound) {
            topFound = true;
            uint32_t u = !haveUsage ? (global.usagePage & 0xFFFF) << 16
                         : usageExtended ? usage
                                         : ((global.usagePage & 0xFFFF) << 16) | (usage & 0xFFFF);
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
      haveUsage = false;
    }
  }
  // Unbalanced collections, and a descriptor without any collection: no interface to talk to.
  if (depth != 0 || !topFound) ok = false;

  for (int t = 0; t < 3; ++t) {
    uint64_t longest = 0;
    std::vector<uint8_t> ids;
    for (auto& [id, b] : bits[t]) {
      // With report ids every report starts with its id: data outside any id cannot be sent.
      if (id == 0 && out.usesReportIds && b > 0) ok = false;
      longest = std::max(longest, (b + 7) / 8);
      if (id != 0) ids.push_back(id);
    }
    if (longest > 0 && out.usesReportIds) ++longest;
    if (longest > kMaxReportBytes) {
      ok = false;
      longest = kMaxReportBytes;
    }
    uint16_t len = static_cast<uint16_t>(longest);
    if (t == 0) { out.inputLength = len; out.inputIds = ids; }
    if (t == 1) { out.outputLength = len; out.outputIds = ids; }
    if (t == 2) { out.featureLength = len; out.featureIds = ids; }
  }
  return ok;
}

namespace {

// The global items in force at one point: the last item of each global tag as written, and the
// states saved by Push.
struct GlobalItems {
  static constexpr int kTags = 10;  // Usage Page .. Report Count; Push and Pop are not state
  struct Item {
    uint8_t size = 0;  // 0: never set
    uint8_t bytes[5];
  };
  Item items[kTags];

  void Set(int tag, const uint8_t* item, size_t size) {
    items[tag].size = static_cast<uint8_t>(size);
    std::copy(item, item + size, items[tag].bytes);
  }
  void AppendTo(std::vector<uint8_t>& out) const {
    for (const auto& item : items) out.insert(out.end(), item.bytes, item.bytes + item.size);
  }
};

}  // namespace

std::vector<std::vector<uint8_t>> SplitTopLevelCollections(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> whole;
  whole.emplace_back(data, data + size);
  std::vector<std::vector<uint8_t>> pieces;

  GlobalItems global;
  std::vector<GlobalItems> stack;
  // Where the items that lead up to the next top-level collection begin, and the globals then.
  size_t pieceStart = 0;
  GlobalItems startGlobal;
  std::vector<GlobalItems> startStack;
  int depth = 0;

  size_t i = 0;
  while (i < size) {
    size_t itemStart = i;
    uint8_t prefix = data[i];
    if (prefix == 0xFE) {
      if (size - i < 3 || size - i - 3 < data[i + 1]) return whole;
      i += 3 + data[i + 1];
      continue;
    }
    size_t len = prefix & 0x03;
    if (len == 3) len = 4;
    if (size - i - 1 < len) return whole;
    i += 1 + len;
    uint8_t type = (prefix >> 2) & 0x03;
    uint8_t tag = prefix >> 4;

    if (type == 1) {
      if (tag < GlobalItems::kTags) {
        global.Set(tag, data + itemStart, i - itemStart);
      } else if (tag == 0xA) {
        if (stack.size() >= kMaxPushDepth) return whole;
        stack.push_back(global);
      } else if (tag == 0xB) {
        if (stack.empty()) return whole;
        global = stack.back();
        stack.pop_back();
      }
    } else if (type == 0) {
      if (tag == 0xA) {
        ++depth;
        if (depth > kMaxCollectionDepth) return whole;
      } else if (tag == 0xC) {
        if (depth == 0) return whole;
        if (--depth == 0) {
          std::vector<uint8_t> piece;
          for (const auto& saved : startStack) {
            saved.AppendTo(piece);
            piece.push_back(0xA4);  // Push
          }
          startGlobal.AppendTo(piece);
          piece.insert(piece.end(), data + pieceStart, data + i);
          pieces.push_back(std::move(piece));
        }
      }
      if (depth == 0) {
        pieceStart = i;
        startGlobal = global;
        startStack = stack;
      }
    }
  }
  if (depth != 0 || pieces.size() < 2) return whole;
  return pieces;
}

}  // namespace merovane
