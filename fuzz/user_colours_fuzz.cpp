// The user colour list on arbitrary text: whatever is read, writing it and reading it again gives
// the same 16 colours.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lighting/user_colours.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace merovane;
  UserColours colours = ParseUserColours(std::string_view(reinterpret_cast<const char*>(data), size));
  if (ParseUserColours(FormatUserColours(colours)) != colours) std::abort();
  return 0;
}
