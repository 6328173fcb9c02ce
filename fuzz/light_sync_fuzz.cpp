// The Light Sync file on arbitrary contents: only an exact, correctly summed 50-byte file is taken,
// and it is written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lighting/light_sync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace merovane;
  auto record = ParseLightSyncFile(std::span<const uint8_t>(data, size));
  if (!record) return 0;
  if (size != kLightSyncFileSize) std::abort();
  auto image = LightSyncFileImage(*record);
  if (!std::equal(image.begin(), image.end(), data)) std::abort();
  return 0;
}
