// The wildcard match on arbitrary (name, pattern) pairs, against a slow and
// obvious matcher written from the documented rules. The input is the name,
// a NUL, then the pattern (up to a further NUL).
//
// The two are compared where both name and pattern are ASCII (bytes 1 to
// 0x7F): there a character is a byte and case folds only for A-Z, so the
// model's rules are the real ones. Beyond ASCII the real match reads UTF-8
// sequences as one character and folds some non-ASCII letters; there it is
// only run, and checked for what holds whatever the characters are.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whole-name match of one alternative: '*' takes any run of characters,
// '?' exactly one, anything else itself with ASCII case ignored. A table of
// "pattern from i matches name from j", filled from the end.
bool GlobMatches(const std::string& name, const std::string& pattern) {
  const size_t n = name.size();
  const size_t m = pattern.size();
  // Row i needs only row i + 1.
  std::vector<char> next(n + 1, 0);
  std::vector<char> row(n + 1, 0);
  next[n] = 1;
  for (size_t i = m; i-- > 0;) {
    const char p = pattern[i];
    for (size_t j = n + 1; j-- > 0;) {
      if (p == '*') {
        row[j] = next[j] || (j < n && row[j + 1]);
      } else {
        row[j] = j < n && (p == '?' || Fold(p) == Fold(name[j])) && next[j + 1];
      }
    }
    next.swap(row);
  }
  return next[0];
}

// The rules of a pattern, as the match documents them:
//  - "*.*", the whole pattern exactly, takes every name;
//  - ';' separates alternatives; an empty last alternative (the pattern
//    ends with ';', or is empty) is not tried, any other empty one is;
//  - spaces (only ' ') before an alternative are dropped, all else counts.
bool ModelMatch(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*") return true;
  std::vector<std::string> alternatives;
  size_t start = 0;
  for (;;) {
    const size_t end = pattern.find(';', start);
    alternatives.push_back(pattern.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (alternatives.back().empty()) alternatives.pop_back();
  for (std::string& a : alternatives) {
    a.erase(0, a.find_first_not_of(' ') == std::string::npos ? a.size() : a.find_first_not_of(' '));
    if (GlobMatches(name, a)) return true;
  }
  return false;
}

bool IsAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string name = input.substr(0, cut);
  std::string pattern = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  pattern = pattern.substr(0, pattern.find('\0'));

  const bool matched = platform::MatchSpec(name.c_str(), pattern.c_str());
  if (IsAscii(name) && IsAscii(pattern)) {
    Require(matched == ModelMatch(name, pattern), "the match agrees with the model on ASCII");
  }
  // Whatever the characters: '*' takes every name, and so does a '*'
  // alternative after the pattern; a name with no wildcard, ';' or leading
  // space in it matches itself.
  Require(platform::MatchSpec(name.c_str(), "*"), "'*' takes every name");
  Require(platform::MatchSpec(name.c_str(), (pattern + ";*").c_str()),
          "an added '*' takes every name");
  if (!name.empty() && name[0] != ' ' && name.find_first_of("*?;") == std::string::npos) {
    Require(platform::MatchSpec(name.c_str(), name.c_str()), "a plain name matches itself");
  }
  // The pattern side with the roles swapped, for what it may read.
  (void)platform::MatchSpec(pattern.c_str(), name.c_str());
  return 0;
}
