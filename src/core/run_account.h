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
  MainProgramLeftRunning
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

// One entry per line of the rules: a byte for its kind (and a '+' line's
// answer), a record only for a line of another kind. A rule file of a
// million literal paths costs a megabyte here, not a record each.
class RuleAccounts {
 public:
  // n lines, all of no kind.
  void Open(size_t n) {
    lines_.assign(n, static_cast<uint8_t>(RuleKind::NotARule));
    records_.clear();
  }
  size_t size() const { return lines_.size(); }
  RuleKind Kind(size_t line) const {
    return line < lines_.size() ? static_cast<RuleKind>(lines_[line] & kKindBits) : RuleKind::NotARule;
  }
  // A line that walks, lists, skips or excludes gets its record here.
  void SetKind(size_t line, RuleKind kind) {
    if (line >= lines_.size()) return;
    lines_[line] = static_cast<uint8_t>(kind);
    if (kind == RuleKind::Literal || kind == RuleKind::NotARule) {
      records_.erase(static_cast<uint32_t>(line));
    } else {
      records_[static_cast<uint32_t>(line)];
    }
  }
  // The line's record; null for a '+' line and a line of no kind. Records
  // stay where they are while others are made.
  RuleAccount* Find(size_t line) {
    const auto at = records_.find(static_cast<uint32_t>(line));
    return at == records_.end() ? nullptr : &at->second;
  }
  const RuleAccount* Find(size_t line) const {
    const auto at = records_.find(static_cast<uint32_t>(line));
    return at == records_.end() ? nullptr : &at->second;
  }
  bool LiteralExists(size_t line) const { return line < lines_.size() && (lines_[line] & kExists) != 0; }
  void SetLiteralExists(size_t line, bool exists) {
    if (line >= lines_.size()) return;
    lines_[line] = static_cast<uint8_t>(exists ? lines_[line] | kExists : lines_[line] & ~kExists);
  }

 private:
  static constexpr uint8_t kKindBits = 0x07;
  static constexpr uint8_t kExists = 0x08;
  std::vector<uint8_t> lines_;
  std::map<uint32_t, RuleAccount> records_;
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
  int64_t NewPaths = -1;        // written paths the previous index lacks; -1: not counted
  bool IndexWritten = false;
  std::string IndexFile;        // the index path as set
  drovik::IndexFailure IndexFailure = drovik::IndexFailure::None;
  std::string IndexFailureDetail;  // the system's reason, where there is one
  std::string IndexFolderMissing;  // the index's folder, when that is the reason
  bool MainProgramWasRunning = false;
  int64_t CloseMs = -1;         // how long the close took; -1: never asked
  bool MainProgramClosed = true;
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
