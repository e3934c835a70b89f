// Reads have the observable behaviour of GetPrivateProfileIntA and
// GetPrivateProfileStringA as Wine shows it. An edit works like
// WritePrivateProfileStringA on Windows: it changes the key's line or adds
// one, and keeps every other byte. (Wine instead saves the whole file again
// in a tidy form; users keep comments and layout in their settings file, so
// we do not.)
#include "platform/posix/ini_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace ini {

namespace {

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

// One line (it holds no CR or LF) as the reader takes it: blank, a header,
// or an entry.
struct LineRead {
  bool isHeader = false;
  bool isEntry = false;
  std::string header;
  Entry entry{};
};

LineRead ReadLine(const char* b, const char* e) {
  LineRead read;
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
  if (b == e) return read;
  if (*b == '[') {
    // The name runs to the last ']'; what follows it is ignored. A '['
    // line without one is an ordinary entry.
    const char* close = e - 1;
    while (close > b && *close != ']') --close;
    if (close > b) {
      read.isHeader = true;
      read.header = Trim(b + 1, close);
      return read;
    }
  }
  read.isEntry = true;
  const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
  if (eq) {
    read.entry = Entry{Trim(b, eq), true, Trim(eq + 1, e)};
  } else {
    read.entry = Entry{std::string(b, e), false, std::string()};
  }
  return read;
}

}  // namespace

// Lines end at CR or LF alike; runs of them and blank lines count for nothing.
Profile Parse(const std::string& text) {
  Profile profile;
  const char* p = text.data();
  const char* end = p + text.size();
  if (text.compare(0, 3, kUtf8Mark) == 0) p += 3;
  while (p < end) {
    const char* b = p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
    const char* e = p;
    while (p < end && (*p == '\n' || *p == '\r')) ++p;
    LineRead read = ReadLine(b, e);
    if (read.isHeader) {
      profile.sections.push_back(Section{std::move(read.header), {}});
    } else if (read.isEntry) {
      profile.sections.back().entries.push_back(std::move(read.entry));
    }
  }
  return profile;
}

namespace {

// Only the first section of a name counts: a later duplicate is never
// searched, and neither is a later duplicate entry.
const Section* FindSection(const Profile& profile, const std::string& name) {
  for (const Section& section : profile.sections) {
    if (EqualNoCase(section.name.c_str(), name.c_str())) return &section;
  }
  return nullptr;
}

const Entry* FindEntry(const Section& section, const std::string& name) {
  for (const Entry& entry : section.entries) {
    if (EqualNoCase(entry.name.c_str(), name.c_str())) return &entry;
  }
  return nullptr;
}

// The entry the system answers section/key from; null when there is none.
const Entry* EntryOf(const Profile& profile, const char* section, const char* key) {
  const Section* s = FindSection(profile, Trim(section));
  return s ? FindEntry(*s, Trim(key)) : nullptr;
}

// The value of section/key as the system copies it into a buffer of
// `buffer` characters, or false when the key is missing or has no '='.
bool Lookup(const Profile& profile, const char* section, const char* key, size_t buffer,
            std::string* value) {
  const Entry* e = EntryOf(profile, section, key);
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

// Writes ---------------------------------------------------------------------

// One line of the file as it stands, for editing in place.
struct Line {
  std::string text;
  std::string end;  // "\r\n", "\n", "\r", or "" on a last line without one
  LineRead read;    // what the reader makes of this line alone
};

struct EditedFile {
  std::string mark;  // the UTF-8 mark the file starts with, if any
  std::vector<Line> lines;
};

// Splits at every line end (CR LF, LF or a lone CR), so blank lines are lines too.
EditedFile Split(const std::string& text) {
  EditedFile file;
  size_t p = text.compare(0, 3, kUtf8Mark) == 0 ? 3 : 0;
  file.mark = text.substr(0, p);
  while (p < text.size()) {
    size_t e = text.find_first_of("\r\n", p);
    if (e == std::string::npos) e = text.size();
    size_t next = e;
    if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    LineRead read = ReadLine(text.data() + p, text.data() + e);
    file.lines.push_back(Line{text.substr(p, e - p), text.substr(e, next - e), std::move(read)});
    p = next;
  }
  return file;
}

std::string Join(const EditedFile& file) {
  std::string text = file.mark;
  for (const Line& line : file.lines) text.append(line.text).append(line.end);
  return text;
}

const std::string* HeaderName(const Line& line) {
  return line.read.isHeader ? &line.read.header : nullptr;
}

const Entry* EntryOn(const Line& line) { return line.read.isEntry ? &line.read.entry : nullptr; }

bool IsBlankLine(const Line& line) { return !HeaderName(line) && !EntryOn(line); }

// The lines [*first, *last) below the header of the first section of that
// name, found as the reader finds it; what stands before any header is the
// section without a name.
bool FindSectionLines(const EditedFile& file, const std::string& name, size_t* first,
                      size_t* last) {
  std::string current;
  size_t begin = 0;
  for (size_t i = 0; i <= file.lines.size(); ++i) {
    const std::string* header = i < file.lines.size() ? HeaderName(file.lines[i]) : nullptr;
    if (i < file.lines.size() && !header) continue;
    if (EqualNoCase(current.c_str(), name.c_str())) {
      *first = begin;
      *last = i;
      return true;
    }
    if (header) {
      current = *header;
      begin = i + 1;
    }
  }
  return false;
}

// The first line of [first, last) that holds the key (a line without '='
// counts as the key of its own text), or last.
size_t FindKeyLine(const EditedFile& file, size_t first, size_t last, const std::string& key) {
  for (size_t i = first; i < last; ++i) {
    const Entry* entry = EntryOn(file.lines[i]);
    if (entry && EqualNoCase(entry->name.c_str(), key.c_str())) return i;
  }
  return last;
}

// A last line without a line end gets one when something is put after it.
void EndLine(Line* line) {
  if (line->end.empty()) line->end = "\r\n";
}

// The key's line becomes "name=value", the name as the file spells it; the
// line keeps its own line end.
void ReplaceValue(Line* line, const std::string& value) {
  line->text = EntryOn(*line)->name + "=" + value;
}

// A new key goes after the section's last line that is not blank (a comment
// counts), or right after its header: blank lines at the section's end stay
// between the new key and the next header.
void InsertKey(EditedFile* file, size_t first, size_t last, const std::string& text) {
  size_t at = last;
  while (at > first && IsBlankLine(file->lines[at - 1])) --at;
  if (at > 0) EndLine(&file->lines[at - 1]);
  file->lines.insert(file->lines.begin() + static_cast<std::ptrdiff_t>(at),
                     Line{text, "\r\n", LineRead{}});
}

// A missing section goes at the very end, after any blank lines there and
// with no blank line of its own before it.
void AppendSection(EditedFile* file, const std::string& name, const std::string& text) {
  if (!file->lines.empty()) EndLine(&file->lines.back());
  file->lines.push_back(Line{"[" + name + "]", "\r\n", LineRead{}});
  file->lines.push_back(Line{text, "\r\n", LineRead{}});
}

}  // namespace

bool HasKey(const Profile& profile, const char* section, const char* key) {
  std::string value;
  return Lookup(profile, section, key, kStringBuffer, &value);
}

int32_t ReadInt(const Profile& profile, const char* section, const char* key, int32_t fallback) {
  std::string value;
  // An empty value (or one of just "" or '') gives the fallback, not 0.
  if (!Lookup(profile, section, key, kIntBuffer, &value) || value.empty()) return fallback;
  return static_cast<int32_t>(ParseNumber(value));
}

std::string ReadString(const Profile& profile, const char* section, const char* key,
                       const char* fallback) {
  std::string value;
  if (!Lookup(profile, section, key, kStringBuffer, &value)) {
    // The fallback loses trailing spaces (all but its first character) and
    // then its quotes, like a value from the file.
    std::string text = fallback;
    size_t n = text.size();
    while (n > 1 && text[n - 1] == ' ') --n;
    text.resize(n);
    value = CopyEntry(text, kStringBuffer);
  }
  // The caller's buffer holds a C string: a NUL in the file ends the value.
  value.resize(std::strlen(value.c_str()));
  return WholeCharactersWithin(value, kStringBuffer - 1);
}

bool StoredInQuotes(const Profile& profile, const char* section, const char* key) {
  const Entry* e = EntryOf(profile, section, key);
  return e && e->hasValue && e->value.size() >= 2 && e->value.front() == '"' && e->value.back() == '"';
}

bool EditKey(const std::string& text, const char* section, const char* key, const char* value,
             std::string* edited) {
  EditedFile edit = Split(text);
  const std::string v = SkipBlanks(value);
  const std::string keyLine = std::string(SkipBlanks(key)) + "=" + v;
  size_t first = 0;
  size_t last = 0;
  // A name is matched trimmed but created with only its leading blanks gone.
  if (!FindSectionLines(edit, Trim(section), &first, &last)) {
    AppendSection(&edit, SkipBlanks(section), keyLine);
  } else {
    const size_t at = FindKeyLine(edit, first, last, Trim(key));
    if (at == last) {
      InsertKey(&edit, first, last, keyLine);
    } else {
      const Entry& entry = *EntryOn(edit.lines[at]);
      if (entry.hasValue && entry.value == v) return false;
      ReplaceValue(&edit.lines[at], v);
    }
  }
  *edited = Join(edit);
  return true;
}

}  // namespace ini
}  // namespace platform
