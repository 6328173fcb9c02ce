/*
 * Moves UTF-16 text between fixed-size record fields and std::u16string, reading and writing each
 * unit as two bytes through GetU16 and PutU16. It also converts between UTF-8 and UTF-16,
 * replacing malformed input with U+FFFD, folds case for comparing names, and reads the leading
 * number of an edit's text. Every function is stateless.
 */
#include "core/wide_text.h"

#include <algorithm>

#include "core/bytes.h"

namespace merovane {

std::u16string ReadWideField(const uint8_t* field, size_t capacity) {
  std::u16string out;
  for (size_t i = 0; i < capacity; ++i) {
    char16_t c = static_cast<char16_t>(GetU16(field + 2 * i));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

void WriteWideField(uint8_t* field, size_t capacity, std::u16string_view text) {
  if (capacity == 0) return;
  size_t n = 0;
  // Copies only while a unit is left for the terminator, and stops at an embedded zero. With
  // capacity 16 and 20 units of text, units 0..14 hold text and unit 15 is zero.
  for (; n < text.size() && n + 1 < capacity && text[n] != 0; ++n) PutU16(field + 2 * n, text[n]);
  for (; n < capacity; ++n) PutU16(field + 2 * n, 0);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    // The lead byte sets the length. A stray continuation byte or 0xF8..0xFF keeps len 1 and cp
    // U+FFFD, so only that byte is consumed.
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      if (i + len > s.size()) {
        len = 1;
      } else {
        // Keeps the lead byte's payload bits (mask 0x1F, 0x0F or 0x07). For C3 A9 this gives 0x03,
        // then (0x03 << 6) | 0x29 = 0xE9.
        uint32_t v = b & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          uint8_t c = static_cast<uint8_t>(s[i + k]);
          if ((c & 0xC0) != 0x80) { ok = false; break; }
          v = (v << 6) | (c & 0x3F);
        }
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 gives 0, below kMin[2] = 0x80), values past U+10FFFF and
        // surrogates. A rejected sequence consumes only its lead byte, and the bytes after it are
        // decoded afresh.
        if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
        } else {
          len = 1;
        }
      }
    }
    i += len;
    // U+1F600 minus 0x10000 is 0xF600, which becomes the pair 0xD83D, 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate of either kind
    // becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs: even upper, odd lower, except the run 0x139..0x148 and 0x179..0x17E.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // 0x100 is even and outside the odd runs, so it folds to 0x101. 0x139 lies in an odd run and
    // folds to 0x13A. Lowercase letters come back unchanged.
    bool upper = oddUpper ? (c & 1) : !(c & 1);
    return upper ? static_cast<char16_t>(c + 1) : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool ParseDecimal(std::u16string_view text, uint32_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits)
    v = std::min<uint64_t>(v * 10 + (text[i] - u'0'), 0xFFFFFFFFu);
  // Only spaces and tabs are skipped, and a sign is not a digit. "-5" fails and leaves *value
  // untouched, while "  42abc" gives 42.
  if (digits == 0) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace merovane
