#include "index/run_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/run_state.h"
#include "core/settings.h"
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

// Set on 64-bit Windows only: a line naming one is for 64-bit Windows.
bool Only64Bit(const std::string& token) {
  for (const char* name : {"%ProgramW6432%", "%ProgramFiles(x86)%", "%CommonProgramW6432%",
                           "%CommonProgramFiles(x86)%"}) {
    if (platform::EqualNoCase(token.c_str(), name)) return true;
  }
  return false;
}

// A line that found nothing because the variables it names exist on 64-bit
// Windows only, and none is set here: it does what it should.
bool NothingExpected(const std::vector<std::string>& unset) {
  return !unset.empty() && std::all_of(unset.begin(), unset.end(), Only64Bit);
}

bool NothingExpected(const char* written) {
  return std::strchr(written, '%') && NothingExpected(UnsetVariables(written));
}

std::string Listed(const Words& w, const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : w("、", ", ")) + item;
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string KindText(const Words& w, const RuleLine& line, RuleKind kind, const std::vector<std::string>& unset) {
  if (line.Fate == RuleLineFate::NotInCodePage) {
    return w("飛ばしました (ANSI コードページで表せない文字があります)",
             "passed over (it holds a character the ANSI code page cannot hold)");
  }
  if (line.Fate == RuleLineFate::NotUtf8) {
    return w("飛ばしました (UTF-8 として正しくないバイトがあります。そのバイトは ? で示しています)",
             "passed over (it holds bytes that are not valid UTF-8, shown as ?)");
  }
  if (line.Fate == RuleLineFate::TooLong) {
    // Without a variable only a '+' line is passed over for its length.
    if (line.Written.find('%') == std::string::npos) {
      return w("飛ばしました (パスが 519 バイトを超えます)", "passed over (the path is longer than 519 bytes)");
    }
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
    case RuleKind::NotARule: {
      // What the first character is once expanded decides the kind.
      const char first = line.Expanded.empty() ? '\0' : line.Expanded[0];
      std::string why;
      if (first == '%' && !unset.empty()) {
        why = w("設定されていない環境変数: ", "environment variable not set: ") + Listed(w, unset);
      } else if (IsBlank(first)) {
        why = w("行の先頭が空白です", "it starts with a blank");
      } else {
        why = w("先頭の文字ではどの種類の規則にもなりません", "its first character starts no kind of rule");
      }
      return w("無視した行 (", "ignored line (") + why + ")";
    }
  }
  return std::string();
}

// A '+' line gets a block only when its path does not exist.
void RuleSection(Report& r, const RuleLine& line, RuleKind kind, const RuleAccount& a, bool indexWritten) {
  const Words& w = r.w;
  const std::string where = line.Number == 0 ? w("コマンドライン", "command line")
                                             : w("行 ", "line ") + Number(line.Number);
  r.Line(where + ": " + OnOneLine(line.Written));
  if (line.Expanded != line.Written) r.Line("  " + w("展開後", "expanded") + ": " + OnOneLine(line.Expanded));
  const bool nothing = FoundNothing(line.Fate, kind, a, false);
  // Only a line that found nothing is looked at for why.
  const std::vector<std::string> unset =
      nothing && line.Written.find('%') != std::string::npos ? UnsetVariables(line.Written.c_str())
                                                             : std::vector<std::string>();
  r.Line("  " + w("種類", "kind") + ": " + KindText(w, line, kind, unset));
  if (line.Fate == RuleLineFate::Rule) {
    if (!unset.empty() && kind != RuleKind::NotARule) {
      r.Line("  " + w("設定されていない環境変数: ", "environment variable not set: ") + Listed(w, unset));
    }
    if (a.NoPattern) {
      // An IME slip gives a full-width comma, which separates nothing.
      const bool fullWidthComma = platform::NarrowToUtf8(line.Expanded).find("\xEF\xBC\x8C") != std::string::npos;
      r.Line("  " + w("この行にはパターンがありません (", "this line has no pattern (") +
             (fullWidthComma ? w("全角の「，」は区切りになりません。", "a full-width comma separates nothing: ")
                             : std::string()) +
             w("欄は半角の「,」で区切ります)", "fields are separated by a half-width ',')"));
    }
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
        // With a variable not set it names no path and wrote nothing: that
        // is said as for any line. Otherwise its path went in: no mark.
        if (!unset.empty()) break;
        r.Line("  " + (indexWritten ? w("このパスは存在しません (索引には追加しました)",
                                        "the path does not exist (it was added to the index all the same)")
                                    : w("このパスは存在しません", "the path does not exist")));
        return;
      case RuleKind::Exclude:
        r.Line("  " + w("索引から除いたパス", "paths kept out of the index") + ": " + Number(a.KeptOut));
        break;
      case RuleKind::NotARule: break;
    }
  }
  if (!nothing) return;
  if (line.Fate == RuleLineFate::Rule && NothingExpected(unset)) {
    r.Line("  " + w("この行は 64 ビットの Windows 用です。ここでは何も見つけませんが、それで正常です",
                    "this line is for 64-bit Windows: here it finds nothing, as expected"));
  } else {
    r.Line("  *** " + w("この行に当てはまるものはありませんでした", "nothing matched this line") + " ***");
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
    RuleSection(r, state.RuleFile[i], rules.Kind(i), a ? *a : NoRecord(), state.Account.IndexWritten);
    blank = true;
    if (literal && ++listed == kMissingLiteralsListed && missing > listed) {
      r.Line();
      r.Line(w("ほかに存在しないそのまま入れるパス (+) が ", "and ") + Number(missing - listed) +
             w(" 行あります", " more paths written as they are (+) that do not exist now"));
    }
  }
  if (literals.lines > 0) {
    if (blank) r.Line();
    r.Line(w("そのまま入れるパス (+)", "paths written as they are (+)") + ": " + Number(literals.lines) +
           w("、存在するもの: ", ", existing now: ") + Number(literals.exist) + w(" (一覧にしません)", " (not listed)"));
  }
  if (!any) r.Line(w("規則がありません", "there are no rules"));
}

// "index: not rewritten (why)", in the report's words.
std::string NotRewritten(const RunState& state, bool japanese) {
  const Words w{japanese};
  const std::string why = IndexFailureText(state, japanese);
  return w("索引: 書き換えていません", "index: not rewritten") + (why.empty() ? "" : " (" + why + ")");
}

void Totals(Report& r, const RunState& state, const LiteralCounts& literals) {
  const Words& w = r.w;
  const RunAccount& a = state.Account;
  r.Heading(w("合計", "Totals"));
  r.Line(w("規則が見つけたパス", "paths found by the rules") + ": " + Number(a.Found));
  if (literals.lines > 0) {
    r.Line(w("存在するそのまま入れるパス (+)", "paths written as they are (+) that exist now") + ": " +
           Number(literals.exist) + w(" (全部で ", " of ") + Number(literals.lines) + w(")", ""));
  }
  if (!a.IndexWritten) {
    r.Line(NotRewritten(state, w.japanese));
    r.Line(w("索引のファイル", "index file") + ": " + a.IndexFile);
    return;
  }
  // Not duplicates: on a second run the rules find again what the old index holds.
  r.Line(w("前回の索引の行を今回も見つけた", "lines of the previous index found again") + ": " +
         Number(a.PreviousFoundAgain));
  r.Line(w("取り除いた重複", "duplicates dropped") + ": " + Number(a.Duplicates));
  // Only an index edited by hand holds any: a run writes each path once.
  if (a.PreviousRepeats > 0) {
    r.Line(w("前回の索引の中で重複していた行", "repeats within the previous index") + ": " +
           Number(a.PreviousRepeats));
  }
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
  // An addition run keeps every old line, gone or not.
  if (state.FullRun) {
    r.Line(w("なくなったため外した行", "lines dropped because their file is gone") + ": " + Number(a.PreviousGone));
  }
  r.Line(w("書き込んだ行", "lines written") + ": " + Number(a.Written));
  r.Line(w("索引のファイル", "index file") + ": " + a.IndexFile);
}

void Launcher(Report& r, const RunAccount& a) {
  const Words& w = r.w;
  r.Heading(w("drovik (ランチャー)", "drovik (the launcher)"));
  r.Line(w("実行開始時", "at the start") + ": " +
         (a.MainProgramWasRunning ? w("起動中", "running") : w("起動していません", "not running")));
  if (!a.MainProgramWasRunning) return;
  if (a.MainProgramLeftRunning) {
    r.Line(w("終了の依頼", "asked to close") + ": " +
           w("していません (そのまま動いています)", "no (it was left running)"));
    return;
  }
  if (a.MainProgramClosed) {
    r.Line(w("終了までにかかった時間", "time it took to close") + ": " + Seconds(a.CloseMs) + w(" 秒", " s"));
    r.Line(w("再起動", "started again") + ": " +
           (a.MainProgramRestarted ? w("しました", "yes") : w("できませんでした", "no (it could not be started)")));
  } else {
    r.Line(w("終了しませんでした", "it did not close") + " (" + Seconds(a.CloseMs) + w(" 秒待ちました)", " s waited)"));
    r.Line(w("再起動", "started again") + ": " + w("しませんでした", "no"));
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

// The reason as the report gives it, after "index: not rewritten", in UTF-8.
const char* ReportReasonWords(IndexFailure why, bool japanese) {
  switch (why) {
    case IndexFailure::None: return "";
    case IndexFailure::PreviousUnreadable:
      return japanese ? "前回の索引を読み込めなかったため" : "the previous index could not be read";
    case IndexFailure::CannotCreate:
      return japanese ? "索引のフォルダーにファイルを作れなかったため" : "no file could be created in the index's folder";
    case IndexFailure::WriteFailed:
      return japanese ? "新しい索引を書き込めなかったため" : "writing the new index failed";
    case IndexFailure::CannotReplace:
      return japanese ? "前の索引を置き換えられなかったため" : "the old index could not be replaced";
    case IndexFailure::MainProgramNotClosed:
      return japanese ? "drovik が終了しなかったため" : "drovik did not close";
    case IndexFailure::MainProgramLeftRunning:
      return japanese ? "drovik を終了させなかったため。次を直してください" : "drovik was left running; fix these";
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
  std::string text = platform::Utf8ToNarrow(ReportReasonWords(a.IndexFailure, japanese));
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
  // What happened, rather than what the system makes of it.
  if (a.IndexFailure == IndexFailure::CannotCreate && !a.IndexFolderMissing.empty()) {
    const std::string folder = platform::FullPath(a.IndexFolderMissing.c_str());
    return text + ": " + MessageWith(Message::FolderMissing, japanese, {platform::NarrowToUtf8(folder)});
  }
  if (!a.IndexFailureDetail.empty()) text += ": " + platform::NarrowToUtf8(a.IndexFailureDetail);
  return text;
}

std::vector<std::string> LeftRunningItems(const RunState& state, bool japanese) {
  std::vector<std::string> items = LeftRunningItemsNarrow(state, japanese);
  for (std::string& item : items) item = platform::NarrowToUtf8(item);
  // The command last, with the file that holds it.
  if (state.Account.RestartCommandNamesNoFile && !items.empty()) {
    items.back() = MessageWith(
        Message::SettingNamesNoFile, japanese,
        {platform::NarrowToUtf8(platform::FullPath(state.SettingsFilePath.c_str())),
         platform::NarrowToUtf8(StoredCommandLine(state.Settings))});
  }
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
  if (!a.IndexWritten) r.Line("  " + NotRewritten(state, w.japanese));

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
    if (FoundNothing(fate, rules.Kind(i), a ? *a : NoRecord(), rules.LiteralExists(i)) &&
        !(fate == RuleLineFate::Rule && NothingExpected(state.RuleFile.Written(i)))) {
      ++n;
    }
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
