// What the program needs to know of a HID interface from its report descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace merovane {

enum class HidReportType : uint8_t { Input = 0, Output = 1, Feature = 2 };

struct HidReportLayout {
  // Usage page and usage of the first top-level (application) collection.
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  // Longest report of each type in bytes, counting the report id byte when report ids are used.
  uint16_t inputLength = 0;
  uint16_t outputLength = 0;
  uint16_t featureLength = 0;
  bool usesReportIds = false;
  // Report ids declared for each type, ascending, without repeats (empty without report ids).
  std::vector<uint8_t> inputIds;
  std::vector<uint8_t> outputIds;
  std::vector<uint8_t> featureIds;

  const std::vector<uint8_t>& Ids(HidReportType type) const;
  uint16_t Length(HidReportType type) const;
};

// Parses a report descriptor. Returns false (and leaves `out` describing what could be read) for
// a descriptor that is malformed: a truncated item, an unbalanced collection or none at all, a
// report outside every collection, a report id of 0, report data outside any report id when
// report ids are used, a pop without push, or nesting or sizes beyond what a HID device can
// declare. Never reads outside `data`.
bool ParseReportDescriptor(const uint8_t* data, size_t size, HidReportLayout& out);

// Splits an interface's descriptor into one descriptor per top-level collection, the way the
// Windows HID stack presents every top-level collection as a device of its own (with its own
// usage, report lengths and report ids). Each piece starts with the global items in force where
// its collection begins, so it parses alone to the same reports. A descriptor with one top-level
// collection, or one too damaged to split, comes back whole as the only piece.
std::vector<std::vector<uint8_t>> SplitTopLevelCollections(const uint8_t* data, size_t size);

}  // namespace merovane
