// Lists of element names: plain arrays of C strings so that code without Qt can use them, and a
// join for a surface's complete list.
#pragma once

#include <array>
#include <cstddef>

namespace merovane::skin_names {

template <size_t N>
using NameList = std::array<const char*, N>;

// The lists one after another, as one list.
template <size_t... N>
constexpr auto Join(const NameList<N>&... parts) {
  NameList<(N + ... + 0)> out{};
  size_t i = 0;
  ((void)[&] {
    for (const char* name : parts) out[i++] = name;
  }(), ...);
  return out;
}

}  // namespace merovane::skin_names
