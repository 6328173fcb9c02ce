/*
 * Builds, seals and checks the hub's ten-byte lighting block, and gives BriselProfile its colour
 * accessors and defaults. Colours are packed with the first stored byte in bits 0..7, the second
 * in 8..15 and the third in 16..23, both in the block's three colour bytes and in the four-byte
 * basic colours. Reset rebuilds a record from zero and ends in SealChecksums, which seals the
 * block's checksum before the record's file checksum.
 */
#include "hub/brisel_profile.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/wide_text.h"

namespace merovane {
namespace {

constexpr uint8_t kDefaultBasicColours[7][3] = {{255, 0, 0},   {255, 127, 0}, {255, 255, 0}, {0, 255, 0},
                                                {0, 0, 255},   {0, 255, 255}, {255, 0, 255}};

}  // namespace

BriselBlock DefaultBriselBlock() {
  // By index: on=1, effect 0, speed 3, brightness 3, direction 0, colour bytes 0,0,255
  // (EffectColour reads 0xFF0000), and checksum bytes 8..9 zero until SealBriselBlock fills them.
  BriselBlock b{1, 0, 3, 3, 0, 0, 0, 255, 0, 0};
  SealBriselBlock(b);
  return b;
}

void SealBriselBlock(std::span<uint8_t> block) {
  // A span of any other length is left as it is, unsealed.
  if (block.size() == kBriselBlockSize) SealChecksum(kBriselChecksumStart, block);
}

bool BriselBlockValid(std::span<const uint8_t> block) {
  return block.size() == kBriselBlockSize && ChecksumValid(kBriselChecksumStart, block);
}

uint32_t BriselProfile::EffectColour() const {
  const uint8_t* c = &bytes[kBlockOffset + brisel_block::kColour];
  // Example: colour bytes 0x12, 0x34, 0x56 read back as 0x563412.
  return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16;
}

void BriselProfile::SetEffectColour(uint32_t colour) {
  uint8_t* c = &bytes[kBlockOffset + brisel_block::kColour];
  // Only the low 24 bits are stored; the top byte of colour is dropped.
  c[0] = static_cast<uint8_t>(colour);
  c[1] = static_cast<uint8_t>(colour >> 8);
  c[2] = static_cast<uint8_t>(colour >> 16);
}

uint32_t BriselProfile::BasicColour(size_t i) const {
  // An index of 7 or more reads as 0, and writes to it are ignored.
  return i < kBasicColourCount ? GetU32(bytes.data() + kBasicColoursOffset + 4 * i) : 0;
}
void BriselProfile::SetBasicColour(size_t i, uint32_t colour) {
  if (i < kBasicColourCount) PutU32(bytes.data() + kBasicColoursOffset + 4 * i, colour);
}
int32_t BriselProfile::SelectedColour() const { return GetI32(bytes.data() + kSelectedColourOffset); }
void BriselProfile::SetSelectedColour(int32_t index) { PutI32(bytes.data() + kSelectedColourOffset, index); }

void BriselProfile::Reset(int profile) {
  bytes.fill(0);
  // Bytes are zeroed first, so the program path ends up empty; names count from 1, so profile 0 is
  // named PROFILE1.
  SetName(u"PROFILE" + Utf8ToUtf16(std::to_string(profile + 1)));
  BriselBlock b = DefaultBriselBlock();
  std::copy(b.begin(), b.end(), Block().begin());
  for (size_t i = 0; i < kBasicColourCount; ++i) {
    const uint8_t* c = kDefaultBasicColours[i];
    // Packed like EffectColour, for example {255, 127, 0} becomes 0x007FFF.
    SetBasicColour(i, static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16);
  }
  SetSelectedColour(0);
  SealChecksums();
}

void BriselProfile::SealChecksums() {
  SealBriselBlock(Block());
  SealRecord(kFormat, bytes);
}

}  // namespace merovane
