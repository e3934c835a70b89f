// What a run did, rule by rule and in total: the run report's content,
// counted on the way, since nobody can rebuild it afterwards.
#ifndef DROVIKSCAN_CORE_RUN_ACCOUNT_H_
#define DROVIKSCAN_CORE_RUN_ACCOUNT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace drovik {

using platform::ListFailure;
using platform::PassOver;

// A count with the first few paths it counted, for a person to look at.
// Most rules never keep a path: the list is made with the first one.
struct PathSample {
  static constexpr size_t kKept = 10;
  uint64_t Count = 0;
  void Add(const std::string& path) {
    ++Count;
    if (!first_) first_.reset(new std::vector<std::string>());
    if (first_->size() < kKept) first_->push_back(path);
  }
  const std::vector<std::string>& First() const {
    static const std::vector<std::string> none;
    return first_ ? *first_ : none;
  }

 private:
  std::unique_ptr<std::vector<std::string>> first_;
};

// Why the index was not written.
enum class IndexFailure {
  None, PreviousUnreadable, CannotCreate, WriteFailed, CannotReplace, MainProgramNotClosed,
  MainProgramClosedLate, MainProgramLeftRunning
};

// What became of a main program the run asked to close and then stopped
// waiting for (the wait ran out, or the user cancelled it).
enum class LateClose {
  None,           // nothing was asked, or it closed within the wait
  StillRunning,   // a window asked was still there when the watch ended
  Restarted,      // it closed later, as asked, and was started again
  RestartFailed,  // it closed later, and could not be started again
  OtherRunning,   // it closed later, but another main window is there: none started
};

// What a used rule line is, by its first character.
enum class RuleKind { Folder, Tree, Skip, Literal, Exclude, NotARule };

// What a line that walks, lists, skips or excludes did. A '+' line has none:
// whether its path exists is a bit of RuleAccounts.
struct RuleAccount {
  uint64_t Matches = 0;
  uint64_t FoldersListed = 0;
  PathSample NotFound, AccessDenied, OtherFailure;  // folders that could not be listed
  PathSample OutsideCodePage, LineBreak, TooLong;   // entries passed over
  uint64_t Skips = 0;          // '-' and '*': walks that skipped its folder
  uint64_t KeptOut = 0;        // '!': paths it kept out of the index
  // '*' and walk lines: no field after the folder names a pattern (a
  // missing comma, a full-width one), so the line can match nothing.
  bool NoPattern = false;

  // A folder lost to a resource limit even when the walk read it itself
  // counts with the other failures.
  PathSample& Failure(ListFailure why) {
    return why == ListFailure::NotFound ? NotFound : why == ListFailure::AccessDenied ? AccessDenied : OtherFailure;
  }
  PathSample& Passed(PassOver why) {
    return why == PassOver::OutsideCodePage ? OutsideCodePage : why == PassOver::LineBreak ? LineBreak : TooLong;
  }
};

// What kept a line without a record from finding anything, as far as its
// walk could tell; the report counts such lines by it.
enum class LineTrouble : uint8_t { None, NoPattern, FolderNotFound, AccessDenied, OtherFailure, TooLong };

// One entry per line of the rules: a byte for its kind, whether it did what
// it says (a '+' line: whether its path exists) and what got in its way,
// and a record only where the report shows the line. The first kDetailed
// lines of rules keep a record each, as a rule file a person writes is read
// whole; past them, a line keeps one only while it is among the first
// kListedPast of its kind that need a look. A rule file of a million lines
// of any kind costs a megabyte here, not a record each.
class RuleAccounts {
 public:
  static constexpr size_t kDetailed = 1000;
  static constexpr size_t kListedPast = 100;

  // n lines, all of no kind.
  void Open(size_t n) {
    lines_.assign(n, static_cast<uint8_t>(RuleKind::NotARule));
    records_.clear();
    for (size_t& kept : keptPast_) kept = 0;
  }
  size_t size() const { return lines_.size(); }
  RuleKind Kind(size_t line) const {
    return line < lines_.size() ? static_cast<RuleKind>(lines_[line] & kKindBits) : RuleKind::NotARule;
  }
  // A line that walks, lists, skips or excludes gets its record here,
  // unless it is to go without one.
  void SetKind(size_t line, RuleKind kind, bool recorded = true) {
    if (line >= lines_.size()) return;
    lines_[line] = static_cast<uint8_t>(kind);
    if (!recorded || kind == RuleKind::Literal || kind == RuleKind::NotARule) {
      records_.erase(static_cast<uint32_t>(line));
    } else {
      records_[static_cast<uint32_t>(line)];
    }
  }
  // The line's record; null for a '+' line, a line of no kind and a line
  // that goes without one. Records stay where they are while others are made.
  RuleAccount* Find(size_t line) {
    const auto at = records_.find(static_cast<uint32_t>(line));
    return at == records_.end() ? nullptr : &at->second;
  }
  const RuleAccount* Find(size_t line) const {
    const auto at = records_.find(static_cast<uint32_t>(line));
    return at == records_.end() ? nullptr : &at->second;
  }
  bool LiteralExists(size_t line) const { return Did(line); }
  void SetLiteralExists(size_t line, bool exists) {
    if (line >= lines_.size()) return;
    lines_[line] = static_cast<uint8_t>(exists ? lines_[line] | kDid : lines_[line] & ~kDid);
  }

  // Whether the line found, skipped or kept out anything (a '+' line: its
  // path exists). A record, where there is one, says more.
  bool Did(size_t line) const { return line < lines_.size() && (lines_[line] & kDid) != 0; }
  LineTrouble Trouble(size_t line) const {
    return line < lines_.size() ? static_cast<LineTrouble>((lines_[line] & kTroubleBits) >> kTroubleShift)
                                : LineTrouble::None;
  }
  // A walk or '*' line: no field after the folder names a pattern.
  void NoteNoPattern(size_t line) {
    if (RuleAccount* a = Find(line)) a->NoPattern = true;
    SetTrouble(line, LineTrouble::NoPattern);
  }
  // A walk skipped the line's folder: a '-' line's, or a '*' line's.
  void CountSkip(size_t line) {
    if (RuleAccount* a = Find(line)) ++a->Skips;
    if (Kind(line) == RuleKind::Skip) lines_[line] |= kDid;
  }
  // What a '!' line kept out of the index.
  void SetKeptOut(size_t line, uint64_t paths) {
    if (RuleAccount* a = Find(line)) a->KeptOut = paths;
    if (paths > 0 && line < lines_.size()) lines_[line] |= kDid;
  }
  // A walk or '*' line that went without a record, once its walk is done
  // with a: its record is kept when it needs a look and fewer than
  // kListedPast of its kind are kept so; otherwise its byte keeps what the
  // report counts it by.
  void Settle(size_t line, RuleAccount&& a, bool needsLook) {
    if (line >= lines_.size()) return;
    if (a.Matches > 0) lines_[line] |= kDid;
    SetTrouble(line, a.NoPattern                ? LineTrouble::NoPattern
                     : a.NotFound.Count > 0     ? LineTrouble::FolderNotFound
                     : a.AccessDenied.Count > 0 ? LineTrouble::AccessDenied
                     : a.OtherFailure.Count > 0 ? LineTrouble::OtherFailure
                     : a.TooLong.Count > 0      ? LineTrouble::TooLong
                                                : LineTrouble::None);
    size_t& kept = keptPast_[lines_[line] & kKindBits];
    if (needsLook && kept < kListedPast) {
      ++kept;
      records_[static_cast<uint32_t>(line)] = std::move(a);
    }
  }

 private:
  static constexpr uint8_t kKindBits = 0x07;
  static constexpr uint8_t kDid = 0x08;
  static constexpr uint8_t kTroubleBits = 0x70;
  static constexpr unsigned kTroubleShift = 4;
  void SetTrouble(size_t line, LineTrouble why) {
    if (line >= lines_.size()) return;
    lines_[line] = static_cast<uint8_t>((lines_[line] & ~kTroubleBits) | (static_cast<uint8_t>(why) << kTroubleShift));
  }
  std::vector<uint8_t> lines_;
  std::map<uint32_t, RuleAccount> records_;
  size_t keptPast_[8] = {};
};

// Why a path of the previous index is not in the new one.
enum class LeftWhy : uint8_t { Gone, Excluded, NotFound };

struct LeftPath {
  std::string Path;
  LeftWhy Why = LeftWhy::NotFound;
  // Excluded: the exclusion that kept it out, by its index in the run's
  // exclusion patterns as the index writer gives it; in RunAccount, by its
  // line's index in RunState::RuleFile.
  uint32_t Exclusion = 0;
};

// What the new index changed against the previous one, each path once,
// compared as the index compares them: ignoring case.
struct IndexChange {
  static constexpr size_t kListed = 100;
  bool Counted = false;        // the index was written and compared
  uint64_t PreviousPaths = 0;  // paths the previous index held
  uint64_t Left = 0;
  uint64_t LeftBy[3] = {0, 0, 0};  // by LeftWhy
  std::vector<LeftPath> FirstLeft;    // the first kListed, in the previous index's order
  uint64_t New = 0;
  std::vector<std::string> FirstNew;  // the first kListed, in the new index's order
};

struct RunAccount {
  int64_t StartTime = 0;        // seconds since 1970, for the local time shown
  int64_t StartMs = 0;          // of the monotonic clock
  int64_t EndMs = 0;
  // One per line of RunState::RuleFile, in the same order.
  RuleAccounts Rules;
  uint64_t Found = 0;           // paths the rules gave, before the merge
  // Head lines of the previous index written (on an addition run every old
  // line is the head): a repeat, in any case, or a line an exclusion keeps
  // out is not one.
  uint64_t PreviousKept = 0;
  uint64_t PreviousKeptFound = 0;  // of a full run's, found again by this run's rules
  bool PreviousKeptCounted = false;
  // Lines of the previous index that this run's rules found too, each once:
  // not duplicates, which are what the rules gave twice.
  uint64_t PreviousFoundAgain = 0;
  // Head lines that repeat an earlier one: the old index's own repeats,
  // which are not what the rules found twice.
  uint64_t PreviousRepeats = 0;
  // A full run: head lines passed over because nothing is at their path.
  uint64_t PreviousGone = 0;
  uint64_t Duplicates = 0;
  uint64_t Excluded = 0;
  uint64_t Written = 0;
  bool IndexWritten = false;
  IndexChange Change;
  std::string IndexFile;        // the index path as set
  drovik::IndexFailure IndexFailure = drovik::IndexFailure::None;
  std::string IndexFailureDetail;  // the system's reason, where there is one
  std::string IndexFolderMissing;  // the index's folder, when that is the reason
  // This run's write left the index it replaced as the backup ("path.bak");
  // else, when there was an old index, the system's reason why it did not
  // (narrow code page).
  bool BackupKept = false;
  std::string BackupFailure;
  bool MainProgramWasRunning = false;
  int64_t CloseMs = -1;         // how long the close took; -1: never asked
  bool MainProgramClosed = true;
  drovik::LateClose LateClose = drovik::LateClose::None;
  bool MainProgramRestarted = false;
  // Why the restart failed: the system's reason; "" when the command named
  // no file by then.
  std::string RestartFailure;
  // Found running and left so, never asked to close, because what follows
  // the close could not be done: the index's folder took no new file, or
  // drovikCommandLine named no file to start it again with.
  bool MainProgramLeftRunning = false;
  std::string UnusableIndexFolder;     // "" when it took one
  std::string UnusableIndexFolderWhy;  // the system's reason
  bool RestartCommandNamesNoFile = false;
  int ExitCode = 0;
};

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_RUN_ACCOUNT_H_
