/*
 * Builds the run report for a scan in Japanese or English: a header, a block for each rule line,
 * totals, what changed in the index, and what became of the launcher. Compose writes these
 * sections in that order through a Report. A Report either keeps the whole text, for
 * ComposeReport, or streams it in 64 KiB pieces into a temporary file. For WriteReport,
 * ReplaceReport then swaps that file in for the old report, in the index's folder first and in the
 * program folder if that fails. A rule line's fate, kind and account record decide whether it
 * found nothing and needs a look, and RulesThatFoundNothing counts lines by the same test. The
 * texts on index failures and on a sharp shrink are made here both in the narrow code page for the
 * report and in UTF-8 for messages.
 */
#include "index/run_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/messages.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "index/index.h"
#include "platform/platform.h"

namespace drovik {

namespace {

// Prefix handed to TemporaryNameIn for the file a report is written into before it replaces the
// old one.
constexpr char kReportPrefix[] = "drovikScan-report";

// One fixed text in the report's language, in the narrow code page.
struct Words {
  // Picks the Japanese or the English text on each call, so one flag set at construction decides
  // the language of a whole report.
  bool japanese;
  std::string operator()(const char* ja, const char* en) const {
    // The Japanese text is converted from UTF-8 to the narrow code page. The English text is used
    // as it is, so both end up in the same encoding as the narrow paths the report holds.
    return japanese ? platform::Utf8ToNarrow(ja) : std::string(en);
  }
};

std::string Number(uint64_t n) { return std::to_string(n); }

// Whole seconds and one tenth, cut rather than rounded. For example, 12345 ms gives 12 and 345/100
// = 3, so "12.3", and 1999 ms gives "1.9".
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
  // Without a file the text only grows. With one, the buffer capacity is reserved once and reused
  // after each flush.
  Report(bool japanese, platform::OutputFile* file) : w(Words{japanese}), file_(file) {
    if (file_) text_.reserve(kReportBuffer);
  }
  // Every line ends in CRLF. When a file is attached and the text reaches 64 KiB, it is written
  // out and cleared, so text() holds the whole report only when file_ is null.
  void Line(const std::string& text = std::string()) {
    text_ += text;
    text_ += "\r\n";
    if (file_ && text_.size() >= kReportBuffer) Flush();
  }
  // A blank line, the title, and a dash underline with as many dashes as the narrow title has
  // bytes, not characters.
  void Heading(const std::string& text) {
    Line();
    Line(text);
    Line(std::string(text.size(), '-'));
  }
  // "label: count" and the first paths, when there are any.
  void Sample(const std::string& label, const PathSample& sample) {
    // An empty sample prints nothing, not even its label. Otherwise "..." follows the paths when
    // Count exceeds what First() holds, for example Count 12 with 5 paths kept.
    if (sample.Count == 0) return;
    Line("  " + label + ": " + Number(sample.Count));
    for (const std::string& path : sample.First()) Line("    " + path);
    if (sample.Count > sample.First().size()) Line("    ...");
  }
  // False when a write to the file failed.
  bool Finish() {
    // Writes what is left in the buffer. Once one write fails, ok_ stays false and later flushes
    // only clear the buffer, so the caller learns here of any failure during the report.
    Flush();
    return ok_;
  }
  const std::string& text() const { return text_; }
  Words w;

 private:
  // Size at which Line flushes to the file, and the capacity reserved for the buffer.
  static constexpr size_t kReportBuffer = 64 * 1024;
  void Flush() {
    // Reached only with file_ set: Line checks it, and Finish is called only from ReplaceReport,
    // which always passes a file.
    if (ok_ && !text_.empty()) ok_ = file_->Write(text_.data(), text_.size());
    text_.clear();
  }
  platform::OutputFile* file_;
  std::string text_;
  bool ok_ = true;
};

// Whether a line did nothing, judged by the count that matters for its kind: matches for '*' and
// tree lines, skips for '-', kept-out paths for '!', and the literalExists flag for '+'. Any fate
// other than Rule counts as nothing, and so does a kept line that is not a rule.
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

std::string Listed(const Words& w, const std::vector<std::string>& items) {
  std::string text;
  // Joins items with the language's separator, "、" or ", ". For example, {"A", "B"} gives "A, B"
  // in English, and an empty list gives "".
  for (const std::string& item : items) text += (text.empty() ? "" : w("、", ", ")) + item;
  return text;
}

// Only space and tab count as blank.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string KindText(const Words& w, const RuleLine& line, RuleKind kind, const std::vector<std::string>& unset) {
  // The fates that stop a line are checked first, whatever its kind. Only a line kept as a rule is
  // named by its kind.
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
      // A '%' still at the front after expansion, with unset variables found, points to the
      // variable. unset is filled only for lines that found nothing, and a line that is not a rule
      // always counts as one.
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
  // Number 0 stands for the rule given on the command line.
  const std::string where = line.Number == 0 ? w("コマンドライン", "command line")
                                             : w("行 ", "line ") + Number(line.Number);
  r.Line(where + ": " + OnOneLine(line.Written));
  // The expanded text is shown only when it differs, so a line without variables takes a single
  // line here.
  if (line.Expanded != line.Written) r.Line("  " + w("展開後", "expanded") + ": " + OnOneLine(line.Expanded));
  // false for literalExists: RuleSections shows a '+' line only when its path does not exist, so
  // for such a line nothing is true here.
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
    // The counts shown depend on the kind. A '*' line also shows how often a walk skipped its
    // folder, and a tree line does not.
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
        // Returns before the closing verdict: the line above already says the path is missing, and
        // a '***' alarm would repeat it.
        return;
      case RuleKind::Exclude:
        r.Line("  " + w("索引から除いたパス", "paths kept out of the index") + ": " + Number(a.KeptOut));
        break;
      case RuleKind::NotARule: break;
    }
  }
  // A line that did something ends here. The rest get one of the two verdicts below.
  if (!nothing) return;
  // When NothingExpected holds for the unset variables, the line is reported as meant for 64-bit
  // Windows instead of with the '***' alarm.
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

// A '+' line counts only when it was kept as a rule. A passed-over '+' line is not literal here.
bool IsLiteral(const RunState& state, size_t i) {
  return state.RuleFile.Fate(i) == RuleLineFate::Rule && state.Account.Rules.Kind(i) == RuleKind::Literal;
}

LiteralCounts CountLiterals(const RunState& state) {
  LiteralCounts counts;
  // Both tables are walked only as far as the shorter one reaches.
  for (size_t i = 0; i < state.RuleFile.size() && i < state.Account.Rules.size(); ++i) {
    if (!IsLiteral(state, i)) continue;
    ++counts.lines;
    if (state.Account.Rules.LiteralExists(i)) ++counts.exist;
  }
  return counts;
}

// Whether line i found, skipped or kept out nothing, or was passed over:
// from its record where it has one, from its byte otherwise.
bool LineFoundNothing(const RunState& state, size_t i) {
  const RuleAccounts& rules = state.Account.Rules;
  const RuleLineFate fate = state.RuleFile.Fate(i);
  const RuleKind kind = rules.Kind(i);
  // With a record, its counts decide. Without one, a passed-over line or a line that is not a rule
  // always counts as nothing, and a rule counts as nothing when Did is false.
  if (const RuleAccount* a = rules.Find(i)) return FoundNothing(fate, kind, *a, false);
  if (fate != RuleLineFate::Rule || kind == RuleKind::NotARule) return true;
  return !rules.Did(i);
}

// A line that found nothing, unless it is for 64-bit Windows and does what
// it should here. unset gets the variables it names that are not set, where
// that is looked at: for a rule that found nothing.
bool NeedsLook(const RunState& state, size_t i, std::vector<std::string>* unset, std::map<std::string, bool>* known) {
  // Cleared first, so a caller reusing one vector across lines never sees the last line's
  // variables.
  unset->clear();
  if (!LineFoundNothing(state, i)) return false;
  // A passed-over line always needs a look. Its variables are not looked into.
  if (state.RuleFile.Fate(i) != RuleLineFate::Rule) return true;
  const char* written = state.RuleFile.Written(i);
  // known is kept by the caller across lines and handed to UnsetVariables on each call.
  if (std::strchr(written, '%')) *unset = UnsetVariables(written, known);
  return !NothingExpected(*unset);
}

// The kinds of line that past the first RuleAccounts::kDetailed lines are
// counted, and listed only where they need a look, each up to
// RuleAccounts::kListedPast. '+' lines have their own cap.
enum Group { kFolderGroup, kTreeGroup, kSkipGroup, kExcludeGroup, kIgnoredGroup, kPassedGroup, kGroups };

Group GroupOf(RuleLineFate fate, RuleKind kind) {
  // A line not kept as a rule is passed over whatever its kind. '+' lines and lines that are not
  // rules fall into the ignored group.
  if (fate != RuleLineFate::Rule) return kPassedGroup;
  switch (kind) {
    case RuleKind::Folder: return kFolderGroup;
    case RuleKind::Tree: return kTreeGroup;
    case RuleKind::Skip: return kSkipGroup;
    case RuleKind::Exclude: return kExcludeGroup;
    case RuleKind::Literal:
    case RuleKind::NotARule: break;
  }
  return kIgnoredGroup;
}

std::string GroupName(const Words& w, Group g) {
  // The same words KindText uses, so a group reads like the kind of its lines.
  switch (g) {
    case kFolderGroup: return w("1 つのフォルダー (*)", "one folder (*)");
    case kTreeGroup: return w("フォルダーとその下のすべてのフォルダー", "a folder and every folder below it");
    case kSkipGroup: return w("飛ばすフォルダー (-)", "a folder to skip (-)");
    case kExcludeGroup: return w("除外 (!)", "an exclusion (!)");
    case kIgnoredGroup: return w("無視した行", "ignored lines");
    case kPassedGroup: return w("飛ばした行", "lines passed over");
    case kGroups: break;
  }
  return std::string();
}

// Why a line that needs a look found nothing, for the count of those not listed.
enum Reason {
  // kReasons is the count of reasons and sizes PastTally::more.
  kUnset, kNoPattern, kFolderNotFound, kAccessDenied, kOtherFailure, kTooLong, kNothingMatched, kNeverSkipped,
  kNothingKeptOut, kBlank, kFirstCharacter, kNotInCodePage, kNotUtf8, kLongOnceExpanded, kLineBreak, kReasons
};

std::string ReasonName(const Words& w, Reason why) {
  switch (why) {
    case kUnset: return w("設定されていない環境変数がある", "an environment variable not set");
    case kNoPattern: return w("パターンがない", "no pattern");
    case kFolderNotFound: return w("フォルダーが見つからない", "folder not found");
    case kAccessDenied: return w("アクセスが拒否された", "access denied");
    case kOtherFailure: return w("フォルダーの一覧を読めなかった", "folder not listed (other)");
    case kTooLong: return w("パスが 519 バイトを超える", "path over 519 bytes");
    case kNothingMatched: return w("当てはまるものがなかった", "nothing matched");
    case kNeverSkipped: return w("探索が一度も飛ばさなかった", "no walk skipped the folder");
    case kNothingKeptOut: return w("何も除かなかった", "kept nothing out");
    case kBlank: return w("行の先頭が空白", "it starts with a blank");
    case kFirstCharacter: return w("先頭の文字がどの種類の規則にもならない", "its first character starts no kind of rule");
    case kNotInCodePage: return w("ANSI コードページで表せない文字がある", "a character the ANSI code page cannot hold");
    case kNotUtf8: return w("UTF-8 として正しくないバイトがある", "bytes that are not valid UTF-8");
    case kLongOnceExpanded: return w("展開すると 519 バイトを超える", "longer than 519 bytes once expanded");
    case kLineBreak: return w("展開すると改行を含む", "CR or LF once expanded");
    case kReasons: break;
  }
  return std::string();
}

// unset: as NeedsLook gives it.
Reason ReasonOf(const RunState& state, size_t i, const std::vector<std::string>& unset) {
  // The same order as KindText: the fate first, then an unset variable, then the trouble of the
  // line's own kind.
  switch (state.RuleFile.Fate(i)) {
    case RuleLineFate::NotInCodePage: return kNotInCodePage;
    case RuleLineFate::NotUtf8: return kNotUtf8;
    case RuleLineFate::TooLong: return kLongOnceExpanded;
    case RuleLineFate::LineBreak: return kLineBreak;
    default: break;
  }
  if (!unset.empty()) return kUnset;
  const RuleAccounts& rules = state.Account.Rules;
  switch (rules.Kind(i)) {
    case RuleKind::Folder:
    case RuleKind::Tree: {
      // Without a record, the trouble kept for the line is used. A record overrides it, checked in
      // this order: no pattern, not found, access denied, other failure, too long. For example, a
      // record with 2 folders not found and 1 denied gives folder not found.
      LineTrouble trouble = rules.Trouble(i);
      if (const RuleAccount* a = rules.Find(i)) {
        trouble = a->NoPattern ? LineTrouble::NoPattern
                  : a->NotFound.Count > 0 ? LineTrouble::FolderNotFound
                  : a->AccessDenied.Count > 0 ? LineTrouble::AccessDenied
                  : a->OtherFailure.Count > 0 ? LineTrouble::OtherFailure
                  : a->TooLong.Count > 0 ? LineTrouble::TooLong
                                         : LineTrouble::None;
      }
      switch (trouble) {
        case LineTrouble::NoPattern: return kNoPattern;
        case LineTrouble::FolderNotFound: return kFolderNotFound;
        case LineTrouble::AccessDenied: return kAccessDenied;
        case LineTrouble::OtherFailure: return kOtherFailure;
        case LineTrouble::TooLong: return kTooLong;
        case LineTrouble::None: break;
      }
      return kNothingMatched;
    }
    case RuleKind::Skip: return kNeverSkipped;
    case RuleKind::Exclude: return kNothingKeptOut;
    case RuleKind::Literal:
    case RuleKind::NotARule: break;
  }
  // Of the two kinds left, only lines that are not rules get here from RuleSections, since '+'
  // lines are never tallied. The first expanded character tells a blank from a character that
  // starts no rule.
  return IsBlank(state.RuleFile.Expanded(i)[0]) ? kBlank : kFirstCharacter;
}

// The lines of a group past the first ones, as the report counts them.
struct PastTally {
  uint64_t lines = 0;
  uint64_t fine = 0;      // did what they say
  uint64_t needLook = 0;
  uint64_t listed = 0;
  // Each line that needs a look adds to listed until listed reaches RuleAccounts::kListedPast, and
  // to one entry of more after that. So needLook minus listed is the sum of more.
  uint64_t more[kReasons] = {};  // those not listed, by why
};

// The record a line is shown with: its own, or what its byte says.
RuleAccount ShownRecord(const RuleAccounts& rules, size_t i) {
  RuleAccount a;
  // Only the no-pattern flag comes from the line's stored trouble. Every count stays zero, so
  // FoundNothing sees the line as having found nothing.
  a.NoPattern = rules.Trouble(i) == LineTrouble::NoPattern;
  return a;
}

void PastSummary(Report& r, const PastTally (&past)[kGroups]) {
  const Words& w = r.w;
  const std::string detailed = Number(RuleAccounts::kDetailed), each = Number(RuleAccounts::kListedPast);
  // The Japanese sentence is built whole in UTF-8 and converted once, because the numbers sit in
  // the middle of it.
  r.Line(w.japanese ? platform::Utf8ToNarrow("最初の " + detailed +
                                             " 行より後の規則の行は、見直しが必要なものだけを種類ごとに " + each +
                                             " 行まで挙げました。")
                    : "after the first " + detailed +
                          " rule lines, lines are listed only where they need a look, at most " + each +
                          " of each kind:");
  for (int g = 0; g < kGroups; ++g) {
    const PastTally& t = past[g];
    if (t.lines == 0) continue;
    r.Line("  " + GroupName(w, static_cast<Group>(g)) + ": " + Number(t.lines) + w(" 行。規則どおりに働いた行: ", " lines; ") +
           Number(t.fine) + w(" 行 (一覧にしません)。見直しが必要な行: ", " did what they say (not listed); ") +
           Number(t.needLook) + w(" 行。", " need a look"));
    // When every line that needs a look was listed, no line on the rest follows.
    if (t.needLook == t.listed) continue;
    std::string why;
    // Reasons follow enum order, and zero counts are left out. For example, needLook 7, listed 5
    // and more[kUnset] 2 gives "and 2 more that need a look (an environment variable not set: 2)".
    for (int k = 0; k < kReasons; ++k) {
      if (t.more[k] == 0) continue;
      why += (why.empty() ? "" : w("、", ", ")) + ReasonName(w, static_cast<Reason>(k)) + ": " + Number(t.more[k]);
    }
    r.Line("    " + w("ほかに見直しが必要な行が ", "and ") + Number(t.needLook - t.listed) +
           w(" 行あります (", " more that need a look (") + why + w(")。", ")"));
  }
}

// A block for every line that needs a look among the first
// RuleAccounts::kDetailed lines of rules, and for every other line of those
// (but a '+' line whose path exists: those are counted). Past them, only
// the first few of each kind that need a look get one, and the rest are
// counted: a generated file of a million lines of any kind must not make a
// report nobody can open.
void RuleSections(Report& r, const RunState& state, const LiteralCounts& literals) {
  const Words& w = r.w;
  const RuleAccounts& rules = state.Account.Rules;
  // How many '+' lines name a path that does not exist. At most kMissingLiteralsListed of them get
  // a block.
  const uint64_t missing = literals.lines - literals.exist;
  uint64_t listed = 0;
  bool blank = false;  // a block came before: a blank line parts them
  size_t counted = 0;  // lines of rules so far
  PastTally past[kGroups];
  bool anyPast = false;
  std::vector<std::string> unset;
  std::map<std::string, bool> known;
  for (size_t i = 0; i < state.RuleFile.size() && i < rules.size(); ++i) {
    const RuleLineFate fate = state.RuleFile.Fate(i);
    // Lines that IsRuleFileLine rejects are neither shown nor counted towards
    // RuleAccounts::kDetailed.
    if (!IsRuleFileLine(fate)) continue;
    ++counted;
    const bool literal = IsLiteral(state, i);
    const bool exists = literal && rules.LiteralExists(i);
    // An existing '+' path is never shown. Once the cap on missing ones is reached, the rest
    // appear only in the count after the block that reached the cap.
    if (literal && (exists || listed == kMissingLiteralsListed)) continue;
    const RuleAccount* a = rules.Find(i);
    // '+' lines keep their own cap and stay out of the tallies, even past the detailed lines.
    if (!literal && counted > RuleAccounts::kDetailed) {
      PastTally& t = past[GroupOf(fate, rules.Kind(i))];
      anyPast = true;
      ++t.lines;
      if (!NeedsLook(state, i, &unset, &known)) {
        ++t.fine;
        continue;
      }
      ++t.needLook;
      // Past the cap, the line only adds to the count for its reason.
      if (t.listed == RuleAccounts::kListedPast) {
        ++t.more[ReasonOf(state, i, unset)];
        continue;
      }
      ++t.listed;
    }
    if (blank) r.Line();
    // A line without a record of its own is shown with one built from its stored trouble.
    if (a) {
      RuleSection(r, state.RuleFile[i], rules.Kind(i), *a, state.Account.IndexWritten);
    } else {
      RuleSection(r, state.RuleFile[i], rules.Kind(i), ShownRecord(rules, i), state.Account.IndexWritten);
    }
    blank = true;
    // The note on the rest comes once, right after the block that reaches the cap, and only if
    // more remain. For example, with a cap of 25 and 40 missing, it says 15 more.
    if (literal && ++listed == kMissingLiteralsListed && missing > listed) {
      r.Line();
      r.Line(w("ほかに存在しないそのまま入れるパス (+) が ", "and ") + Number(missing - listed) +
             w(" 行あります", " more paths written as they are (+) that do not exist now"));
    }
  }
  // The '+' summary comes whenever there is any '+' line, shown or not.
  if (literals.lines > 0) {
    if (blank) r.Line();
    r.Line(w("そのまま入れるパス (+)", "paths written as they are (+)") + ": " + Number(literals.lines) +
           w("、存在するもの: ", ", existing now: ") + Number(literals.exist) + w(" (一覧にしません)", " (not listed)"));
    blank = true;
  }
  if (anyPast) {
    if (blank) r.Line();
    PastSummary(r, past);
  }
  // counted is zero only when no line passed IsRuleFileLine.
  if (counted == 0) r.Line(w("規則がありません", "there are no rules"));
}

// "index: not rewritten (why)", in the report's words.
std::string NotRewritten(const RunState& state, bool japanese) {
  const Words w{japanese};
  const std::string why = IndexFailureText(state, japanese);
  // The parenthesis is left out when IndexFailureText gives nothing.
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
  // Without a written index, only the reason and the index path follow. The other counts would
  // describe a write that did not happen.
  if (!a.IndexWritten) {
    r.Line(NotRewritten(state, w.japanese));
    r.Line(w("索引のファイル", "index file") + ": " + platform::FullPath(a.IndexFile.c_str()));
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
  // The split needs PreviousKeptCounted. Otherwise the bare count is shown.
  if (a.PreviousKeptCounted && a.PreviousKept > 0) {
    // Kept minus found again. For example, 120 kept and 100 found gives 20 that this run's rules
    // did not find.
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
  // Shown only when the change against the previous index was counted.
  if (a.Change.Counted) r.Line(w("索引から外れた行", "lines that left the index") + ": " + Number(a.Change.Left));
  r.Line(w("書き込んだ行", "lines written") + ": " + Number(a.Written));
  r.Line(w("索引のファイル", "index file") + ": " + platform::FullPath(a.IndexFile.c_str()));
  // Said only when missing: an undo would then find an older index.
  if (!a.BackupKept && !a.BackupFailure.empty()) {
    r.Line(w("前回の索引の控え (.bak): 今回は残せませんでした (", "backup of the previous index (.bak): none kept this run (") +
           a.BackupFailure + ")");
  }
}

// The file's name in path, as the user renames it.
std::string NameIn(const std::string& path) {
  const char* last = platform::FindLastSeparator(path.c_str());
  // With no separator, the whole path is taken as the name.
  return last ? std::string(last + 1) : path;
}

std::string LeftWhyText(const Words& w, const RunState& state, const LeftPath& left) {
  switch (left.Why) {
    case LeftWhy::Gone: return w("ファイルがなくなりました", "its file is gone");
    case LeftWhy::Excluded: {
      // An exclusion index past the rule lines is treated like line number 0, which means the
      // command line.
      const uint32_t line = left.Exclusion < state.RuleFile.size() ? state.RuleFile.Number(left.Exclusion) : 0;
      if (line == 0) return w("コマンドラインの除外で外しました", "kept out by the exclusion on the command line");
      return w("行 ", "kept out by the exclusion on line ") + Number(line) + w(" の除外で外しました", "");
    }
    case LeftWhy::NotFound: return w("今回の規則で見つかりませんでした", "no rule found it this time");
  }
  return std::string();
}

// What the new index changed against the previous one: the paths that left
// it, each with why, and the paths new in it, the first of each listed.
void WhatChanged(Report& r, const RunState& state) {
  const Words& w = r.w;
  const RunAccount& a = state.Account;
  const IndexChange& c = a.Change;
  r.Heading(w("索引の変化", "What changed"));
  // Nothing is compared unless the index was written and its change counted.
  if (!a.IndexWritten || !c.Counted) {
    r.Line(w("索引を書き換えていないため、変化はありません。", "nothing changed: the index was not rewritten"));
    return;
  }
  // With an empty previous index every path is new, and listing them would repeat the whole index.
  if (c.PreviousPaths == 0) {
    r.Line(w("前回の索引にはパスがありませんでした。書き込んだ ", "the previous index held no path: all ") +
           Number(c.New) + w(" 行はすべて新しいパスです (一覧にしません)。", " paths written are new (not listed)"));
    return;
  }
  std::string left = w("索引から外れた行", "lines that left the index") + ": " + Number(c.Left);
  const std::string reasons[] = {w("ファイルがなくなった", "their file is gone"),
                                 w("除外で外した", "kept out by an exclusion"),
                                 w("今回の規則で見つからなかった", "no rule found them this time")};
  std::string by;
  // Each LeftBy entry takes the text at the same place in reasons. Entries at zero are left out.
  for (size_t i = 0; i < 3; ++i) {
    if (c.LeftBy[i] > 0) by += (by.empty() ? "" : w("、", ", ")) + reasons[i] + ": " + Number(c.LeftBy[i]);
  }
  r.Line(left + (by.empty() ? "" : " (" + by + ")"));
  // The sharp-shrink warning, with the way back when a backup was kept.
  if (SharpShrink(state)) {
    const std::string before = Number(c.PreviousPaths), lost = Number(c.Left);
    std::string shrink = w.japanese
                             ? platform::Utf8ToNarrow("前回の索引の " + before + " 行のうち " + lost + " 行が外れました。")
                             : lost + " of the previous index's " + before + " lines left it.";
    if (a.BackupKept) {
      const std::string backup = platform::FullPath(IndexBackupPath(state.Settings.PathFilePath.c_str()).c_str());
      // The name to rename to comes from LinkTarget of the configured index path, not from the
      // configured path itself.
      const std::string index = platform::FullPath(platform::LinkTarget(state.Settings.PathFilePath.c_str()).c_str());
      shrink += w("前回の索引は ", " The previous index is kept as ") + backup +
                w(" に残してあります。元に戻すには、drovik を閉じてから ", ": to put it back, close drovik and rename ") +
                NameIn(backup) + w(" の名前を ", " to ") + NameIn(index) + w(" に変えてください。", ".");
    }
    r.Line("*** " + shrink + " ***");
  }
  // Only the first paths that left are listed, each with its reason. The rest are counted on the
  // next line.
  for (const LeftPath& l : c.FirstLeft) r.Line("  " + OnOneLine(l.Path) + " (" + LeftWhyText(w, state, l) + ")");
  if (c.Left > c.FirstLeft.size()) {
    r.Line("  " + w("ほかに ", "and ") + Number(c.Left - c.FirstLeft.size()) + w(" 行あります。", " more"));
  }
  r.Line(w("前回の索引になかったパス", "paths new in the index") + ": " + Number(c.New));
  for (const std::string& path : c.FirstNew) r.Line("  " + OnOneLine(path));
  if (c.New > c.FirstNew.size()) {
    r.Line("  " + w("ほかに ", "and ") + Number(c.New - c.FirstNew.size()) + w(" 行あります。", " more"));
  }
}

void Launcher(Report& r, const RunAccount& a) {
  const Words& w = r.w;
  r.Heading(w("drovik (ランチャー)", "drovik (the launcher)"));
  r.Line(w("実行開始時", "at the start") + ": " +
         (a.MainProgramWasRunning ? w("起動中", "running") : w("起動していません", "not running")));
  // If it was not running at the start, nothing else about it applies.
  if (!a.MainProgramWasRunning) return;
  if (a.MainProgramLeftRunning) {
    r.Line(w("終了の依頼", "asked to close") + ": " +
           w("していません (そのまま動いています)", "no (it was left running)"));
    return;
  }
  const std::string restarted = w("再起動", "started again") + ": ";
  // Closed within the wait: the time it took, and whether the restart worked.
  if (a.MainProgramClosed) {
    r.Line(w("終了までにかかった時間", "time it took to close") + ": " + Seconds(a.CloseMs) + w(" 秒", " s"));
    r.Line(restarted +
           (a.MainProgramRestarted ? w("しました", "yes") : w("できませんでした", "no (it could not be started)")));
    return;
  }
  // Not closed within the wait: LateClose says whether it closed later and what followed.
  switch (a.LateClose) {
    case LateClose::Restarted:
    case LateClose::RestartFailed:
    case LateClose::OtherRunning:
      // It went as asked, after the run had stopped waiting for it.
      r.Line(w("終了までにかかった時間", "time it took to close") + ": " + Seconds(a.CloseMs) +
             w(" 秒 (待つ時間を過ぎました)", " s (longer than the run waits)"));
      if (a.LateClose == LateClose::Restarted) {
        r.Line("  " + w("drovik は終了に時間がかかったため、索引は書き換えず、drovik を起動し直しました。",
                        "drovik took too long to close, so the index was not rewritten and drovik was started again."));
        r.Line(restarted + w("しました", "yes"));
      } else if (a.LateClose == LateClose::RestartFailed) {
        r.Line(restarted + w("できませんでした", "no (it could not be started)"));
      } else {
        r.Line(restarted + w("しませんでした (ほかの drovik が動いています)", "no (another drovik is running)"));
      }
      return;
    // Any other LateClose value is reported as not closed after the time waited.
    default:
      r.Line(w("終了しませんでした", "it did not close") + " (" + Seconds(a.CloseMs) + w(" 秒待ちました)", " s waited)"));
      r.Line(restarted + w("しませんでした", "no"));
      return;
  }
}

// Fixed names, the same in both languages.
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
  // A full run and an addition run keep separate report files, so one kind of run does not replace
  // the other's report.
  return fullRun ? "drovikScan-report.txt" : "drovikScan-report-addition.txt";
}

namespace {

// The reason in UTF-8, and the system's detail (narrow) that follows it.
const char* FailureWords(IndexFailure why, bool japanese) {
  // The long form used by IndexFailureMessage. ReportReasonWords holds the shorter form that the
  // report puts after "index: not rewritten".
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
    case IndexFailure::MainProgramClosedLate:
      return japanese ? "drovik は終了に時間がかかったため、索引を書き換えませんでした"
                      : "drovik took too long to close, so the index was not rewritten";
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
    case IndexFailure::MainProgramClosedLate:
      return japanese ? "drovik の終了に時間がかかったため" : "drovik took too long to close";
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
    // Quotes are put back when the setting held them. For example, a quoted x shows as
    // drovikCommandLine="x".
    items.push_back("drovikCommandLine=" +
                    (state.Settings.drovikCommandLineInQuotes ? "\"" + command + "\"" : command) +
                    w(" はどのファイルも指していません", " names no file"));
  }
  return items;
}

}  // namespace

std::string IndexFailureText(const RunState& state, bool japanese) {
  const RunAccount& a = state.Account;
  // Narrow text for the report: the reason, then the system's detail after ": ". For a launcher
  // left running, the first item to fix follows after ": " and later ones after "; ", as in
  // "reason: item1; item2".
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
  // UTF-8 for messages, built from the long reason words.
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
  // Each narrow item is converted to UTF-8.
  for (std::string& item : items) item = platform::NarrowToUtf8(item);
  // The command last, with the file that holds it.
  if (state.Account.RestartCommandNamesNoFile && !items.empty()) {
    // The command item is always pushed last by LeftRunningItemsNarrow, so back() is that item. It
    // is replaced by a message naming the settings file and the stored command line.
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
  // The version is joined into both literals at compile time.
  r.Line(w("drovikScan " DROVIKSCAN_VERSION " 実行報告", "drovikScan " DROVIKSCAN_VERSION " run report"));
  r.Line(w("開始", "started") + ": " + platform::LocalTimeText(a.StartTime));
  r.Line(w("所要時間", "took") + ": " + Seconds(a.EndMs - a.StartMs) + w(" 秒", " s"));
  r.Line(w("実行の種類", "run") + ": " +
         (state.FullRun ? w("通常の実行 (ScanRule.ini の規則)", "full run (the rules of ScanRule.ini)")
                        : w("追加の実行 (コマンドラインの規則)", "addition run (the rule on the command line)")));
  // The encoding is shown only for a full run, whose rules come from ScanRule.ini.
  if (state.FullRun) r.Line(w("ScanRule.ini の文字コード", "ScanRule.ini encoding") + ": " + EncodingText(state.RuleFileEncoding));
  r.Line(w("終了コード", "exit code") + ": " + std::to_string(a.ExitCode));
  if (!a.IndexWritten) r.Line("  " + NotRewritten(state, w.japanese));

  // Counted once and shared by RuleSections and Totals, so the two sections give the same '+'
  // numbers.
  const LiteralCounts literals = CountLiterals(state);
  r.Heading(w("規則", "Rules"));
  RuleSections(r, state, literals);
  Totals(r, state, literals);
  WhatChanged(r, state);
  Launcher(r, a);
}

// The report goes where the index goes; the program folder takes it when
// that folder is missing or refuses files. It is written as it is made,
// into a temporary file that replaces the old report only when complete.
// False, with the system's reason, when it did not.
bool ReplaceReport(const std::string& folder, const char* name, const RunState& state, bool japanese,
                   std::string* path, std::string* why) {
  // Joined as TemporaryNameIn joins: a last byte 0x5C may end a double-byte character.
  *path = folder + platform::kSeparator + name;
  const std::string temporary = platform::TemporaryNameIn(folder.c_str(), kReportPrefix);
  platform::OutputFile file(temporary.c_str());
  // If the open fails, no file was made and there is nothing to remove.
  if (!file.IsOpen()) {
    *why = file.FailureText();
    return false;
  }
  Report r(japanese, &file);
  Compose(r, state);
  // Finish must come before Close, so the last buffer reaches the file. Both results are kept,
  // since either can fail.
  const bool complete = r.Finish();
  const bool closed = file.Close();
  if (!complete || !closed) {
    *why = file.FailureText();
  } else if (platform::ReplaceFileWith(temporary.c_str(), path->c_str(), why)) {
    return true;
  }
  // Any failure removes the temporary file, and the old report stays as it was.
  platform::RemoveFile(temporary.c_str());
  return false;
}

}  // namespace

bool SharpShrink(const RunState& state) {
  const IndexChange& c = state.Account.Change;
  // Only a full run that wrote the index and counted its change can qualify. Both a floor in lines
  // and a share of the previous index must be met, in integer arithmetic. For example, with a
  // share of 50 percent, 300 left of 500 gives 30000 >= 25000.
  return state.FullRun && state.Account.IndexWritten && c.Counted && c.Left >= kShrinkLines &&
         c.Left * 100 >= c.PreviousPaths * kShrinkPercent;
}

std::vector<std::string> ShrinkItems(const RunState& state, bool japanese) {
  const IndexChange& c = state.Account.Change;
  // The same warning WhatChanged writes, as UTF-8 message items. The backup path and the rename to
  // put it back come only when a backup was kept.
  std::vector<std::string> items = {
      MessageWith(Message::LinesLeftIndex, japanese, {Number(c.Left), Number(c.PreviousPaths)})};
  if (!state.Account.BackupKept) return items;
  const char* indexPath = state.Settings.PathFilePath.c_str();
  const std::string backup = platform::FullPath(IndexBackupPath(indexPath).c_str());
  const std::string index = platform::FullPath(platform::LinkTarget(indexPath).c_str());
  items.push_back(MessageWith(Message::PreviousIndexKept, japanese, {platform::NarrowToUtf8(backup)}));
  items.push_back(MessageWith(Message::HowToPutBack, japanese,
                              {platform::NarrowToUtf8(NameIn(backup)), platform::NarrowToUtf8(NameIn(index))}));
  return items;
}

uint32_t RulesThatFoundNothing(const RunState& state) {
  uint32_t n = 0;
  std::vector<std::string> unset;
  std::map<std::string, bool> known;
  // The same NeedsLook test RuleSections uses, applied to every line and not just the detailed
  // ones, with unset and known shared across lines.
  for (size_t i = 0; i < state.RuleFile.size() && i < state.Account.Rules.size(); ++i) {
    if (IsRuleFileLine(state.RuleFile.Fate(i)) && NeedsLook(state, i, &unset, &known)) ++n;
  }
  return n;
}

std::string ComposeReport(const RunState& state, bool japanese) {
  // With no file, the whole report stays in memory and Finish is never needed.
  Report r(japanese, nullptr);
  Compose(r, state);
  return r.text();
}

std::string WriteReport(const RunState& state, bool japanese) {
  const char* name = ReportFileName(state.FullRun);
  const std::string indexFolder = platform::FolderOfFile(state.Settings.PathFilePath.c_str());
  // What killed runs left in either folder, the report's fallback included.
  RemoveLeftoverIndexFiles(indexFolder.c_str());
  if (state.ProgramFolder != indexFolder) RemoveLeftoverIndexFiles(state.ProgramFolder.c_str());
  std::string path, why, fallbackWhy;
  // Returns the path written, or an empty string when both folders failed.
  if (ReplaceReport(indexFolder, name, state, japanese, &path, &why)) return path;
  // The one in the index's folder stays as it was: the trace says where the
  // new one went, lest the old one be read for it.
  const std::string missed = platform::FullPath(path.c_str());
  if (ReplaceReport(state.ProgramFolder, name, state, japanese, &path, &fallbackWhy)) {
    platform::Trace(("drovikScan: the run report could not replace " + missed + " (" + why +
                     "), so it was written as " + platform::FullPath(path.c_str()) + "\n").c_str());
    return path;
  }
  // Both failed: only the trace tells, with each folder's reason.
  platform::Trace(("drovikScan: the run report " + std::string(name) +
                   " could not be written in the index's folder (" + why + ") nor in the program's (" +
                   fallbackWhy + ")\n").c_str());
  return std::string();
}

}  // namespace drovik
