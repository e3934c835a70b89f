// What a run did, rule by rule and in total: the run report's content,
// counted on the way, since nobody can rebuild it afterwards.
#ifndef DROVIKSCAN_CORE_RUN_ACCOUNT_H_
#define DROVIKSCAN_CORE_RUN_ACCOUNT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace drovik {

using platform::ListFailure;
using platform::PassOver;

// A count with the first few paths it counted, for a person to look at.
struct PathSample {
  static constexpr size_t kKept = 10;
  uint64_t Count = 0;
  std::vector<std::string> First;
  void Add(const std::string& path) {
    ++Count;
    if (First.size() < kKept) First.push_back(path);
  }
};

// Why the index was not written.
enum class IndexFailure {
  None, PreviousUnreadable, CannotCreate, WriteFailed, CannotReplace, MainProgramNotClosed,
  MainProgramLeftRunning
};

// What a used rule line is, by its first character.
enum class RuleKind { Folder, Tree, Skip, Literal, Exclude, NotARule };

struct RuleAccount {
  RuleKind Kind = RuleKind::NotARule;
  uint64_t Matches = 0;
  uint64_t FoldersListed = 0;
  PathSample NotFound, AccessDenied, OtherFailure;  // folders that could not be listed
  PathSample OutsideCodePage, LineBreak, TooLong;   // entries passed over
  uint64_t Skips = 0;          // '-' and '*': walks that skipped its folder
  uint64_t KeptOut = 0;        // '!': paths it kept out of the index
  bool LiteralExists = false;  // '+'

  // A folder lost to a resource limit even when the walk read it itself
  // counts with the other failures.
  PathSample& Failure(ListFailure why) {
    return why == ListFailure::NotFound ? NotFound : why == ListFailure::AccessDenied ? AccessDenied : OtherFailure;
  }
  PathSample& Passed(PassOver why) {
    return why == PassOver::OutsideCodePage ? OutsideCodePage : why == PassOver::LineBreak ? LineBreak : TooLong;
  }
};

struct RunAccount {
  int64_t StartTime = 0;        // seconds since 1970, for the local time shown
  int64_t StartMs = 0;          // of the monotonic clock
  int64_t EndMs = 0;
  // One per line of RunState::RuleFile, in the same order.
  std::vector<RuleAccount> Rules;
  uint64_t Found = 0;           // paths the rules gave, before the merge
  // A full run: head lines of the previous index written. An addition run:
  // every line of the previous index, put in front.
  uint64_t PreviousKept = 0;
  uint64_t PreviousKeptFound = 0;  // of a full run's, found again by this run's rules
  bool PreviousKeptCounted = false;
  uint64_t Duplicates = 0;
  uint64_t Excluded = 0;
  uint64_t Written = 0;
  int64_t NewPaths = -1;        // written paths the previous index lacks; -1: not counted
  bool IndexWritten = false;
  std::string IndexFile;        // the index path as set
  drovik::IndexFailure IndexFailure = drovik::IndexFailure::None;
  std::string IndexFailureDetail;  // the system's reason, where there is one
  bool MainProgramWasRunning = false;
  int64_t CloseMs = -1;         // how long the close took; -1: never asked
  bool MainProgramClosed = true;
  bool MainProgramRestarted = false;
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
