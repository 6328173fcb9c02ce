// The firmware header that sits at the start of the code region (0x8000) of every firmware image,
// in the two layouts of the bootloader families: kind 1 (mouse, keyboard) with a fixed code end of
// 0xEFFF, kind 3 (hub) with the end address stored in the header. Header-only so that the built-in
// image generator, the engine and the emulated bootloaders build and read headers the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace merovane::firmware {

constexpr uint32_t kImageSize = 0x10000;
constexpr uint32_t kCodeStart = 0x8000;
// Kind 1 always covers the code region up to here (inclusive).
constexpr uint32_t kKind1CodeEnd = 0xEFFF;
// Kind 3 end addresses lie strictly between the code start and this address.
constexpr uint32_t kKind3EndLimit = 0xF400;

constexpr std::array<uint8_t, 5> kKind1Signature = {0x80, 0x19, 0x19, 0x80, 0x01};
constexpr std::array<uint8_t, 5> kKind3Signature = {0x80, 0x08, 0x08, 0x80, 0x01};
constexpr uint32_t kKind1SignatureAt = 0x8004;
constexpr uint32_t kKind1IdentityAt = 0x8009;
constexpr uint32_t kKind3EndAt = 0x8004;
constexpr uint32_t kKind3SignatureAt = 0x8006;
constexpr uint32_t kKind3IdentityAt = 0x800B;
// The version marker byte between the identity text's zero and the version text.
constexpr uint8_t kVersionMarker = 0x02;

// Version 0x0100 as the characters "01.00", each nibble v stored as 0x30 + v.
inline std::array<uint8_t, 5> VersionText(uint16_t version) {
  auto nib = [version](int shift) { return static_cast<uint8_t>(0x30 + ((version >> shift) & 0xF)); };
  return {nib(12), nib(8), static_cast<uint8_t>('.'), nib(4), nib(0)};
}

// The version a version text names, or none when a character is not a nibble character.
inline std::optional<uint16_t> ParseVersionText(const uint8_t* text) {
  uint16_t v = 0;
  const int at[4] = {0, 1, 3, 4};
  if (text[2] != '.') return std::nullopt;
  for (int i : at) {
    uint8_t c = text[i];
    if (c < 0x30 || c > 0x3F) return std::nullopt;
    v = static_cast<uint16_t>((v << 4) | (c - 0x30));
  }
  return v;
}

// Unsigned 32-bit sum of image[first..last] inclusive.
inline uint32_t HeaderSum(const uint8_t* image, uint32_t first, uint32_t last) {
  uint32_t sum = 0;
  for (uint32_t a = first; a <= last; ++a) sum += image[a];
  return sum;
}

inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Writes identity, zero, marker, version text and zero from `at`; returns the address after them.
inline uint32_t WriteIdentityAndVersion(uint8_t* image, uint32_t at, const std::string& identity,
                                        uint16_t version) {
  for (char c : identity) image[at++] = static_cast<uint8_t>(c);
  image[at++] = 0;
  image[at++] = kVersionMarker;
  for (uint8_t c : VersionText(version)) image[at++] = c;
  image[at++] = 0;
  return at;
}

// Kind 1: signature, identity and version at 0x8004; returns the first free address after them.
// The header sum is sealed separately, once the rest of the code region is final.
inline uint32_t WriteKind1Header(uint8_t* image, const std::string& identity, uint16_t version) {
  for (size_t i = 0; i < kKind1Signature.size(); ++i) image[kKind1SignatureAt + i] = kKind1Signature[i];
  return WriteIdentityAndVersion(image, kKind1IdentityAt, identity, version);
}
inline void SealKind1Header(uint8_t* image) {
  PutLe32(image + kCodeStart, HeaderSum(image, kKind1SignatureAt, kKind1CodeEnd));
}

inline uint32_t WriteKind3Header(uint8_t* image, uint16_t end, const std::string& identity, uint16_t version) {
  image[kKind3EndAt] = static_cast<uint8_t>(end);
  image[kKind3EndAt + 1] = static_cast<uint8_t>(end >> 8);
  for (size_t i = 0; i < kKind3Signature.size(); ++i) image[kKind3SignatureAt + i] = kKind3Signature[i];
  return WriteIdentityAndVersion(image, kKind3IdentityAt, identity, version);
}
inline void SealKind3Header(uint8_t* image) {
  uint16_t end = static_cast<uint16_t>(image[kKind3EndAt] | (image[kKind3EndAt + 1] << 8));
  PutLe32(image + kCodeStart, HeaderSum(image, kKind3EndAt, end));
}

// The version named by the header at `identityAt`, without checking the identity text itself:
// what a device that runs this image reports after its restart. Reads only inside `image`.
inline std::optional<uint16_t> HeaderVersion(const uint8_t* image, uint32_t identityAt) {
  uint32_t a = identityAt;
  while (a < kImageSize && image[a] != 0 && a - identityAt < 256) ++a;
  if (a + 8 > kImageSize || image[a] != 0 || image[a + 1] != kVersionMarker) return std::nullopt;
  return ParseVersionText(image + a + 2);
}

}  // namespace merovane::firmware
