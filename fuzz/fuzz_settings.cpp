// The text part of our settings (INI) layer on arbitrary file bytes, in
// memory: reads of both key types, the program's own settings read, written
// back and read again, and one edit of an arbitrary key, which must keep every
// other byte. (The files, the temporary file and the rename are the unit
// tests' part.)
//
// The input, read with FuzzedDataProvider: a section, a key and a value
// (each ended by a backslash and one other byte; "\\" stands for a
// backslash; cut at a NUL, as they are C strings, and at a CR or LF, which no
// caller passes), then the file's bytes as they are, to the end.
//
// What a write keeps: the file is lines, each its text and its line end (CR
// LF, LF, a lone CR, or none on a last line). A write either leaves the file
// as it is, or replaces the text of one line (its line end and every byte
// before and after it stay), or inserts whole CR LF lines at the start of a
// line or at the end of the file; only there, when the last line has no line
// end, does it get a CR LF first. Nothing else changes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/ini_text.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

const char kMark[] = "\xEF\xBB\xBF";

// Blanks as the settings parser sees them.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string SkipBlanks(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return s.substr(b);
}

std::string Trim(const std::string& s) {
  std::string t = SkipBlanks(s);
  while (!t.empty() && IsBlank(t.back())) t.pop_back();
  return t;
}

std::string Argument(FuzzedDataProvider& in) {
  std::string s = in.ConsumeRandomLengthString(80);
  return s.substr(0, s.find_first_of(std::string("\0\r\n", 3)));
}

struct Line {
  size_t start;    // first byte of its text
  size_t textEnd;  // first byte of its line end
  size_t end;      // first byte after it
};

std::vector<Line> LinesOf(const std::string& text, size_t from) {
  std::vector<Line> lines;
  size_t p = from;
  while (p < text.size()) {
    size_t e = text.find_first_of("\r\n", p);
    if (e == std::string::npos) e = text.size();
    size_t next = e;
    if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back(Line{p, e, next});
    p = next;
  }
  return lines;
}

// after is before with [from, to) replaced by some text; where that text
// stands in after, or false. (No copy: this is tried for every line.)
bool ReplacedSpan(const std::string& before, const std::string& after, size_t commonPrefix,
                  size_t commonSuffix, size_t from, size_t to, size_t* at, size_t* length) {
  const size_t kept = before.size() - to;
  if (from > commonPrefix || kept > commonSuffix || after.size() < from + kept) return false;
  *at = from;
  *length = after.size() - from - kept;
  return true;
}

// Checks an edit of value to section/key that turned before into after.
void CheckWrite(const std::string& before, const std::string& after, const std::string& section,
                const std::string& key, const std::string& value) {
  if (after == before) return;
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < before.size() && suffix < after.size() &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  const size_t markLength = before.compare(0, 3, kMark) == 0 ? 3 : 0;
  const std::vector<Line> lines = LinesOf(before, markLength);
  const std::string v = SkipBlanks(value);
  const std::string keyLine = SkipBlanks(key) + "=" + v;
  const std::string tail = "=" + v;
  size_t at = 0;
  size_t length = 0;

  // One line's text replaced by "name=value", the name as the file had it.
  for (const Line& line : lines) {
    if (!ReplacedSpan(before, after, prefix, suffix, line.start, line.textEnd, &at, &length)) continue;
    if (length < tail.size()) continue;
    const size_t nameLength = length - tail.size();
    if (after.compare(at + nameLength, tail.size(), tail) != 0) continue;
    const std::string text = after.substr(at, length);
    if (text.find_first_of("\r\n") != std::string::npos) continue;
    const std::string name = text.substr(0, nameLength);
    if (Trim(name) == name && platform::EqualNoCase(name.c_str(), Trim(key).c_str())) return;
  }
  // A key line inserted before a line.
  const std::string inserted = keyLine + "\r\n";
  for (const Line& line : lines) {
    if (ReplacedSpan(before, after, prefix, suffix, line.start, line.start, &at, &length) &&
        after.compare(at, length, inserted) == 0) {
      return;
    }
  }
  // A key line, or a section header and a key line, at the end.
  if (ReplacedSpan(before, after, prefix, suffix, before.size(), before.size(), &at, &length)) {
    const std::string text = after.substr(at, length);
    const std::string end = !lines.empty() && lines.back().textEnd == lines.back().end ? "\r\n" : "";
    if (text == end + inserted) return;
    if (text == end + "[" + SkipBlanks(section) + "]\r\n" + inserted) return;
  }
  Require(false, "a write changes one line's text or inserts whole lines, nothing else");
}

bool LooksQuoted(const std::string& s) {
  return s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0];
}

void RequireSameText(const std::string& first, const std::string& second, const char* what) {
  // A quoted value loses its quotes on every read, so what it held is read
  // otherwise once written back without them: quotes again, or blanks at
  // either end, which an unquoted value loses (as with the system's own
  // functions).
  if (LooksQuoted(first) || Trim(first) != first) return;
  Require(first == second, what);
}

// The program's settings as it reads them (section GENERAL), with the
// fallbacks it gives; the dialog's four only in dialog mode.
struct ProgramKey {
  const char* name;
  bool number;
  bool dialogOnly;
  int32_t fallback;
  const char* text;
};

const ProgramKey kProgramKeys[] = {
    {"PathFilePath", false, false, 0, platform::kDefaultIndexPath},
    {"PriorityStockCount", true, false, 0, nullptr},  // fallback from the main program's file
    {"HashSize", true, false, 9973, nullptr},
    {"ProgressShow", true, false, 2, nullptr},
    {"ProgressUpdatePer", true, false, 8, nullptr},
    {"ProgressDialogPosX", true, true, 400, nullptr},
    {"ProgressDialogPosY", true, true, 200, nullptr},
    {"ProgressDialogWidth", true, true, 346, nullptr},
    {"ProgressDialogHeight", true, true, 92, nullptr},
    {"ProgressMax", true, false, 1000, nullptr},
    {"DelimiterString", false, false, 0, platform::kDefaultIndexPath},
    {"drovikCommandLine", false, false, 0, platform::kDefaultMainCommand},
};

constexpr size_t kKeyCount = sizeof kProgramKeys / sizeof kProgramKeys[0];
constexpr size_t kStockKey = 1;  // PriorityStockCount

struct Values {
  bool stored[kKeyCount] = {};
  bool read[kKeyCount] = {};
  int32_t numbers[kKeyCount] = {};
  std::string texts[kKeyCount];
};

// What a run reads from its settings, parsed once, given the priority stock
// that the main program's file holds (its fallback for PriorityStockCount).
Values Load(const platform::ini::Profile& file, int32_t stock) {
  const bool dialog = platform::ini::ReadInt(file, "GENERAL", "ProgressShow", 2) == 2;
  Values v;
  for (size_t i = 0; i < kKeyCount; ++i) {
    const ProgramKey& k = kProgramKeys[i];
    if (k.dialogOnly && !dialog) continue;
    v.read[i] = true;
    v.stored[i] = platform::ini::HasKey(file, "GENERAL", k.name);
    if (k.number) {
      const int32_t fallback = i == kStockKey ? stock : k.fallback;
      v.numbers[i] = platform::ini::ReadInt(file, "GENERAL", k.name, fallback);
    } else {
      v.texts[i] = platform::ini::ReadString(file, "GENERAL", k.name, k.text);
    }
  }
  return v;
}

// What a run that changed nothing writes back: the keys the text lacks.
std::string Save(const std::string& text, const Values& v) {
  std::string out = text;
  for (size_t i = 0; i < kKeyCount; ++i) {
    if (!v.read[i] || v.stored[i]) continue;
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(v.numbers[i]));
    const std::string value = kProgramKeys[i].number ? number : v.texts[i];
    std::string edited;
    if (platform::ini::EditKey(out, "GENERAL", kProgramKeys[i].name, value.c_str(), &edited)) {
      out = edited;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = Argument(in);
  const std::string key = Argument(in);
  const std::string value = Argument(in);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  // Reads of both kinds: nothing to compare with but the limits.
  const platform::ini::Profile profile = platform::ini::Parse(bytes);
  (void)platform::ini::ReadInt(profile, section.c_str(), key.c_str(), 77);
  const std::string read = platform::ini::ReadString(profile, section.c_str(), key.c_str(), "def");
  Require(read.size() <= 519, "a string read fits the program's 520-byte buffers");

  // The program's settings, read, written back and read again, are the same.
  // The input stands for the main program's file too. Each text is parsed
  // once: allocation under the sanitizers is most of this target's time.
  const int32_t stock = platform::ini::ReadInt(profile, "MAIN", "PriorityStockCounts", 1000);
  const Values a = Load(profile, stock);
  const Values b = Load(platform::ini::Parse(Save(bytes, a)), stock);
  for (size_t i = 0; i < kKeyCount; ++i) {
    Require(a.read[i] == b.read[i], "the same keys are read again");
    if (!a.read[i]) continue;
    if (kProgramKeys[i].number) {
      Require(a.numbers[i] == b.numbers[i], "numbers written back read the same");
    } else {
      RequireSameText(a.texts[i], b.texts[i], "a text written back reads the same");
    }
  }

  // One edit of the input's own key on the text as it came.
  std::string after = bytes;
  std::string edited;
  if (platform::ini::EditKey(bytes, section.c_str(), key.c_str(), value.c_str(), &edited)) {
    after = edited;
  }
  CheckWrite(bytes, after, section, key, value);

  // Read back where the written text reads as itself: a value with no
  // blanks around it, no quotes around it and short enough to fit, a key
  // that is no header, holds no '=' and does not start with a UTF-8 mark
  // (which, at the very start of a file, is taken for the file's own).
  const std::string v = SkipBlanks(value);
  const std::string k = Trim(key);
  if (Trim(v) == v && !LooksQuoted(v) && v.size() <= 500 && k.find('=') == std::string::npos &&
      (k.empty() || k[0] != '[') && k.compare(0, 3, kMark) != 0) {
    Require(platform::ini::ReadString(platform::ini::Parse(after), section.c_str(), key.c_str(),
                                      "def") == v,
            "a written value reads back");
  }
  return 0;
}
