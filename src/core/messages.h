// What the program says to its user, in Japanese and in English, in one place.
#ifndef DROVIKSCAN_CORE_MESSAGES_H_
#define DROVIKSCAN_CORE_MESSAGES_H_

namespace drovik {

enum class Message { RuleFileMissing, FileUnreadable, MainProgramNotClosed, MainProgramNotStarted,
                     ProgramFolderUnusable, IndexNotWritten, ReportAt, Preparing,
                     WaitingForMainProgram, MainProgramLeftRunning };

// The text in UTF-8: Japanese when japanese, English otherwise.
//   RuleFileMissing        the whole text
//   FileUnreadable         follows a file's name and one blank
//   MainProgramNotClosed   the whole text
//   MainProgramNotStarted  the command follows on the next line
//   ProgramFolderUnusable  the whole text
//   IndexNotWritten        the whole text
//   ReportAt               a label a path follows
//   Preparing              the dialog's status until the first match
//   WaitingForMainProgram  the dialog's status while the launcher closes
//   MainProgramLeftRunning what to fix follows, one thing a line
const char* MessageText(Message message, bool japanese);

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_MESSAGES_H_
