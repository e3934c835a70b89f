// The text rules of our private-profile (INI) layer, with no I/O: a profile
// text parsed once and answered from, and one key of a text edited into a new
// text. The file part (ini_posix.cpp) reads and replaces the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace ini {

// What a buffer of 520 characters holds; the program reads strings into those.
constexpr size_t kStringBuffer = 520;
// The integer reader looks at no more than 29 characters of the value.
constexpr size_t kIntBuffer = 30;

struct Entry {
  std::string name;
  bool hasValue;  // false for a line without '=' (a comment, say)
  std::string value;
};

struct Section {
  std::string name;
  std::vector<Entry> entries;
};

struct Profile {
  // The first section has no name: it holds what stands before any header.
  std::vector<Section> sections{Section{}};
};

Profile Parse(const std::string& text);

// Lookups answer as the system's profile functions do on that text.
bool HasKey(const Profile& profile, const char* section, const char* key);
int32_t ReadInt(const Profile& profile, const char* section, const char* key, int32_t fallback);
std::string ReadString(const Profile& profile, const char* section, const char* key,
                       const char* fallback);
// Whether the value of section/key, as the text holds it, stands in double
// quotes: the pair ReadString takes off.
bool StoredInQuotes(const Profile& profile, const char* section, const char* key);

// The text with section/key set to value, every other byte kept. False, and
// *edited untouched, when the key already holds that very value.
bool EditKey(const std::string& text, const char* section, const char* key, const char* value,
             std::string* edited);

}  // namespace ini
}  // namespace platform
