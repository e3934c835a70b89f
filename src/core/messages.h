// What the program says to its user, in Japanese and in English, in one place.
#ifndef DROVIKSCAN_CORE_MESSAGES_H_
#define DROVIKSCAN_CORE_MESSAGES_H_

#include <string>
#include <vector>

namespace drovik {

enum class Message { RuleFileMissing, FileUnreadable, MainProgramNotClosed, MainProgramNotStarted,
                     ProgramFolderUnusable, IndexNotWritten, ReportAt, Preparing,
                     WaitingForMainProgram, MainProgramLeftRunning, CloseOtherPrograms,
                     FolderMissing, MainProgramStillRunning, CloseMainProgramFirst,
                     MainProgramNotRunning, CheckCommandSetting, StartByHand, CommandNamesNoFile,
                     SettingNamesNoFile, AlreadyRunning, RuleFileEmpty, CopySampleRules,
                     MainProgramClosedLate, MainProgramRestartedLate, LinesLeftIndex, PreviousIndexKept,
                     HowToPutBack };

// The text in UTF-8: Japanese when japanese, English otherwise. %1 and %2
// stand for what MessageWith puts in.
//   RuleFileMissing        the whole text
//   FileUnreadable         follows a file's name and one blank
//   MainProgramNotClosed   the whole text
//   MainProgramNotStarted  the whole text
//   ProgramFolderUnusable  the whole text
//   IndexNotWritten        the whole text
//   ReportAt               a label a path follows
//   Preparing              the dialog's status until the first match
//   WaitingForMainProgram  the dialog's status while the launcher closes
//   MainProgramLeftRunning what to fix follows, one thing a line
//   CloseOtherPrograms     what to do when another program holds a file
//   FolderMissing          %1 a folder that does not exist
//   MainProgramStillRunning, CloseMainProgramFirst  after a launcher that did not close
//   MainProgramNotRunning, StartByHand  after a restart that failed
//   CheckCommandSetting    %1 the settings file, %2 drovikCommandLine as it holds it
//   CommandNamesNoFile     why the restart failed when it was not the system
//   SettingNamesNoFile     %1 and %2 as for CheckCommandSetting
//   AlreadyRunning         the whole text
//   RuleFileEmpty          %1 the rule file, there but with no rule in it
//   CopySampleRules        %1 the rule file the release's sample is to become
//   MainProgramClosedLate, MainProgramRestartedLate  the whole text, after a
//                          launcher that closed once the wait had ended
//   LinesLeftIndex         %1 lines that left the index, %2 the previous index's
//   PreviousIndexKept      %1 the backup of the previous index
//   HowToPutBack           %1 the backup's name, %2 the index's
const char* MessageText(Message message, bool japanese);
// The text with %1, %2 … replaced by values, in UTF-8.
std::string MessageWith(Message message, bool japanese, const std::vector<std::string>& values);

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_MESSAGES_H_
