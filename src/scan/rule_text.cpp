#include "scan/rule_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "scan/rules.h"
#include "scan/walkers.h"

namespace drovik {

namespace {

using Bytes = const unsigned char*;

// The length of the well-formed UTF-8 character at p, with its code point;
// 0 where the bytes are none: a stray continuation byte, an overlong form,
// a surrogate, a value past U+10FFFF, a sequence cut off by end.
size_t DecodeUtf8(Bytes p, Bytes end, uint32_t* code) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t length = 0;
  uint32_t value = 0;
  unsigned char low = 0x80;  // bounds of the second byte
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0Fu;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07u;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char t = p[i];
    if (t < (i == 1 ? low : 0x80) || t > (i == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (t & 0x3Fu);
  }
  *code = value;
  return length;
}

// Valid UTF-8 holding a character beyond ASCII. Text in a double-byte ANSI
// code page almost never is; a file of ASCII alone reads the same either way.
bool IsUtf8BeyondAscii(Bytes p, Bytes end) {
  bool beyondAscii = false;
  uint32_t code = 0;
  while (p < end) {
    // ASCII, most of any rule file, is passed over without decoding, eight
    // bytes at a time where it can be.
    if (end - p >= 8) {
      uint64_t eight;
      std::memcpy(&eight, p, 8);
      if ((eight & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t n = DecodeUtf8(p, end, &code);
    if (n == 0) return false;
    beyondAscii = beyondAscii || n > 1;
    p += n;
  }
  return beyondAscii;
}

// False when some bytes are no character; each such byte stands as '?'.
bool Utf8ToUtf16(Bytes p, Bytes end, std::u16string* out) {
  bool whole = true;
  while (p < end) {
    uint32_t code = 0;
    const size_t n = DecodeUtf8(p, end, &code);
    if (n == 0) {
      *out += u'?';
      whole = false;
      ++p;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      *out += static_cast<char16_t>(0xD800 + (code >> 10));
      *out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      *out += static_cast<char16_t>(code);
    }
    p += n;
  }
  return whole;
}

// The encoding a mark at p names, and the mark's length; Ansi when there is
// none: the text itself then tells ANSI from UTF-8 (ReadBytes).
RuleEncoding EncodingByMark(Bytes p, size_t length, size_t* markLength) {
  *markLength = 0;
  if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    *markLength = 3;
    return RuleEncoding::Utf8WithMark;
  }
  if (length >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    *markLength = 2;
    return RuleEncoding::Utf16Le;
  }
  if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    *markLength = 2;
    return RuleEncoding::Utf16Be;
  }
  return RuleEncoding::Ansi;
}

// The first u in [from, end), or end: bytes are looked for by memchr.
char* FindUnit(char* from, char* end, char u) {
  void* at = std::memchr(from, u, static_cast<size_t>(end - from));
  return at ? static_cast<char*>(at) : end;
}
char16_t* FindUnit(char16_t* from, char16_t* end, char16_t u) { return std::find(from, end, u); }

// Calls take(begin, end) for every line of text: lines end in LF, and the
// CRs right before the LF belong to the line end (a script writing "\r\n"
// through a Windows text-mode stream saves CR CR LF); a last line without LF
// counts when it holds anything. look(begin, end) sees each line's units as
// they are; then its NUL units are dropped where they stand, as they always
// were, before take sees it. The text is never copied whole.
template <typename Unit, typename Look, typename Take>
void ForEachLine(Unit* text, size_t size, Look look, Take take) {
  size_t start = 0;
  while (start < size) {
    Unit* begin = text + start;
    Unit* const lf = FindUnit(begin, text + size, Unit('\n'));
    const bool ended = lf != text + size;
    look(begin, lf);
    // A line's NULs go where they stand: the line closes up over them.
    Unit* stop = FindUnit(begin, lf, Unit(0)) == lf ? lf : std::remove(begin, lf, Unit(0));
    start = static_cast<size_t>(lf - text) + 1;
    if (!ended && begin == stop) break;  // only NULs after the last LF
    while (ended && stop > begin && stop[-1] == Unit('\r')) --stop;
    take(begin, stop);
  }
}

std::string Label(const RuleLine& line) {
  return line.Number == 0 ? std::string("the command line")
                          : "rule line " + std::to_string(line.Number);
}

void PassOver(RuleLine& line, RuleLineFate fate, const std::string& why) {
  line.Fate = fate;
  const std::string trace = "drovikScan: " + Label(line) + " passed over, " + why + "\n";
  platform::Trace(trace.c_str());
}

// The first byte of a skip folder, folder rule, literal path or exclusion:
// what follows it is the path.
bool IsKindCharacter(char c) { return c == '-' || c == '*' || c == '+' || c == '!'; }

void Expand(RuleLine& line) {
  if (line.Written.find('%') == std::string::npos) return;
  std::string expanded;
  if (!platform::ExpandVariables(line.Written.c_str(), &expanded)) {
    PassOver(line, RuleLineFate::TooLong,
             "its expansion is longer than the system expands: " + OnOneLine(line.Written));
    return;
  }
  if (expanded == line.Written) return;
  line.Expanded = expanded;
  const std::string trace = "drovikScan: " + Label(line) + ": " + OnOneLine(line.Written) + " -> " +
                            OnOneLine(line.Expanded) + "\n";
  platform::Trace(trace.c_str());
  if (line.Expanded.empty()) {
    line.Fate = RuleLineFate::Empty;
    return;
  }
  // Cut to fit, the path would name another folder.
  const size_t pathBytes = line.Expanded.size() - (IsKindCharacter(line.Expanded[0]) ? 1 : 0);
  if (pathBytes > kMaxPathBytes) {
    PassOver(line, RuleLineFate::TooLong,
             std::to_string(pathBytes) + " bytes once expanded, longer than a path (" +
                 std::to_string(kMaxPathBytes) + ")");
  }
}

bool IsLongLiteral(const char* text, size_t length) { return length > kMaxPathBytes + 1 && text[0] == '+'; }

// The fate of a line whose text is written. lost is Rule when the text came
// through whole, otherwise why it did not: NotInCodePage or NotUtf8.
void Settle(RuleLine& line, RuleLineFate lost) {
  line.Expanded = line.Written;
  if (line.Written.empty()) {
    line.Fate = RuleLineFate::Empty;
  } else if (line.Written[0] == ';') {
    line.Fate = RuleLineFate::Comment;
  } else if (lost == RuleLineFate::NotUtf8) {
    PassOver(line, lost, "its bytes are not valid UTF-8: " + OnOneLine(line.Written));
  } else if (lost != RuleLineFate::Rule) {
    PassOver(line, RuleLineFate::NotInCodePage,
             "it holds a character the code page cannot: " + OnOneLine(line.Written));
  } else {
    line.Fate = RuleLineFate::Rule;
    Expand(line);
    // A '+' path goes into the index as it is: cut to fit, it would name
    // another file, and whole it is no path the system can open.
    if (line.Fate == RuleLineFate::Rule && IsLongLiteral(line.Expanded.data(), line.Expanded.size())) {
      PassOver(line, RuleLineFate::TooLong,
               std::to_string(line.Expanded.size() - 1) + " bytes, longer than a path (" +
                   std::to_string(kMaxPathBytes) + ")");
    }
    // A line break would write a line of its own into the index, and a CR
    // keeps a pattern or a skip folder from ever matching.
    const std::string& e = line.Expanded;
    if (line.Fate == RuleLineFate::Rule && (std::memchr(e.data(), '\r', e.size()) || std::memchr(e.data(), '\n', e.size()))) {
      PassOver(line, RuleLineFate::LineBreak,
               "it holds CR or LF once expanded: " + OnOneLine(line.Expanded));
    }
  }
}

// A line as written, text[0, length) in the narrow code page; lost says
// whether a character was lost on the way, and why (as for Settle). A plain
// rule line (no variable, no CR, not a comment, no '+' path too long) is
// taken as it is: borrowed when text lies in the kept rule text and is
// terminated at length, copied otherwise. Any other line is settled as a
// record, which may trace it.
void AddLine(RuleFileLines* lines, char* text, size_t length, RuleLineFate lost, bool inPlace) {
  const uint32_t number = static_cast<uint32_t>(lines->size() + 1);
  const bool plain = lost == RuleLineFate::Rule && length > 0 && text[0] != ';' && !std::memchr(text, '%', length) &&
                     !std::memchr(text, '\r', length) && !IsLongLiteral(text, length);
  if (plain && inPlace) {
    text[length] = '\0';
    lines->AddBorrowed(number, text, RuleLineFate::Rule);
    return;
  }
  RuleLine line;
  line.Number = number;
  line.Written.assign(text, length);
  if (plain) {
    line.Expanded = line.Written;
  } else {
    Settle(line, lost);
  }
  // Unchanged, as a line naming a variable that is not set stays: borrowed
  // too, so that a file of such lines is not held twice.
  if (inPlace && line.Expanded == line.Written) {
    text[length] = '\0';
    lines->AddBorrowed(number, text, line.Fate);
    return;
  }
  lines->push_back(line);
}

void ReadUtf16(Bytes p, size_t length, bool bigEndian, RuleFileLines* lines) {
  std::u16string units;
  units.reserve(length / 2);
  // An odd last byte is half a unit: nothing.
  for (size_t i = 0; i + 1 < length; i += 2) {
    const unsigned first = p[i];
    const unsigned second = p[i + 1];
    units += static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  std::string narrow;
  ForEachLine(&units[0], units.size(), [](const char16_t*, const char16_t*) {},
              [&](const char16_t* begin, const char16_t* end) {
    narrow.clear();
    const bool exact = platform::Utf16ToNarrow(begin, static_cast<size_t>(end - begin), &narrow);
    AddLine(lines, &narrow[0], narrow.size(), exact ? RuleLineFate::Rule : RuleLineFate::NotInCodePage, false);
  });
}

bool IsAscii(const char* begin, const char* end) {
  return std::all_of(begin, end, [](char c) { return (c & 0x80) == 0; });
}

// The lines are cut where they lie: each one ends in a NUL written over its
// line end, so that the lines borrow the text instead of copies of it.
// Without a mark, the text is UTF-8 when it is valid UTF-8 with a character
// beyond ASCII: looked at from the first line with a byte beyond ASCII, as
// every line before it reads the same either way. Returns the encoding.
RuleEncoding ReadBytes(char* text, size_t length, bool marked, RuleFileLines* lines) {
  const Bytes end = reinterpret_cast<Bytes>(text + length);
  bool decided = marked;
  bool utf8 = marked;
  std::string narrow;
  ForEachLine(
      text, length,
      [&](const char* begin, const char* lf) {
        if (decided || IsAscii(begin, lf)) return;
        utf8 = IsUtf8BeyondAscii(reinterpret_cast<Bytes>(begin), end);
        decided = true;
      },
      [&](char* begin, char* stop) {
        if (!utf8 || IsAscii(begin, stop)) {
          AddLine(lines, begin, static_cast<size_t>(stop - begin), RuleLineFate::Rule, true);
          return;
        }
        std::u16string units;
        const bool whole = Utf8ToUtf16(reinterpret_cast<Bytes>(begin), reinterpret_cast<Bytes>(stop), &units);
        narrow.clear();
        const bool exact = platform::Utf16ToNarrow(units.data(), units.size(), &narrow);
        // Bytes that are no UTF-8 are named first: the likelier slip.
        AddLine(lines, &narrow[0], narrow.size(),
                !whole ? RuleLineFate::NotUtf8 : exact ? RuleLineFate::Rule : RuleLineFate::NotInCodePage, false);
      });
  return marked ? RuleEncoding::Utf8WithMark : utf8 ? RuleEncoding::Utf8 : RuleEncoding::Ansi;
}

RuleKind KindOf(const char* line) {
  switch (line[0]) {
    case '*': return RuleKind::Folder;
    case '-': return RuleKind::Skip;
    case '+': return RuleKind::Literal;
    case '!': return RuleKind::Exclude;
    default: return IsRootRule(line) ? RuleKind::Tree : RuleKind::NotARule;
  }
}

}  // namespace

RuleEncoding ReadRuleFile(TextBuffer text, size_t length, RuleFileLines* lines) {
  lines->clear();
  if (!text) length = 0;
  const Bytes p = reinterpret_cast<Bytes>(text.get());
  size_t mark = 0;
  RuleEncoding encoding = EncodingByMark(p, length, &mark);
  // A mark written twice (a tool that adds one to a file that has one) is
  // no text either: kept, it would be an invisible first character that
  // makes line 1 a line of no kind.
  size_t again = 0;
  while (mark > 0 && EncodingByMark(p + mark, length - mark, &again) == encoding && again > 0) mark += again;
  switch (encoding) {
    case RuleEncoding::Utf16Le:
    case RuleEncoding::Utf16Be:
      ReadUtf16(p + mark, length - mark, encoding == RuleEncoding::Utf16Be, lines);
      break;
    case RuleEncoding::Ansi:
    case RuleEncoding::Utf8:
    case RuleEncoding::Utf8WithMark:
      encoding = ReadBytes(text.get() + mark, length - mark, encoding == RuleEncoding::Utf8WithMark, lines);
      lines->KeepText(std::move(text));
      break;
  }
  return encoding;
}

RuleEncoding ReadRuleLines(const char* bytes, size_t length, RuleFileLines* lines) {
  if (!bytes) length = 0;
  TextBuffer text(static_cast<char*>(ZeroAlloc(length + 1)));
  if (length > 0) std::memcpy(text.get(), bytes, length);
  return ReadRuleFile(std::move(text), length, lines);
}

RuleLine CommandLineRule(const std::string& arguments) {
  RuleLine line;
  line.Number = 0;
  line.Written = arguments;
  // A '"' is never part of a Windows path: one pair around the whole rule
  // only quotes it.
  const size_t size = arguments.size();
  if (size >= 2 && arguments[0] == '"' && arguments.find('"', 1) == size - 1) {
    line.Written = arguments.substr(1, size - 2);
  }
  Settle(line, RuleLineFate::Rule);
  return line;
}

const char* RuleEncodingName(RuleEncoding encoding) {
  switch (encoding) {
    case RuleEncoding::Ansi:
      return "ANSI";
    case RuleEncoding::Utf8:
      return "UTF-8";
    case RuleEncoding::Utf8WithMark:
      return "UTF-8 (BOM)";
    case RuleEncoding::Utf16Le:
      return "UTF-16 LE";
    case RuleEncoding::Utf16Be:
      return "UTF-16 BE";
  }
  return "ANSI";
}

bool HoldsARuleLine(const RuleFileLines& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines.Fate(i) == RuleLineFate::Empty || lines.Fate(i) == RuleLineFate::Comment) continue;
    const char* text = lines.Written(i);
    if (text[std::strspn(text, " \t")] != '\0') return true;
  }
  return false;
}

void TakeRuleLines(RunState& state) {
  size_t rules = 0;
  for (size_t i = 0; i < state.RuleFile.size(); ++i) rules += state.RuleFile.Fate(i) == RuleLineFate::Rule;
  state.RuleLines = StringList::Create(static_cast<uint32_t>(rules));
  state.RuleLineOrigin.clear();
  state.RuleLineOrigin.reserve(rules);
  for (size_t i = 0; i < state.RuleFile.size(); ++i) {
    if (state.RuleFile.Fate(i) != RuleLineFate::Rule) continue;
    state.RuleLines.AppendBorrowed(state.RuleFile.Expanded(i));
    state.RuleLineOrigin.push_back(static_cast<uint32_t>(i));
  }
}

void OpenRuleAccounts(RunState& state) {
  RuleAccounts& accounts = state.Account.Rules;
  accounts.Open(state.RuleFile.size());
  // Lines of rules so far, as the report counts them: its first ones keep a
  // record each from the start.
  size_t counted = 0;
  size_t next = 0;  // the first line of the file not yet counted
  for (uint32_t i = 0; i < state.RuleLines.count() && i < state.RuleLineOrigin.size(); ++i) {
    const uint32_t origin = state.RuleLineOrigin[i];
    for (; next <= origin && next < state.RuleFile.size(); ++next) counted += IsRuleFileLine(state.RuleFile.Fate(next));
    const char* line = state.RuleLines[i];
    const RuleKind kind = KindOf(line);
    accounts.SetKind(origin, kind, counted <= RuleAccounts::kDetailed);
    // The report says why such a line matched nothing.
    if (kind != RuleKind::Folder && kind != RuleKind::Tree) continue;
    if (!RuleHasPattern(kind == RuleKind::Folder ? line + 1 : line)) accounts.NoteNoPattern(origin);
  }
}

}  // namespace drovik
