// Our settings-file (INI) layer on arbitrary file bytes: reads of both key
// types, the program's own settings read, written back and read again, and
// one write of an arbitrary key, which must keep every other byte.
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

#include "core/run_state.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "test_util.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

const testutil::TempFolder& Folder() {
  static testutil::TempFolder folder;
  return folder;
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

// after is before with [from, to) replaced by some text; that text, or false.
bool ReplacedSpan(const std::string& before, const std::string& after, size_t commonPrefix,
                  size_t commonSuffix, size_t from, size_t to, std::string* text) {
  const size_t kept = before.size() - to;
  if (from > commonPrefix || kept > commonSuffix || after.size() < from + kept) return false;
  *text = after.substr(from, after.size() - from - kept);
  return true;
}

// Checks a write of value to section/key that turned before into after.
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
  std::string text;

  // One line's text replaced by "name=value", the name as the file had it.
  for (const Line& line : lines) {
    if (!ReplacedSpan(before, after, prefix, suffix, line.start, line.textEnd, &text)) continue;
    if (text.size() < v.size() + 1 || text.find_first_of("\r\n") != std::string::npos) continue;
    const std::string name = text.substr(0, text.size() - v.size() - 1);
    if (text.compare(name.size(), std::string::npos, "=" + v) != 0) continue;
    if (Trim(name) == name && platform::EqualNoCase(name.c_str(), Trim(key).c_str())) return;
  }
  // A key line inserted before a line.
  for (const Line& line : lines) {
    if (ReplacedSpan(before, after, prefix, suffix, line.start, line.start, &text) &&
        text == keyLine + "\r\n") {
      return;
    }
  }
  // A key line, or a section header and a key line, at the end.
  if (ReplacedSpan(before, after, prefix, suffix, before.size(), before.size(), &text)) {
    const std::string end = !lines.empty() && lines.back().textEnd == lines.back().end ? "\r\n" : "";
    if (text == end + keyLine + "\r\n") return;
    if (text == end + "[" + SkipBlanks(section) + "]\r\n" + keyLine + "\r\n") return;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = Argument(in);
  const std::string key = Argument(in);
  const std::string value = Argument(in);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const std::string file = Folder() / "drovikScan.ini";
  const char* path = file.c_str();

  // Reads of both kinds: nothing to compare with but the limits.
  Folder().WriteFile("drovikScan.ini", bytes);
  (void)platform::ReadIniInt(path, section.c_str(), key.c_str(), 77);
  const std::string read = platform::ReadIniString(path, section.c_str(), key.c_str(), "def");
  Require(read.size() <= 519, "a string read fits the program's 520-byte buffers");

  // The program's settings, read, written back and read again, are the same.
  Folder().WriteFile("data/drovik.ini", bytes);
  drovik::RunState first;
  first.ProgramFolder = Folder().path();
  drovik::LoadSettings(first);
  first.ScanCompleted = true;
  first.FoundCount = first.Settings.ProgressMax;
  drovik::SaveSettings(first);
  drovik::RunState second;
  second.ProgramFolder = Folder().path();
  drovik::LoadSettings(second);
  const drovik::Settings& a = first.Settings;
  const drovik::Settings& b = second.Settings;
  Require(a.PriorityStockCount == b.PriorityStockCount && a.HashSize == b.HashSize &&
              a.ProgressShow == b.ProgressShow && a.ProgressUpdatePer == b.ProgressUpdatePer &&
              a.ProgressDialogPosX == b.ProgressDialogPosX &&
              a.ProgressDialogPosY == b.ProgressDialogPosY &&
              a.ProgressDialogWidth == b.ProgressDialogWidth &&
              a.ProgressDialogHeight == b.ProgressDialogHeight && a.ProgressMax == b.ProgressMax,
          "numbers written back read the same");
  RequireSameText(a.PathFilePath, b.PathFilePath, "PathFilePath written back reads the same");
  RequireSameText(a.DelimiterString, b.DelimiterString, "DelimiterString written back reads the same");
  RequireSameText(a.drovikCommandLine, b.drovikCommandLine,
                  "drovikCommandLine written back reads the same");

  // One write of the input's own key on the file as it came.
  Folder().WriteFile("drovikScan.ini", bytes);
  Require(platform::WriteIniString(path, section.c_str(), key.c_str(), value.c_str()),
          "a write to a writable file succeeds");
  const std::string after = Folder().ReadFile("drovikScan.ini");
  CheckWrite(bytes, after, section, key, value);

  // Read back where the written text reads as itself: a value with no
  // blanks around it, no quotes around it and short enough to fit, a key
  // that is no header, holds no '=' and does not start with a UTF-8 mark
  // (which, at the very start of a file, is taken for the file's own).
  const std::string v = SkipBlanks(value);
  const std::string k = Trim(key);
  if (Trim(v) == v && !LooksQuoted(v) && v.size() <= 500 && k.find('=') == std::string::npos &&
      (k.empty() || k[0] != '[') && k.compare(0, 3, kMark) != 0) {
    Require(platform::ReadIniString(path, section.c_str(), key.c_str(), "def") == v,
            "a written value reads back");
  }
  return 0;
}
