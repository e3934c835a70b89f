// The words the user reads: Japanese byte for byte as the program has always
// shown them, English for everyone else.
#include "core/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace drovik {
namespace {

// One row of the table. name becomes the test's suffix and is what a failure prints. The Japanese
// text is spelled in hex escapes, so the expected bytes do not depend on how the compiler reads
// this file's encoding.
struct MessageCase {
  const char* name;
  Message message;
  const char* japanese;  // UTF-8
  const char* english;
};

// Rows for the first ten Message values, in enumeration order. Every row must match MessageText
// byte for byte, including the trailing blank of ReportAt and the escaped last character of the
// English Preparing and WaitingForMainProgram.
const MessageCase kMessages[] = {
    // ScanRule.ini が見つかりませんでした
    {"RuleFileMissing", Message::RuleFileMissing,
     "ScanRule.ini \xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81"
     "\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F",
     "ScanRule.ini was not found"},
    // を読み込めませんでした
    {"FileUnreadable", Message::FileUnreadable,
     "\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x9B\xE3\x82"
     "\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F",
     "could not be read"},
    // drovik が終了しないため、索引を書き換えませんでした
    {"MainProgramNotClosed", Message::MainProgramNotClosed,
     "drovik \xE3\x81\x8C\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xAA\xE3\x81\x84\xE3\x81\x9F"
     "\xE3\x82\x81\xE3\x80\x81\xE7\xB4\xA2\xE5\xBC\x95\xE3\x82\x92\xE6\x9B\xB8\xE3\x81\x8D\xE6\x8F"
     "\x9B\xE3\x81\x88\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F",
     "drovik did not close, so the index was not rewritten"},
    // drovik を起動し直せませんでした
    {"MainProgramNotStarted", Message::MainProgramNotStarted,
     "drovik \xE3\x82\x92\xE8\xB5\xB7\xE5\x8B\x95\xE3\x81\x97\xE7\x9B\xB4\xE3\x81\x9B\xE3\x81\xBE"
     "\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F",
     "drovik could not be started again"},
    // drovikScan.exe のあるフォルダーに移れませんでした
    {"ProgramFolderUnusable", Message::ProgramFolderUnusable,
     "drovikScan.exe \xE3\x81\xAE\xE3\x81\x82\xE3\x82\x8B\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3"
     "\x83\x80\xE3\x83\xBC\xE3\x81\xAB\xE7\xA7\xBB\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93"
     "\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F",
     "Cannot use the folder of drovikScan.exe"},
    // 索引を書き込めませんでした
    {"IndexNotWritten", Message::IndexNotWritten,
     "\xE7\xB4\xA2\xE5\xBC\x95\xE3\x82\x92\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE\xBC\xE3\x82\x81\xE3\x81"
     "\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F",
     "The index could not be written"},
    // 報告: (a path follows)
    {"ReportAt", Message::ReportAt, "\xE5\xA0\xB1\xE5\x91\x8A: ", "Report: "},
    // 準備中…
    {"Preparing", Message::Preparing, "\xE6\xBA\x96\xE5\x82\x99\xE4\xB8\xAD\xE2\x80\xA6", "Preparing\xE2\x80\xA6"},
    // drovik の終了を待っています…
    {"WaitingForMainProgram", Message::WaitingForMainProgram,
     "drovik \xE3\x81\xAE\xE7\xB5\x82\xE4\xBA\x86\xE3\x82\x92\xE5\xBE\x85\xE3\x81\xA3\xE3\x81"
     "\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE2\x80\xA6",
     "Waiting for drovik to close\xE2\x80\xA6"},
    // drovik を終了させず、索引も書き換えませんでした。次を直してください:
    {"MainProgramLeftRunning", Message::MainProgramLeftRunning,
     "drovik \xE3\x82\x92\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x95\xE3\x81\x9B\xE3\x81\x9A\xE3\x80"
     "\x81\xE7\xB4\xA2\xE5\xBC\x95\xE3\x82\x82\xE6\x9B\xB8\xE3\x81\x8D\xE6\x8F\x9B\xE3\x81\x88"
     "\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82\xE6"
     "\xAC\xA1\xE3\x82\x92\xE7\x9B\xB4\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81"
     "\x95\xE3\x81\x84:",
     "drovik was left running and the index was not rewritten. Fix this:"},
};

// Found by googletest through argument-dependent lookup. Printing only the name keeps a failing
// parameter's report readable instead of a dump of the struct's bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// Holds nothing of its own; TestWithParam supplies GetParam for each row.
class MessageTextTest : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageTextTest, JapaneseAsAlwaysEnglishOtherwise) {
  const MessageCase& c = GetParam();
  // Both sides are std::string so the contents are compared; EXPECT_EQ on two const char* would
  // compare addresses.
  EXPECT_EQ(std::string(MessageText(c.message, true)), c.japanese);
  EXPECT_EQ(std::string(MessageText(c.message, false)), c.english);
}

// The lambda names each instance after its row, so every name must be unique and made only of
// letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Messages, MessageTextTest, testing::ValuesIn(kMessages),
                         [](const testing::TestParamInfo<MessageCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace drovik
