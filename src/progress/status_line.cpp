#include "progress/status_line.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace drovik {

namespace {

constexpr int kFullBarCells = 20;
constexpr char kEllipsis[] = "...";  // ASCII: one column wherever it is drawn
constexpr int kEllipsisColumns = 3;
// Paths are at most 519 bytes; anything past this many bytes is not shown.
constexpr size_t kMaxGlyphs = 1024;

struct Range {
  uint32_t first;
  uint32_t last;
};

// East Asian wide and fullwidth characters, plus the emoji blocks and the
// ambiguous symbols that Japanese text uses a lot (arrows, circled numbers,
// box drawing and shapes, ※): a terminal may draw those two columns wide, and
// a character counted too wide costs a column where one counted too narrow
// wraps the line.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x203B, 0x203B},   {0x2190, 0x21FF},   {0x231A, 0x231B},
    {0x2329, 0x232A},   {0x23E9, 0x23F3},   {0x2460, 0x24FF},   {0x2500, 0x25FF},
    {0x2600, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F265}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

bool IsWide(uint32_t c) {
  if (c < kWide[0].first) return false;
  for (const Range& r : kWide) {
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

// One character as drawn: its bytes in the text, or '?' in their place.
struct Glyph {
  uint16_t at;
  uint8_t bytes;
  uint8_t columns;
  bool replaced;
};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at s (0 when there is none)
// and its code point.
size_t DecodeOne(const unsigned char* s, size_t left, uint32_t* code) {
  const unsigned char b = s[0];
  if (b < 0x80) {
    *code = b;
    return 1;
  }
  size_t n;
  uint32_t c;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    c = b & 0x0F;
    if (b == 0xE0) low = 0xA0;   // overlong
    if (b == 0xED) high = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    c = b & 0x07;
    if (b == 0xF0) low = 0x90;   // overlong
    if (b == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (left < n || s[1] < low || s[1] > high) return 0;
  for (size_t i = 1; i < n; ++i) {
    if (!IsContinuation(s[i])) return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  *code = c;
  return n;
}

// Splits text into glyphs; returns how many (at most kMaxGlyphs).
size_t Decode(const char* text, Glyph* glyphs) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const size_t length = strnlen(text, kMaxGlyphs);
  size_t count = 0;
  for (size_t at = 0; at < length;) {
    uint32_t code = 0;
    const size_t n = DecodeOne(s + at, length - at, &code);
    Glyph& g = glyphs[count++];
    g.at = static_cast<uint16_t>(at);
    // A control character would move the cursor, and a byte that is not
    // UTF-8 has no width one can know: both are drawn as '?'.
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    g.replaced = n == 0 || control;
    g.bytes = static_cast<uint8_t>(n == 0 ? 1 : n);
    g.columns = !g.replaced && IsWide(code) ? 2 : 1;
    at += g.bytes;
  }
  return count;
}

int ColumnsOf(const Glyph* glyphs, size_t first, size_t last) {
  int columns = 0;
  for (size_t i = first; i < last; ++i) columns += glyphs[i].columns;
  return columns;
}

// Appends to a bounded buffer; what does not fit is dropped.
class LineWriter {
 public:
  LineWriter(char* out, size_t size) : out_(out), size_(size) {}
  void Put(const char* bytes, size_t n) {
    if (length_ + n + 1 > size_) return;
    std::memcpy(out_ + length_, bytes, n);
    length_ += n;
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }
  void Put(char c) { Put(&c, 1); }
  void Glyphs(const char* text, const Glyph* glyphs, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      if (glyphs[i].replaced) {
        Put('?');
      } else {
        Put(text + glyphs[i].at, glyphs[i].bytes);
      }
    }
  }
  size_t Finish() {
    if (size_ > 0) out_[length_] = '\0';
    return length_;
  }

 private:
  char* out_;
  size_t size_;
  size_t length_ = 0;
};

int BarCells(int columns) {
  if (columns >= 60) return kFullBarCells;
  const int cells = columns / 4 - 2;
  return cells >= 3 ? cells : 0;
}

void PutBar(LineWriter& line, const StatusView& view, int cells) {
  char bar[kFullBarCells + 1];
  std::memset(bar, '.', sizeof bar);
  bar[cells] = '\0';
  if (view.max > 0 && view.count <= view.max) {
    const int filled = static_cast<int>(int64_t{view.count} * cells / view.max);
    std::memset(bar, '#', static_cast<size_t>(filled));
  } else {
    // Past the calibrated end a full bar would claim the run is done: a
    // marker moves back and forth instead while the count goes on.
    const unsigned span = static_cast<unsigned>(cells - 3);
    unsigned at = span == 0 ? 0 : view.phase % (2 * span);
    if (at > span) at = 2 * span - at;
    std::memcpy(bar + at, "<=>", 3);
  }
  line.Put('[');
  line.Put(bar);
  line.Put("] ");
}

// The path within `columns`: whole, or its start up to the first folder,
// "...", and as much of the end as fits; the file name comes before the start.
void PutPath(LineWriter& line, const char* path, int columns) {
  Glyph glyphs[kMaxGlyphs];
  const size_t n = Decode(path, glyphs);
  if (ColumnsOf(glyphs, 0, n) <= columns) {
    line.Glyphs(path, glyphs, 0, n);
    return;
  }
  const char sep = platform::kSeparator;
  size_t headEnd = 0;
  while (headEnd < n && path[glyphs[headEnd].at] == sep) ++headEnd;
  while (headEnd < n && path[glyphs[headEnd].at] != sep) ++headEnd;
  if (headEnd < n) ++headEnd;
  size_t nameStart = n;
  while (nameStart > 0 && path[glyphs[nameStart - 1].at] != sep) --nameStart;
  const int headColumns = ColumnsOf(glyphs, 0, headEnd);
  const bool keepHead =
      headColumns + kEllipsisColumns + ColumnsOf(glyphs, nameStart, n) <= columns;
  const bool ellipsis = keepHead || columns > kEllipsisColumns;
  int left = columns - (keepHead ? headColumns : 0) - (ellipsis ? kEllipsisColumns : 0);
  size_t tailStart = n;
  while (tailStart > 0 && glyphs[tailStart - 1].columns <= left) {
    left -= glyphs[--tailStart].columns;
  }
  if (keepHead) line.Glyphs(path, glyphs, 0, headEnd);
  if (ellipsis) line.Put(kEllipsis);
  line.Glyphs(path, glyphs, tailStart, n);
}

}  // namespace

size_t FormatStatusLine(const StatusView& view, int columns, char* out, size_t outSize) {
  LineWriter line(out, outSize);
  char count[16];
  const int countColumns = std::snprintf(count, sizeof count, "%d", static_cast<int>(view.count));
  int cells = BarCells(columns);
  if (cells + 3 + countColumns > columns) cells = 0;
  if (countColumns > columns) return line.Finish();
  if (cells > 0) PutBar(line, view, cells);
  line.Put(count);
  const int left = columns - (cells > 0 ? cells + 3 : 0) - countColumns - 1;
  if (left > 0) {
    line.Put(' ');
    PutPath(line, view.path, left);
  }
  return line.Finish();
}

int DisplayColumns(const char* text) {
  Glyph glyphs[kMaxGlyphs];
  return ColumnsOf(glyphs, 0, Decode(text, glyphs));
}

bool RedrawClock::Take(int64_t nowMs) {
  if (drawn_ && nowMs - lastMs_ < periodMs_) return false;
  drawn_ = true;
  lastMs_ = nowMs;
  pending_ = false;
  return true;
}

bool RedrawClock::Change(int64_t nowMs) {
  pending_ = true;
  return Take(nowMs);
}

bool RedrawClock::Due(int64_t nowMs) { return pending_ && Take(nowMs); }

bool RedrawClock::Final() {
  const bool undrawn = pending_;
  pending_ = false;
  return undrawn;
}

}  // namespace drovik
