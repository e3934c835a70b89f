// Our own wildcard match with the observable behaviour of the system's
// pattern-specification match: '*' and '?', case-insensitive, ';'-separated
// lists, "*.*" taking every name.
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

inline unsigned char Fold(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Length of the UTF-8 character that starts with c (1 for stray bytes).
inline size_t CharLength(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

inline size_t Advance(const char* s) {
  size_t n = CharLength(static_cast<unsigned char>(*s));
  size_t i = 1;
  while (i < n && s[i]) ++i;
  return i;
}

// Matches name against pattern[0, patternEnd).
bool MatchOne(const char* name, const char* pattern, const char* patternEnd) {
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (pattern < patternEnd && *pattern == '*') {
      starPattern = ++pattern;
      starName = name;
      continue;
    }
    if (pattern < patternEnd && *pattern == '?') {
      ++pattern;
      name += Advance(name);
      continue;
    }
    if (pattern < patternEnd &&
        Fold(static_cast<unsigned char>(*pattern)) == Fold(static_cast<unsigned char>(*name))) {
      ++pattern;
      ++name;
      continue;
    }
    if (!starPattern) return false;
    pattern = starPattern;
    starName += Advance(starName);
    name = starName;
  }
  while (pattern < patternEnd && *pattern == '*') ++pattern;
  if (pattern == patternEnd) return true;
  // "*.*" and "name.*" take names without a dot as well.
  return patternEnd - pattern == 2 && pattern[0] == '.' && pattern[1] == '*';
}

}  // namespace

bool MatchSpec(const char* name, const char* pattern) {
  const char* p = pattern;
  for (;;) {
    while (*p == ' ') ++p;
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    if (MatchOne(name, p, end)) return true;
    if (!*end) return false;
    p = end + 1;
  }
}

}  // namespace platform
