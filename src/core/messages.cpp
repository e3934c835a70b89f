/*
 * Maps each Message to a pair of fixed UTF-8 literals, one Japanese and one English, and picks one
 * by the caller's flag. MessageText hands back the chosen literal itself, so the pointer stays
 * valid for the whole run. MessageWith copies that text while putting values in for %1, %2 …,
 * chosen by number so each language may order them its own way. No state is kept between calls.
 */
#include "core/messages.h"

#include <cstddef>

namespace drovik {

namespace {

struct Texts {
  const char* japanese;
  const char* english;
};

// A switch with no default, so a compiler that warns on unhandled enumerators flags any Message
// added to the enum but not here; each case returns both spellings together.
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
    case Message::CloseOtherPrograms:
      return {"ほかのプログラムを閉じてから、もう一度実行してください",
              "Close the other programs, then run drovikScan again"};
    case Message::FolderMissing:
      return {"フォルダー %1 がありません", "the folder %1 does not exist"};
    case Message::MainProgramStillRunning:
      return {"drovik はまだ動いています", "drovik is still running"};
    case Message::CloseMainProgramFirst:
      return {"drovik を閉じてから、もう一度実行してください", "Close drovik, then run drovikScan again"};
    case Message::MainProgramNotRunning:
      return {"drovik は今動いていません", "drovik is not running now"};
    case Message::CheckCommandSetting:
      // The English text names %2 before %1: MessageWith fills by number, not position, so callers
      // pass the settings file first whatever the language.
      return {"%1 の drovikCommandLine=%2 を確かめてください", "Check drovikCommandLine=%2 in %1"};
    case Message::StartByHand:
      return {"drovik は手動で起動できます", "You can start drovik by hand"};
    case Message::CommandNamesNoFile:
      return {"コマンドがどのファイルも指していません", "the command names no file"};
    case Message::SettingNamesNoFile:
      return {"%1 の drovikCommandLine=%2 はどのファイルも指していません",
              "drovikCommandLine=%2 in %1 names no file"};
    case Message::AlreadyRunning:
      return {"drovikScan はすでに実行中のため、今回は何もしないで終了しました。",
              "drovikScan is already running, so this run did nothing."};
    case Message::RuleFileEmpty:
      return {"%1 に規則が 1 行もありません。", "%1 holds no rule."};
    case Message::CopySampleRules:
      return {"ScanRule.sample.ini をコピーして、%1 を作ってください。",
              "Copy ScanRule.sample.ini to %1."};
    case Message::MainProgramClosedLate:
      return {"drovik は終了に時間がかかったため、索引を書き換えませんでした",
              "drovik took too long to close, so the index was not rewritten"};
    case Message::MainProgramRestartedLate:
      return {"drovik は終了に時間がかかったため、索引は書き換えず、drovik を起動し直しました",
              "drovik took too long to close: the index was not rewritten, and drovik was started again"};
    case Message::LinesLeftIndex:
      return {"索引から %1 行が外れました (前回の索引は %2 行)",
              "%1 lines left the index (the previous index held %2)"};
    case Message::PreviousIndexKept:
      return {"前回の索引は %1 に残してあります", "The previous index is kept as %1"};
    case Message::HowToPutBack:
      return {"元に戻すには、drovik を閉じてから %1 の名前を %2 に変えてください",
              "To put it back, close drovik and rename %1 to %2"};
  }
  // Only a value outside the enumeration gets here.
  return {"", ""};
}

}  // namespace

const char* MessageText(Message message, bool japanese) {
  const Texts texts = TextsOf(message);
  return japanese ? texts.japanese : texts.english;
}

// One pass, so that a value holding "%1" stays as it is.
std::string MessageWith(Message message, bool japanese, const std::vector<std::string>& values) {
  // Copied so the loop can look one byte ahead by index; out grows from empty and is never scanned
  // again.
  const std::string text = MessageText(message, japanese);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // n is the byte after the current one as a zero-based index. For "%1 holds no rule." with
    // values {"a.ini"}, byte 0 is '%', the next is '1', n is 0, and out becomes "a.ini holds no
    // rule.". On the last byte n is values.size(), so nothing is read past the end.
    const size_t n = i + 1 < text.size() ? static_cast<size_t>(text[i + 1] - '1') : values.size();
    // With too few values, "%2" and one value gives n 1, not below 1, so '%' and then '2' are
    // copied as plain text.
    if (text[i] == '%' && n < values.size()) {
      out += values[n];
      // Skips the digit just used, so it does not follow the value.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace drovik
