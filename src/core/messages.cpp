#include "core/messages.h"

namespace drovik {

namespace {

struct Texts {
  const char* japanese;
  const char* english;
};

Texts TextsOf(Message message) {
  switch (message) {
    case Message::RuleFileMissing:
      return {"ScanRule.ini が見つかりませんでした", "ScanRule.ini was not found"};
    case Message::FileUnreadable:
      return {"を読み込めませんでした", "could not be read"};
    case Message::MainProgramNotClosed:
      return {"drovik が終了しないため、索引を書き換えませんでした",
              "drovik did not close, so the index was not rewritten"};
    case Message::MainProgramNotStarted:
      return {"drovik を起動し直せませんでした", "drovik could not be started again"};
    case Message::ProgramFolderUnusable:
      return {"drovikScan.exe のあるフォルダーに移れませんでした",
              "Cannot use the folder of drovikScan.exe"};
    case Message::IndexNotWritten:
      return {"索引を書き込めませんでした", "The index could not be written"};
    case Message::ReportAt:
      return {"報告: ", "Report: "};
    case Message::Preparing:
      return {"準備中…", "Preparing…"};
    case Message::WaitingForMainProgram:
      return {"drovik の終了を待っています…", "Waiting for drovik to close…"};
    case Message::MainProgramLeftRunning:
      return {"drovik を終了させず、索引も書き換えませんでした。次を直してください:",
              "drovik was left running and the index was not rewritten. Fix this:"};
  }
  // Only a value outside the enumeration gets here.
  return {"", ""};
}

}  // namespace

const char* MessageText(Message message, bool japanese) {
  const Texts texts = TextsOf(message);
  return japanese ? texts.japanese : texts.english;
}

}  // namespace drovik
