// Our own private-profile (INI) reader and writer, with the observable
// behaviour of GetPrivateProfileIntA, GetPrivateProfileStringA and
// WritePrivateProfileStringA as Wine shows it. Like the system, it does not
// edit lines in place: the file is read into sections and entries, and a write
// that changes anything saves the whole file again in its normal form
// ("[name]" and "key=value" with CR LF, blank lines gone).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// What a buffer of 520 characters holds; the program reads strings into those.
constexpr size_t kStringBuffer = 520;
// The integer reader looks at no more than 29 characters of the value.
constexpr size_t kIntBuffer = 30;

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// Blanks as the profile parser sees them, ^Z (a DOS end of file) among them.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string Trim(const char* b, const char* e) {
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
  return std::string(b, e);
}

std::string Trim(const char* s) { return Trim(s, s + std::strlen(s)); }

const char* SkipBlanks(const char* s) {
  while (IsBlank(*s)) ++s;
  return s;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the UTF-8 sequence a lead byte starts (1 for anything else).
size_t SequenceLength(char lead) {
  unsigned char c = static_cast<unsigned char>(lead);
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

// Characters of the narrow text (UTF-8 here, as the system counts them
// after widening).
size_t CharacterCount(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += IsContinuation(c) ? 0 : 1;
  return n;
}

// The first `count` characters of s.
std::string FirstCharacters(const std::string& s, size_t count) {
  size_t i = 0;
  for (size_t seen = 0; i < s.size(); ++i) {
    if (IsContinuation(s[i])) continue;
    if (seen++ == count) break;
  }
  return s.substr(0, i);
}

// The longest prefix of at most `limit` bytes that ends on a whole
// character: narrowing never puts half a character into the caller's buffer.
std::string WholeCharactersWithin(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t start = limit;
  while (start > 0 && limit - start < 3 && IsContinuation(s[start])) --start;
  size_t cut = (start < limit && SequenceLength(s[start]) > limit - start) ? start : limit;
  return s.substr(0, cut);
}

// What the system copies into a buffer of `buffer` characters: a value in
// matching single or double quotes loses them, and the copy keeps at most
// buffer - 1 characters. The closing quote goes by length, so when the quoted
// text exactly fills the buffer its last character goes instead.
std::string CopyEntry(const std::string& value, size_t buffer) {
  std::string v = value;
  bool quoted = v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0];
  if (quoted) v.erase(0, 1);
  const size_t length = CharacterCount(v);
  std::string out = FirstCharacters(v, buffer - 1);
  if (quoted && buffer >= length && !out.empty()) {
    size_t last = out.size() - 1;
    while (last > 0 && IsContinuation(out[last])) --last;
    out.erase(last);
  }
  return out;
}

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
  bool utf8Mark = false;
  // The first section has no name: it holds what stands before any header.
  std::vector<Section> sections{Section{}};
};

std::string ReadText(const char* file, bool* exists) {
  InputFile in(file);
  std::string text;
  *exists = in.IsOpen();
  if (!in.IsOpen()) return text;
  char buffer[8192];
  for (size_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// Lines end at CR or LF alike; runs of them and blank lines count for nothing.
Profile Parse(const std::string& text) {
  Profile profile;
  const char* p = text.data();
  const char* end = p + text.size();
  if (text.compare(0, 3, kUtf8Mark) == 0) {
    profile.utf8Mark = true;
    p += 3;
  }
  while (p < end) {
    const char* b = p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
    const char* e = p;
    while (p < end && (*p == '\n' || *p == '\r')) ++p;
    while (b < e && IsBlank(*b)) ++b;
    while (e > b && IsBlank(e[-1])) --e;
    if (b == e) continue;
    if (*b == '[') {
      // The name runs to the last ']'; what follows it is ignored. A '['
      // line without one is an ordinary entry.
      const char* close = e - 1;
      while (close > b && *close != ']') --close;
      if (close > b) {
        profile.sections.push_back(Section{Trim(b + 1, close), {}});
        continue;
      }
    }
    const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
    if (eq) {
      profile.sections.back().entries.push_back(Entry{Trim(b, eq), true, Trim(eq + 1, e)});
    } else {
      profile.sections.back().entries.push_back(Entry{std::string(b, e), false, std::string()});
    }
  }
  return profile;
}

std::string Serialize(const Profile& profile) {
  std::string text = profile.utf8Mark ? kUtf8Mark : "";
  for (const Section& section : profile.sections) {
    if (!section.name.empty()) text += "[" + section.name + "]\r\n";
    for (const Entry& entry : section.entries) {
      text += entry.name;
      if (entry.hasValue) text += "=" + entry.value;
      text += "\r\n";
    }
  }
  return text;
}

// Only the first section of a name counts: a later duplicate is never
// searched, and neither is a later duplicate entry.
Section* FindSection(Profile* profile, const std::string& name) {
  for (Section& section : profile->sections) {
    if (EqualNoCase(section.name.c_str(), name.c_str())) return &section;
  }
  return nullptr;
}

Entry* FindEntry(Section* section, const std::string& name) {
  for (Entry& entry : section->entries) {
    if (EqualNoCase(entry.name.c_str(), name.c_str())) return &entry;
  }
  return nullptr;
}

// The value of section/key as the system copies it into a buffer of
// `buffer` characters, or false when the key is missing or has no '='.
bool Lookup(const char* file, const char* section, const char* key, size_t buffer,
            std::string* value) {
  bool exists = false;
  const std::string text = ReadText(file, &exists);
  if (!exists) return false;
  Profile profile = Parse(text);
  Section* s = FindSection(&profile, Trim(section));
  Entry* e = s ? FindEntry(s, Trim(key)) : nullptr;
  if (!e || !e->hasValue) return false;
  *value = CopyEntry(e->value, buffer);
  return true;
}

// The number at the start of the text as the system's string-to-integer
// conversion reads it: leading control characters and blanks skipped, one
// sign, "0x", "0o" or "0b" for another base, digits until the first that
// does not fit, wrapping modulo 2^32 and no overflow check.
uint32_t ParseNumber(const std::string& text) {
  const char* p = text.c_str();
  while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
    base = p[1] == 'x' ? 16 : p[1] == 'o' ? 8 : 2;
    p += 2;
  }
  uint32_t total = 0;
  for (;; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<uint32_t>(*p - '0');
    } else if (*p >= 'a' && *p <= 'z') {
      digit = static_cast<uint32_t>(*p - 'a' + 10);
    } else if (*p >= 'A' && *p <= 'Z') {
      digit = static_cast<uint32_t>(*p - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    total = total * base + digit;
  }
  return negative ? 0u - total : total;
}

}  // namespace

int32_t ReadIniInt(const char* file, const char* section, const char* key, int32_t fallback) {
  std::string value;
  // An empty value (or one of just "" or '') gives the fallback, not 0.
  if (!Lookup(file, section, key, kIntBuffer, &value) || value.empty()) return fallback;
  return static_cast<int32_t>(ParseNumber(value));
}

std::string ReadIniString(const char* file, const char* section, const char* key,
                          const char* fallback) {
  std::string value;
  if (!Lookup(file, section, key, kStringBuffer, &value)) {
    // The fallback loses trailing spaces (all but its first character) and
    // then its quotes, like a value from the file.
    std::string text = fallback;
    size_t n = text.size();
    while (n > 1 && text[n - 1] == ' ') --n;
    text.resize(n);
    value = CopyEntry(text, kStringBuffer);
  }
  return WholeCharactersWithin(value, kStringBuffer - 1);
}

bool WriteIniString(const char* file, const char* section, const char* key, const char* value) {
  bool exists = false;
  Profile profile = Parse(ReadText(file, &exists));
  Section* s = FindSection(&profile, Trim(section));
  // A name is matched trimmed but created with only its leading blanks gone.
  if (!s) {
    profile.sections.push_back(Section{SkipBlanks(section), {}});
    s = &profile.sections.back();
  }
  Entry* e = FindEntry(s, Trim(key));
  if (!e) {
    s->entries.push_back(Entry{SkipBlanks(key), false, std::string()});
    e = &s->entries.back();
  }
  const char* v = SkipBlanks(value);
  // The same value again leaves the file untouched, odd layout and all.
  if (e->hasValue && e->value == v) return true;
  e->hasValue = true;
  e->value = v;
  const std::string text = Serialize(profile);
  OutputFile out(file);
  return out.IsOpen() && out.Write(text.data(), text.size()) && out.Close();
}

}  // namespace platform
