// UTF-16 texts: the fixed-capacity fields of records (zero-terminated, little-endian) and the
// conversions to and from UTF-8 that the outside world speaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace merovane {

// Reads a zero-terminated UTF-16LE field of `capacity` code units. A field without a terminator
// yields all `capacity` units.
std::u16string ReadWideField(const uint8_t* field, size_t capacity);

// Writes `text` into a field of `capacity` code units: at most capacity - 1 units, then zeros to the end.
void WriteWideField(uint8_t* field, size_t capacity, std::u16string_view text);

// A wide text that never holds more than Capacity - 1 code units (room for the terminator).
template <size_t Capacity>
class FixedWideText {
 public:
  static_assert(Capacity >= 1);
  static constexpr size_t kCapacity = Capacity;

  FixedWideText() = default;
  explicit FixedWideText(std::u16string_view text) { Assign(text); }

  void Assign(std::u16string_view text) {
    text_.assign(text.substr(0, Capacity - 1));
    auto zero = text_.find(u'\0');
    if (zero != std::u16string::npos) text_.resize(zero);
  }
  void Clear() { text_.clear(); }
  bool Empty() const { return text_.empty(); }
  const std::u16string& Str() const { return text_; }
  void Read(const uint8_t* field) { text_ = ReadWideField(field, Capacity); }
  void Write(uint8_t* field) const { WriteWideField(field, Capacity, text_); }

  friend bool operator==(const FixedWideText&, const FixedWideText&) = default;

 private:
  std::u16string text_;
};

// Unpaired surrogates and invalid UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Simple case folding as a file system without case would compare names: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic letters.
char16_t FoldCase(char16_t c);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

// A decimal number as an edit holds it: the leading digits (after blanks), nothing when there are
// none; values beyond 32 bits stop at 0xFFFFFFFF.
bool ParseDecimal(std::u16string_view text, uint32_t* value);

}  // namespace merovane
