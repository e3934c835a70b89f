// The one-line status of dialog mode on a terminal: laid out to a width in
// display columns, and redrawn on a clock rather than at every match.
#ifndef DROVIKSCAN_PROGRESS_STATUS_LINE_H_
#define DROVIKSCAN_PROGRESS_STATUS_LINE_H_

#include <cstddef>
#include <cstdint>

namespace drovik {

// What one redraw shows.
struct StatusView {
  int32_t count;   // matches so far
  int32_t max;     // ProgressMax: where the bar is full
  const char* path;
  unsigned phase;  // moves the marker that stands in for the bar past max
};

// Longest line FormatStatusLine writes, in bytes, for a path of at most
// maxPathBytes: a byte of the path never becomes more than one byte.
constexpr size_t StatusLineBytes(size_t maxPathBytes) { return 64 + maxPathBytes; }

// Writes "[bar] count path" into out (NUL-terminated, no control bytes),
// at most `columns` display columns wide; returns its length in bytes.
// A path too long for the rest keeps its start up to the first folder, then
// "...", then as much of its end as fits; the file name goes first.
size_t FormatStatusLine(const StatusView& view, int columns, char* out, size_t outSize);

// Columns a terminal gives the text, as FormatStatusLine counts them: East
// Asian wide and fullwidth characters 2, bytes that are not UTF-8 or are
// control characters 1 (they are shown as '?').
int DisplayColumns(const char* text);

// At most one redraw per period, and the last state always drawn.
class RedrawClock {
 public:
  explicit RedrawClock(int64_t periodMs) : periodMs_(periodMs) {}
  // A new state at nowMs: true when it is to be drawn now.
  bool Change(int64_t nowMs);
  // A chance to draw a kept state (between matches): true when it is time.
  bool Due(int64_t nowMs);
  // The line is about to be closed: true when the last state is not drawn.
  bool Final();
  bool pending() const { return pending_; }

 private:
  bool Take(int64_t nowMs);
  int64_t periodMs_;
  int64_t lastMs_ = 0;
  bool drawn_ = false;    // anything drawn yet
  bool pending_ = false;  // a state not drawn yet
};

}  // namespace drovik

#endif  // DROVIKSCAN_PROGRESS_STATUS_LINE_H_
