// The run report: what each rule did and what the run wrote, in a file a
// person opens in a text editor, beside the index.
#ifndef DROVIKSCAN_INDEX_RUN_REPORT_H_
#define DROVIKSCAN_INDEX_RUN_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace drovik {

struct RunState;

// The name of the report of a full run, or of an addition run: a launcher
// may start addition runs often, and they must not wipe the last full one's.
const char* ReportFileName(bool fullRun);
// '+' lines whose path does not exist are listed one by one up to this many,
// then counted ("and N more"); those whose path exists are only counted.
constexpr uint64_t kMissingLiteralsListed = 100;
// The report's text: the narrow code page, CR LF lines, Japanese or English.
std::string ComposeReport(const RunState& state, bool japanese);
// Replaces the report in the index's folder, or in the program folder when
// that one refuses it, writing it as it is made. Returns the path written; "" (and a trace line) when
// no folder took it, which changes nothing else of the run.
std::string WriteReport(const RunState& state, bool japanese);
// Why the index was not written, in a few words: in the narrow code page as
// the report puts it after "index: not rewritten", in UTF-8 for a box.
std::string IndexFailureText(const RunState& state, bool japanese);
std::string IndexFailureMessage(const RunState& state, bool japanese);
// What to fix when a main program found running was left so, one item a
// thing (the index's folder, drovikCommandLine), in UTF-8 for a box.
std::vector<std::string> LeftRunningItems(const RunState& state, bool japanese);
// A full run whose index, written, lost at least kShrinkPercent % of the
// previous index's paths and at least kShrinkLines of them: a narrowed rule,
// most likely, and the user may want the old index back.
constexpr uint64_t kShrinkLines = 100;
constexpr uint64_t kShrinkPercent = 10;
bool SharpShrink(const RunState& state);
// What a box says of it, one thing a line, in UTF-8: how many lines left,
// and when the old index was kept, where and how to put it back.
std::vector<std::string> ShrinkItems(const RunState& state, bool japanese);
// How many rule lines found nothing, but for those that name only variables
// 64-bit Windows alone sets, none of them set here: they do as they should.
uint32_t RulesThatFoundNothing(const RunState& state);

}  // namespace drovik

#endif  // DROVIKSCAN_INDEX_RUN_REPORT_H_
