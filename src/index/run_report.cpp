#include "index/run_report.h"

#include <cstdio>
#include <string>

#include "core/run_state.h"
#include "index/index.h"
#include "platform/platform.h"

namespace drovik {

namespace {

constexpr char kReportPrefix[] = "drovikScan-report";

// One fixed text in the report's language, in the narrow code page.
struct Words {
  bool japanese;
  std::string operator()(const char* ja, const char* en) const {
    return japanese ? platform::Utf8ToNarrow(ja) : std::string(en);
  }
};

std::string Number(uint64_t n) { return std::to_string(n); }

std::string Seconds(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%01lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000 / 100));
  return text;
}

// The report's text, made line by line: kept whole for ComposeReport, and
// passed on through a buffer to the file for WriteReport, so that a long
// report is never held in memory.
class Report {
 public:
  Report(bool japanese, platform::OutputFile* file) : w(Words{japanese}), file_(file) {
    if (file_) text_.reserve(kReportBuffer);
  }
  void Line(const std::string& text = std::string()) {
    text_ += text;
    text_ += "\r\n";
    if (file_ && text_.size() >= kReportBuffer) Flush();
  }
  void Heading(const std::string& text) {
    Line();
    Line(text);
    Line(std::string(text.size(), '-'));
  }
  // "label: count" and the first paths, when there are any.
  void Sample(const std::string& label, const PathSample& sample) {
    if (sample.Count == 0) return;
    Line("  " + label + ": " + Number(sample.Count));
    for (const std::string& path : sample.First()) Line("    " + path);
    if (sample.Count > sample.First().size()) Line("    ...");
  }
  // False when a write to the file failed.
  bool Finish() {
    Flush();
    return ok_;
  }
  const std::string& text() const { return text_; }
  Words w;

 private:
  static constexpr size_t kReportBuffer = 64 * 1024;
  void Flush() {
    if (ok_ && !text_.empty()) ok_ = file_->Write(text_.data(), text_.size());
    text_.clear();
  }
  platform::OutputFile* file_;
  std::string text_;
  bool ok_ = true;
};

// A record with nothing counted, for lines that have none.
const RuleAccount& NoRecord() {
  static const RuleAccount none;
  return none;
}

bool FoundNothing(RuleLineFate fate, RuleKind kind, const RuleAccount& a, bool literalExists) {
  if (fate != RuleLineFate::Rule) return true;
  switch (kind) {
    case RuleKind::Folder:
    case RuleKind::Tree: return a.Matches == 0;
    case RuleKind::Skip: return a.Skips == 0;
    case RuleKind::Literal: return !literalExists;
    case RuleKind::Exclude: return a.KeptOut == 0;
    case RuleKind::NotARule: return true;
  }
  return true;
}

std::string KindText(const Words& w, const RuleLine& line, RuleKind kind) {
  if (line.Fate == RuleLineFate::NotInCodePage) {
    return w("飛ばしました (ANSI コードページで表せない文字があります)",
             "passed over (it holds a character the ANSI code page cannot hold)");
  }
  if (line.Fate == RuleLineFate::TooLong) {
    return w("飛ばしました (展開すると 519 バイトを超えます)", "passed over (longer than 519 bytes once expanded)");
  }
  if (line.Fate == RuleLineFate::LineBreak) {
    return w("飛ばしました (展開すると改行 (CR か LF) を含みます)", "passed over (it holds CR or LF once expanded)");
  }
  switch (kind) {
    case RuleKind::Folder: return w("1 つのフォルダー (*)", "one folder (*)");
    case RuleKind::Tree: return w("フォルダーとその下のすべてのフォルダー", "a folder and every folder below it");
    case RuleKind::Skip: return w("飛ばすフォルダー (-)", "a folder to skip (-)");
    case RuleKind::Literal: return w("そのまま入れるパス (+)", "a path written as it is (+)");
    case RuleKind::Exclude: return w("除外 (!)", "an exclusion (!)");
    case RuleKind::NotARule: return w("規則ではありません (無視されます)", "not a rule (ignored)");
  }
  return std::string();
}

// A '+' line gets a block only when its path does not exist.
void RuleSection(Report& r, const RuleLine& line, RuleKind kind, const RuleAccount& a) {
  const Words& w = r.w;
  const std::string where = line.Number == 0 ? w("コマンドライン", "command line")
                                             : w("行 ", "line ") + Number(line.Number);
  r.Line(where + ": " + OnOneLine(line.Written));
  if (line.Expanded != line.Written) r.Line("  " + w("展開後", "expanded") + ": " + OnOneLine(line.Expanded));
  r.Line("  " + w("種類", "kind") + ": " + KindText(w, line, kind));
  if (line.Fate == RuleLineFate::Rule) {
    switch (kind) {
      case RuleKind::Folder:
      case RuleKind::Tree:
        r.Line("  " + w("見つけたパス", "matches") + ": " + Number(a.Matches));
        r.Line("  " + w("一覧を読んだフォルダー", "folders listed") + ": " + Number(a.FoldersListed));
        r.Sample(w("一覧を読めなかったフォルダー (見つかりません)", "folders not listed (not found)"), a.NotFound);
        r.Sample(w("一覧を読めなかったフォルダー (アクセスが拒否されました)", "folders not listed (access denied)"),
                 a.AccessDenied);
        r.Sample(w("一覧を読めなかったフォルダー (その他)", "folders not listed (other)"), a.OtherFailure);
        r.Sample(w("飛ばした項目 (名前を ANSI コードページで表せず、短い名前もありません)",
                   "entries passed over (name outside the ANSI code page, no short name)"),
                 a.OutsideCodePage);
        r.Sample(w("飛ばした項目 (名前に改行があります)", "entries passed over (name holds CR or LF)"), a.LineBreak);
        r.Sample(w("飛ばした項目 (パスが 519 バイトを超えます)", "entries passed over (path over 519 bytes)"),
                 a.TooLong);
        if (kind == RuleKind::Folder) {
          r.Line("  " + w("探索がこのフォルダーを飛ばした回数", "times a walk skipped this folder") + ": " +
                 Number(a.Skips));
        }
        break;
      case RuleKind::Skip:
        r.Line("  " + w("探索がこのフォルダーを飛ばした回数", "times a walk skipped this folder") + ": " +
               Number(a.Skips));
        break;
      case RuleKind::Literal:
        r.Line("  " + w("このパスは今ありません (索引には書きます)",
                        "the path does not exist now (it is written all the same)"));
        break;
      case RuleKind::Exclude:
        r.Line("  " + w("索引から除いたパス", "paths kept out of the index") + ": " + Number(a.KeptOut));
        break;
      case RuleKind::NotARule: break;
    }
  }
  if (FoundNothing(line.Fate, kind, a, false)) {
    r.Line("  *** " + w("この行は何も見つけませんでした", "this line found nothing") + " ***");
  }
}

// The '+' lines of the rules, and how many of them name a path that exists.
struct LiteralCounts {
  uint64_t lines = 0;
  uint64_t exist = 0;
};

bool IsLiteral(const RunState& state, size_t i) {
  return state.RuleFile.Fate(i) == RuleLineFate::Rule && state.Account.Rules.Kind(i) == RuleKind::Literal;
}

LiteralCounts CountLiterals(const RunState& state) {
  LiteralCounts counts;
  for (size_t i = 0; i < state.RuleFile.size() && i < state.Account.Rules.size(); ++i) {
    if (!IsLiteral(state, i)) continue;
    ++counts.lines;
    if (state.Account.Rules.LiteralExists(i)) ++counts.exist;
  }
  return counts;
}

// A block for every line that needs a look. A '+' line whose path exists
// needs none: those are counted. Of the others the first few are listed,
// enough to see what went wrong; a generated file of a million paths must
// not make a report nobody can open.
void RuleSections(Report& r, const RunState& state, const LiteralCounts& literals) {
  const Words& w = r.w;
  const RuleAccounts& rules = state.Account.Rules;
  const uint64_t missing = literals.lines - literals.exist;
  uint64_t listed = 0;
  bool blank = false;  // a block came before: a blank line parts them
  bool any = false;
  for (size_t i = 0; i < state.RuleFile.size() && i < rules.size(); ++i) {
    const RuleLineFate fate = state.RuleFile.Fate(i);
    if (fate == RuleLineFate::Comment || fate == RuleLineFate::Empty) continue;
    any = true;
    const bool literal = IsLiteral(state, i);
    const bool exists = literal && rules.LiteralExists(i);
    if (literal && (exists || listed == kMissingLiteralsListed)) continue;
    if (blank) r.Line();
    const RuleAccount* a = rules.Find(i);
    RuleSection(r, state.RuleFile[i], rules.Kind(i), a ? *a : NoRecord());
    blank = true;
    if (literal && ++listed == kMissingLiteralsListed && missing > listed) {
      r.Line();
      r.Line(w("ほかに今ないそのまま入れるパス (+) が ", "and ") + Number(missing - listed) +
             w(" 行あります", " more paths written as they are (+) that do not exist now"));
    }
  }
  if (literals.lines > 0) {
    if (blank) r.Line();
    r.Line(w("そのまま入れるパス (+)", "paths written as they are (+)") + ": " + Number(literals.lines) +
           w("、今あるもの: ", ", existing now: ") + Number(literals.exist) + w(" (一覧にしません)", " (not listed)"));
  }
  if (!any) r.Line(w("規則がありません", "there are no rules"));
}

void Totals(Report& r, const RunState& state, const LiteralCounts& literals) {
  const Words& w = r.w;
  const RunAccount& a = state.Account;
  r.Heading(w("合計", "Totals"));
  r.Line(w("規則が見つけたパス", "paths found by the rules") + ": " + Number(a.Found));
  if (literals.lines > 0) {
    r.Line(w("今あるそのまま入れるパス (+)", "paths written as they are (+) that exist now") + ": " +
           Number(literals.exist) + w(" (全部で ", " of ") + Number(literals.lines) + w(")", ""));
  }
  if (!a.IndexWritten) {
    r.Line(w("索引は書き込んでいません", "the index was not written") + ": " + IndexFailureText(state, w.japanese));
    r.Line(w("索引", "index") + ": " + a.IndexFile);
    return;
  }
  r.Line(w("取り除いた重複", "duplicates dropped") + ": " + Number(a.Duplicates));
  r.Line(w("除外したパス", "paths excluded") + ": " + Number(a.Excluded));
  std::string kept = w("前回の索引から残した行", "lines kept from the previous index") + ": " + Number(a.PreviousKept);
  if (a.PreviousKeptCounted && a.PreviousKept > 0) {
    const uint64_t lost = a.PreviousKept - a.PreviousKeptFound;
    kept += w(" (うち今回の規則で見つからなかった行: ", " (this run's rules did not find ") + Number(lost) +
            w(")", " of them)");
    r.Line(kept);
    if (lost > 0) {
      r.Line("  " + w("これらの行を消すには、drovikScan.ini の PriorityStockCount を 0 にして一度実行してください。",
                      "To drop them, run once with PriorityStockCount=0 in drovikScan.ini."));
    }
  } else {
    r.Line(kept);
  }
  r.Line(w("書き込んだ行", "lines written") + ": " + Number(a.Written));
  r.Line(w("索引", "index") + ": " + a.IndexFile);
}

void Launcher(Report& r, const RunAccount& a) {
  const Words& w = r.w;
  r.Heading(w("drovik (ランチャー)", "drovik (the launcher)"));
  r.Line(w("実行開始時に起動していたか", "running at the start") + ": " +
         (a.MainProgramWasRunning ? w("はい", "yes") : w("いいえ", "no")));
  if (!a.MainProgramWasRunning) return;
  if (a.MainProgramLeftRunning) {
    r.Line(w("終了を求めたか", "asked to close") + ": " +
           w("いいえ (そのまま動いています)", "no (it was left running)"));
    return;
  }
  if (a.MainProgramClosed) {
    r.Line(w("終了までにかかった時間", "time it took to close") + ": " + Seconds(a.CloseMs) + w(" 秒", " s"));
    r.Line(w("起動し直したか", "started again") + ": " +
           (a.MainProgramRestarted ? w("はい", "yes") : w("いいえ (起動できませんでした)", "no (it could not be started)")));
  } else {
    r.Line(w("終了しませんでした", "it did not close") + " (" + Seconds(a.CloseMs) + w(" 秒待ちました)", " s waited)"));
    r.Line(w("起動し直したか", "started again") + ": " + w("いいえ", "no"));
  }
}

const char* EncodingText(RuleEncoding e) {
  switch (e) {
    case RuleEncoding::Ansi: return "ANSI";
    case RuleEncoding::Utf8: return "UTF-8";
    case RuleEncoding::Utf8WithMark: return "UTF-8 (BOM)";
    case RuleEncoding::Utf16Le: return "UTF-16 LE";
    case RuleEncoding::Utf16Be: return "UTF-16 BE";
  }
  return "";
}

}  // namespace

const char* ReportFileName(bool fullRun) {
  return fullRun ? "drovikScan-report.txt" : "drovikScan-report-addition.txt";
}

namespace {

// The reason in UTF-8, and the system's detail (narrow) that follows it.
const char* FailureWords(IndexFailure why, bool japanese) {
  switch (why) {
    case IndexFailure::None: return "";
    case IndexFailure::PreviousUnreadable:
      return japanese ? "前回の索引を読み込めないため、そのまま残しました" : "the previous index cannot be read, so it was kept";
    case IndexFailure::CannotCreate:
      return japanese ? "索引のフォルダーにファイルを作れません" : "no file can be created in the index's folder";
    case IndexFailure::WriteFailed: return japanese ? "新しい索引を書き込めませんでした" : "writing the new index failed";
    case IndexFailure::CannotReplace: return japanese ? "前の索引を置き換えられません" : "the old index cannot be replaced";
    case IndexFailure::MainProgramNotClosed:
      return japanese ? "drovik が終了しないため、索引を書き換えませんでした"
                      : "drovik did not close, so the index was not rewritten";
    case IndexFailure::MainProgramLeftRunning:
      return japanese ? "drovik を終了させず、索引も書き換えませんでした"
                      : "drovik was left running and the index was not rewritten";
  }
  return "";
}

// The things to fix, in the narrow code page; a setting as the file holds it.
std::vector<std::string> LeftRunningItemsNarrow(const RunState& state, bool japanese) {
  const RunAccount& a = state.Account;
  const Words w{japanese};
  std::vector<std::string> items;
  if (!a.UnusableIndexFolder.empty()) {
    items.push_back(w("索引のフォルダーに新しいファイルを作れません: ", "the index's folder takes no new file: ") +
                    a.UnusableIndexFolder + " (" + a.UnusableIndexFolderWhy + ")");
  }
  if (a.RestartCommandNamesNoFile) {
    const std::string& command = state.Settings.drovikCommandLine;
    items.push_back("drovikCommandLine=" +
                    (state.Settings.drovikCommandLineInQuotes ? "\"" + command + "\"" : command) +
                    w(" はどのファイルも指していません", " names no file"));
  }
  return items;
}

}  // namespace

std::string IndexFailureText(const RunState& state, bool japanese) {
  const RunAccount& a = state.Account;
  std::string text = platform::Utf8ToNarrow(FailureWords(a.IndexFailure, japanese));
  if (!a.IndexFailureDetail.empty()) text += ": " + a.IndexFailureDetail;
  if (a.IndexFailure == IndexFailure::MainProgramLeftRunning) {
    const char* between = ": ";
    for (const std::string& item : LeftRunningItemsNarrow(state, japanese)) {
      text += between + item;
      between = "; ";
    }
  }
  return text;
}

std::string IndexFailureMessage(const RunState& state, bool japanese) {
  const RunAccount& a = state.Account;
  std::string text = FailureWords(a.IndexFailure, japanese);
  if (!a.IndexFailureDetail.empty()) text += ": " + platform::NarrowToUtf8(a.IndexFailureDetail);
  return text;
}

std::vector<std::string> LeftRunningItems(const RunState& state, bool japanese) {
  std::vector<std::string> items = LeftRunningItemsNarrow(state, japanese);
  for (std::string& item : items) item = platform::NarrowToUtf8(item);
  return items;
}

namespace {

void Compose(Report& r, const RunState& state) {
  const Words& w = r.w;
  const RunAccount& a = state.Account;
  r.Line(w("drovikScan " DROVIKSCAN_VERSION " 実行報告", "drovikScan " DROVIKSCAN_VERSION " run report"));
  r.Line(w("開始", "started") + ": " + platform::LocalTimeText(a.StartTime));
  r.Line(w("所要時間", "took") + ": " + Seconds(a.EndMs - a.StartMs) + w(" 秒", " s"));
  r.Line(w("実行の種類", "run") + ": " +
         (state.FullRun ? w("通常の実行 (ScanRule.ini の規則)", "full run (the rules of ScanRule.ini)")
                        : w("追加の実行 (コマンドラインの規則)", "addition run (the rule on the command line)")));
  if (state.FullRun) r.Line(w("ScanRule.ini の文字コード", "ScanRule.ini encoding") + ": " + EncodingText(state.RuleFileEncoding));
  r.Line(w("終了コード", "exit code") + ": " + std::to_string(a.ExitCode));
  if (!a.IndexWritten) r.Line("  " + IndexFailureText(state, w.japanese));

  const LiteralCounts literals = CountLiterals(state);
  r.Heading(w("規則", "Rules"));
  RuleSections(r, state, literals);
  Totals(r, state, literals);
  Launcher(r, a);
}

// The report goes where the index goes; the program folder takes it when
// that folder is missing or refuses files. It is written as it is made,
// into a temporary file that replaces the old report only when complete.
bool ReplaceReport(const std::string& folder, const char* name, const RunState& state, bool japanese,
                   std::string* path) {
  RemoveLeftoverIndexFiles(folder.c_str());
  const std::string temporary = platform::TemporaryNameIn(folder.c_str(), kReportPrefix);
  platform::OutputFile file(temporary.c_str());
  if (!file.IsOpen()) return false;
  Report r(japanese, &file);
  Compose(r, state);
  const bool complete = r.Finish();
  const bool closed = file.Close();
  // Joined as TemporaryNameIn joins: a last byte 0x5C may end a double-byte character.
  *path = folder + platform::kSeparator + name;
  if (complete && closed && platform::ReplaceFileWith(temporary.c_str(), path->c_str())) return true;
  platform::RemoveFile(temporary.c_str());
  return false;
}

}  // namespace

uint32_t RulesThatFoundNothing(const RunState& state) {
  uint32_t n = 0;
  const RuleAccounts& rules = state.Account.Rules;
  for (size_t i = 0; i < state.RuleFile.size() && i < rules.size(); ++i) {
    const RuleLineFate fate = state.RuleFile.Fate(i);
    if (fate == RuleLineFate::Comment || fate == RuleLineFate::Empty) continue;
    const RuleAccount* a = rules.Find(i);
    if (FoundNothing(fate, rules.Kind(i), a ? *a : NoRecord(), rules.LiteralExists(i))) ++n;
  }
  return n;
}

std::string ComposeReport(const RunState& state, bool japanese) {
  Report r(japanese, nullptr);
  Compose(r, state);
  return r.text();
}

std::string WriteReport(const RunState& state, bool japanese) {
  const char* name = ReportFileName(state.FullRun);
  std::string path;
  const std::string indexFolder = platform::FolderOfFile(state.Settings.PathFilePath.c_str());
  if (ReplaceReport(indexFolder, name, state, japanese, &path)) return path;
  if (ReplaceReport(state.ProgramFolder, name, state, japanese, &path)) return path;
  platform::Trace((std::string("drovikScan: the run report ") + name +
                   " could not be written in the index's folder nor in the program's\n").c_str());
  return std::string();
}

}  // namespace drovik
