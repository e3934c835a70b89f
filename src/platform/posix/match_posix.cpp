// Our own wildcard match with the observable behaviour of the system's
// path wildcard match (as checked against it under Wine):
//  - the pattern "*.*", exactly, takes every name, even one without a dot and
//    the empty one; anywhere else ".*" is literal text, so "name.*" does not
//    take "name";
//  - ';' separates alternatives; spaces (only ' ') before an alternative are
//    dropped, spaces after it are part of it; a pattern that ends right after
//    a ';' tries no empty alternative there, but an empty one before a ';' or
//    a pattern of spaces only takes the empty name; the empty pattern takes
//    nothing;
//  - '*' is any run of characters, '\' and '/' included; '?' is exactly one
//    character; there is no escape and no bracket class;
//  - case is ignored for ASCII letters and for the cased letters a Japanese
//    narrow code page can hold (full-width Latin, Greek, Cyrillic, small
//    Roman numerals).
// The system matches characters, not bytes; here a character is one UTF-8
// sequence, and a byte that starts no complete sequence stands for itself.
// No allocation: this runs once per directory entry per pattern.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace {

using Byte = unsigned char;

inline bool EndsAlternative(Byte c) { return c == '\0' || c == ';'; }

inline bool IsContinuation(Byte c) { return (c & 0xC0) == 0x80; }

// Bytes of the character at s: a complete UTF-8 sequence, else one byte.
// Stops at the terminator, which is never a continuation byte.
inline size_t CharLength(const Byte* s) {
  Byte c = s[0];
  if (c < 0x80) return 1;
  size_t n = c >= 0xF0 ? (c <= 0xF4 ? 4 : 1) : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
  for (size_t i = 1; i < n; ++i) {
    if (!IsContinuation(s[i])) return 1;
  }
  return n;
}

inline Byte FoldAscii(Byte c) { return (c >= 'a' && c <= 'z') ? static_cast<Byte>(c - 0x20) : c; }

// Uppercase of the code point for the lowercase letters that have a cased
// partner in code page 932; everything else maps to itself.
inline uint32_t FoldWide(uint32_t c) {
  if (c < 0x3B1) return c;
  if (c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;  // Greek; final sigma
  if (c < 0x430) return c;
  if (c <= 0x44F) return c - 0x20;                       // Cyrillic
  if (c <= 0x45F) return c - 0x50;                       // Cyrillic with marks (ё)
  if (c >= 0x2170 && c <= 0x217F) return c - 0x10;       // small Roman numerals
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;       // full-width Latin
  return c;
}

// Code point of a sequence that CharLength found complete (2 or 3 bytes).
inline uint32_t Decode(const Byte* s, size_t n) {
  if (n == 2) return (uint32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
  return (uint32_t(s[0] & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
}

inline bool SameChar(const Byte* a, size_t an, const Byte* b, size_t bn) {
  if (an == 1 && bn == 1) return FoldAscii(a[0]) == FoldAscii(b[0]);
  if (an != bn) {
    // Only 2- and 3-byte sequences carry letters that fold, and a letter
    // and its partner always have the same length.
    return false;
  }
  bool equal = true;
  for (size_t i = 0; i < an; ++i) equal &= a[i] == b[i];
  if (equal) return true;
  if (an > 3) return false;
  return FoldWide(Decode(a, an)) == FoldWide(Decode(b, bn));
}

// After the last '*', a tail of plain ASCII characters can only match the
// same number of bytes at the very end of the name: an ASCII byte is always
// a character of its own. -1 when the tail is not that simple.
int MatchPlainTail(const Byte* name, const Byte* tail) {
  size_t tailLength = 0;
  for (; !EndsAlternative(tail[tailLength]); ++tailLength) {
    Byte c = tail[tailLength];
    if (c == '*' || c == '?' || c >= 0x80) return -1;
  }
  size_t nameLength = 0;
  while (name[nameLength]) ++nameLength;
  if (nameLength < tailLength) return 0;
  const Byte* end = name + (nameLength - tailLength);
  for (size_t i = 0; i < tailLength; ++i) {
    if (FoldAscii(end[i]) != FoldAscii(tail[i])) return 0;
  }
  return 1;
}

// Where a '*' followed by pattern character p can stop taking characters:
// at the next byte that equals p when p is plain ASCII (an ASCII byte always
// starts a character), anywhere otherwise. Null when p cannot be found.
inline const Byte* SkipTo(const Byte* name, Byte p) {
  if (p == '?' || p >= 0x80) return name;
  Byte folded = FoldAscii(p);
  while (*name && FoldAscii(*name) != folded) ++name;
  return *name ? name : nullptr;
}

// Matches the whole name against one alternative, which ends at ';' or at
// the terminator. Backtracks only to the last '*': any later '*' can take
// what an earlier one would have, so that is enough for '*' and '?'.
bool MatchAlternative(const Byte* name, const Byte* pattern) {
  const Byte* starPattern = nullptr;
  const Byte* starName = nullptr;
  for (;;) {
    if (*name == '\0') {
      while (*pattern == '*') ++pattern;
      return EndsAlternative(*pattern);
    }
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (EndsAlternative(*pattern)) return true;
      int tail = MatchPlainTail(name, pattern);
      if (tail >= 0) return tail == 1;
      starPattern = pattern;
      starName = SkipTo(name, *pattern);
      if (!starName) return false;
      name = starName;
      continue;
    }
    if (!EndsAlternative(*pattern)) {
      size_t nameLength = CharLength(name);
      if (*pattern == '?') {
        ++pattern;
        name += nameLength;
        continue;
      }
      size_t patternLength = CharLength(pattern);
      if (SameChar(name, nameLength, pattern, patternLength)) {
        pattern += patternLength;
        name += nameLength;
        continue;
      }
    }
    if (!starPattern) return false;
    // Let the last '*' take one more character and try again from there.
    starName = SkipTo(starName + CharLength(starName), *starPattern);
    if (!starName) return false;
    name = starName;
    pattern = starPattern;
  }
}

}  // namespace

bool MatchSpec(const char* name, const char* pattern) {
  const Byte* n = reinterpret_cast<const Byte*>(name);
  const Byte* p = reinterpret_cast<const Byte*>(pattern);
  if (p[0] == '*' && p[1] == '.' && p[2] == '*' && p[3] == '\0') return true;
  while (*p) {
    while (*p == ' ') ++p;
    if (MatchAlternative(n, p)) return true;
    while (!EndsAlternative(*p)) ++p;
    if (*p == ';') ++p;
  }
  return false;
}

}  // namespace platform
