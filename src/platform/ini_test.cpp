// One table of settings-file cases for both builds: natively it checks our own
// INI layer, under Wine the system's GetPrivateProfileIntA,
// GetPrivateProfileStringA and WritePrivateProfileStringA. A write row holds
// the bytes of an edit in place and, where Wine writes other bytes, Wine's
// too (see WriteCase).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "test_util.h"
#endif

namespace {

// The fallback of every string row unless the row gives its own; three letters, so a fallback is
// never mistaken for a value the file holds.
const char kFallback[] = "def";

// Builds the long values that push past the 519-byte cut of a string and the 29 characters an
// integer read takes.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A file whose [GENERAL] section holds one line.
std::string General(const std::string& line) { return "[GENERAL]\r\n" + line + "\r\n"; }

// "あ" in the platform's narrow code page: two bytes in code page 932 (the one
// the Wine runs use), three in UTF-8.
#ifdef _WIN32
const char kWideChar[] = "\x82\xA0";
#else
// In UTF-8 the character takes three bytes, so 518 'x' and one of it make 521 bytes, past the
// 519-byte cut; with the two bytes of code page 932 they make 520, also past it, so in both builds
// the cut row keeps only the 518 'x'.
const char kWideChar[] = "\xE3\x81\x82";
#endif

// A fresh file name per row: the system keeps parsed files cached by name, so
// a name is never used twice in one run.
std::string RowFile(const char* table, size_t row) {
  // A trailing separator from TempDir is dropped, so the folder reaches TemporaryNameIn without
  // one.
  std::string folder = testing::TempDir();
  if (!folder.empty() && folder.back() == platform::kSeparator) folder.pop_back();
  // Table name and row number go into the name, e.g. "ini-int-3" for row 3 of the integer table,
  // so a file left by a failing row can be traced to it.
  const std::string prefix = std::string("ini-") + table + "-" + std::to_string(row);
  return platform::TemporaryNameIn(folder.c_str(), prefix.c_str());
}

// Binary mode, so CR, LF, a lone CR and NUL bytes reach the file exactly as the row spells them.
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Binary mode keeps the line ends that the write rows compare byte by byte; a file that cannot be
// opened reads as an empty string.
std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shows CR and LF so that a byte difference in line ends is visible.
std::string Visible(const std::string& s) {
  // Each LF is shown as "\n" and then really breaks the line, so "A=1\r\n" prints as `A=1\r\n` on
  // a line of its own and the two files in a failure message line up line by line.
  std::string out;
  for (char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Reads ---------------------------------------------------------------------

struct IntCase {
  // Describes the row in the failure message; the index is printed beside it.
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  int32_t expected;
  // The file is then never written, so the read meets a path with nothing behind it.
  bool present = true;  // false: no file at all
};

// Distinct from 0, so a row whose text parses to 0 ("abc", "-") is told apart from one that gives
// the fallback (empty value, no '=').
const int32_t kIntFallback = 77;

// The wrap rows are taken modulo 2^32 into a signed 32-bit value: 99999999999 less 23 times
// 4294967296 leaves 1215752191, and 2147483648 lands on INT32_MIN.
const IntCase kIntCases[] = {
    {"missing file", "", "GENERAL", "Key", kIntFallback, false},
    {"missing section", "[Other]\r\nKey=5\r\n", "GENERAL", "Key", kIntFallback},
    {"missing key", General("Other=5"), "GENERAL", "Key", kIntFallback},
    {"names in any case, blanks around them and '='", "  [ general ]  \r\n  kEY  =  5  \r\n",
     "GENERAL", "Key", 5},
    {"requested names are trimmed too", General("Key=5"), " GENERAL ", " Key ", 5},
    {"plain", General("Key=42"), "GENERAL", "Key", 42},
    {"minus sign", General("Key=-7"), "GENERAL", "Key", -7},
    {"plus sign", General("Key=+8"), "GENERAL", "Key", 8},
    {"trailing junk ends the number", General("Key=12abc"), "GENERAL", "Key", 12},
    {"hex with 0x", General("Key=0x1F"), "GENERAL", "Key", 31},
    {"an upper-case 0X is no prefix", General("Key=0X1F"), "GENERAL", "Key", 0},
    {"negative hex", General("Key=-0x10"), "GENERAL", "Key", -16},
    {"octal with 0o", General("Key=0o17"), "GENERAL", "Key", 15},
    {"binary with 0b", General("Key=0b101"), "GENERAL", "Key", 5},
    {"a leading zero is still decimal", General("Key=010"), "GENERAL", "Key", 10},
    {"overflow wraps modulo 2^32", General("Key=99999999999"), "GENERAL", "Key", 1215752191},
    {"below INT32_MIN wraps", General("Key=-2147483649"), "GENERAL", "Key", 2147483647},
    {"2^32 wraps to 0", General("Key=4294967296"), "GENERAL", "Key", 0},
    {"2^32-1 is -1", General("Key=4294967295"), "GENERAL", "Key", -1},
    {"2^31 is INT32_MIN", General("Key=2147483648"), "GENERAL", "Key", INT32_MIN},
    {"only the first 29 characters are read", General("Key=" + Repeat('1', 40)), "GENERAL",
     "Key", 1729917383},
    {"empty value gives the fallback", General("Key="), "GENERAL", "Key", kIntFallback},
    {"no '=' gives the fallback", General("Key"), "GENERAL", "Key", kIntFallback},
    {"empty quotes give the fallback", General("Key=\"\""), "GENERAL", "Key", kIntFallback},
    {"only a minus", General("Key=-"), "GENERAL", "Key", 0},
    {"only a plus", General("Key=+"), "GENERAL", "Key", 0},
    {"a blank after the sign", General("Key=- 5"), "GENERAL", "Key", 0},
    {"not a number", General("Key=abc"), "GENERAL", "Key", 0},
    {"double quotes are dropped", General("Key=\"12\""), "GENERAL", "Key", 12},
    {"single quotes are dropped", General("Key='12'"), "GENERAL", "Key", 12},
    {"an unmatched quote is junk", General("Key=\"12"), "GENERAL", "Key", 0},
    {"control characters before the digits are skipped", General("Key=\x01 5"), "GENERAL", "Key",
     5},
};

// Each row gets a fresh file, written only when the row says one exists, and removed after the
// check; removing a path that was never written fails and is ignored.
TEST(IniTest, ReadIntTable) {
  for (size_t i = 0; i < std::size(kIntCases); ++i) {
    const IntCase& c = kIntCases[i];
    const std::string path = RowFile("int", i);
    // An empty file string with present true still creates an empty file, which differs from the
    // missing-file row.
    if (c.present) Put(path, c.file);
    EXPECT_EQ(platform::ReadIniInt(path.c_str(), c.section, c.key, kIntFallback), c.expected)
        << "row " << i << ": " << c.what;
    std::remove(path.c_str());
  }
}

// Like IntCase, with a per-row fallback so the last row can show how the fallback itself is
// trimmed and unquoted.
struct StringCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;
  // The default copies kFallback, so most rows leave the fallback out.
  std::string fallback = kFallback;
  bool present = true;
};

// Quotes are dropped only when both ends of the value carry the same kind of quote, and the
// 519-byte cut comes after that: 600 'x' in quotes come back as 519 'x', while 519 'z' in quotes
// come back as 518.
const StringCase kStringCases[] = {
    {"missing file", "", "GENERAL", "Key", kFallback, kFallback, false},
    {"missing section", "[Other]\r\nKey=v\r\n", "GENERAL", "Key", kFallback},
    {"missing key", General("Other=v"), "GENERAL", "Key", kFallback},
    {"names in any case, blanks around them, '=' and the value",
     "  [ GeNeRaL ]  \r\n  kEy  =  v a l  \r\n", "GENERAL", "Key", "v a l"},
    {"tabs are blanks too", General("\tKey\t=\tv\t"), "GENERAL", "Key", "v"},
    {"^Z is a blank too", General("Key=\x1Av\x1A"), "GENERAL", "Key", "v"},
    {"blanks inside a name matter", General("Key Name=v"), "GENERAL", "key  name", kFallback},
    {"double quotes are dropped", General("Key=\"quoted\""), "GENERAL", "Key", "quoted"},
    {"single quotes are dropped", General("Key='single'"), "GENERAL", "Key", "single"},
    {"blanks inside the quotes stay", General("Key=  \" spaced \"  "), "GENERAL", "Key",
     " spaced "},
    {"an unmatched opening quote stays", General("Key=\"open"), "GENERAL", "Key", "\"open"},
    {"an unmatched closing quote stays", General("Key=close\""), "GENERAL", "Key", "close\""},
    {"different quotes stay", General("Key=\"mixed'"), "GENERAL", "Key", "\"mixed'"},
    {"quotes not at the start stay", General("Key=x\"y\""), "GENERAL", "Key", "x\"y\""},
    {"empty quotes give an empty value", General("Key=\"\""), "GENERAL", "Key", ""},
    {"one quote alone stays", General("Key=\""), "GENERAL", "Key", "\""},
    {"'=' inside the value", General("Key=a=b=c"), "GENERAL", "Key", "a=b=c"},
    {"empty value is no fallback", General("Key="), "GENERAL", "Key", ""},
    {"a comment line is not the key", "[GENERAL]\r\n;Key=commented\r\nKey=real\r\n", "GENERAL",
     "Key", "real"},
    {"a comment line is an entry of its own name", "[GENERAL]\r\n;Key=commented\r\n", "GENERAL",
     ";Key", "commented"},
    {"duplicate keys: the first wins", "[GENERAL]\r\nKey=first\r\nKey=second\r\n", "GENERAL", "Key",
     "first"},
    {"duplicate sections: a later one is never searched",
     "[GENERAL]\r\nA=1\r\n[Other]\r\n[general]\r\nKey=second\r\n", "GENERAL", "Key", kFallback},
    {"a line without '=' hides a later key", "[GENERAL]\r\nKey\r\nKey=later\r\n", "GENERAL", "Key",
     kFallback},
    {"LF line ends", "[GENERAL]\nKey=lf\n", "GENERAL", "Key", "lf"},
    {"a lone CR ends a line", "[GENERAL]\rA=1\rKey=cr", "GENERAL", "Key", "cr"},
    {"last line without line end", "[GENERAL]\r\nKey=last", "GENERAL", "Key", "last"},
    {"text after ']' is ignored", "[GENERAL] ; note\r\nKey=v\r\n", "GENERAL", "Key", "v"},
    {"the name runs to the last ']'", "[A]B]\r\nKey=v\r\n", "A]B", "Key", "v"},
    {"'[' without ']' is no header", "[Other]\r\n[GENERAL\r\nKey=v\r\n", "Other", "Key", "v"},
    {"keys before the first header are in no section", "Key=top\r\n[GENERAL]\r\n", "GENERAL",
     "Key", kFallback},
    {"a UTF-8 mark before the first header", "\xEF\xBB\xBF[GENERAL]\r\nKey=v\r\n", "GENERAL", "Key",
     "v"},
    {"a long value is cut to 519 bytes", General("Key=" + Repeat('x', 600)), "GENERAL", "Key",
     Repeat('x', 519)},
    {"a long quoted value keeps no quote", General("Key=\"" + Repeat('x', 600) + "\""), "GENERAL",
     "Key", Repeat('x', 519)},
    {"518 characters in quotes fit", General("Key=\"" + Repeat('y', 518) + "\""), "GENERAL", "Key",
     Repeat('y', 518)},
    {"519 characters in quotes lose the last one", General("Key=\"" + Repeat('z', 519) + "\""),
     "GENERAL", "Key", Repeat('z', 518)},
    {"the cut never splits a character",
     General("Key=" + Repeat('x', 518) + kWideChar + kWideChar), "GENERAL", "Key",
     Repeat('x', 518)},
    {"the fallback loses trailing spaces, then its quotes", General("Other=v"), "GENERAL", "Key",
     "def", "\"def\"  "},
};

// Same per-row file handling as the integer table; the fallback is passed as a C string from the
// row's own std::string, which outlives the call.
TEST(IniTest, ReadStringTable) {
  for (size_t i = 0; i < std::size(kStringCases); ++i) {
    const StringCase& c = kStringCases[i];
    const std::string path = RowFile("str", i);
    if (c.present) Put(path, c.file);
    EXPECT_EQ(platform::ReadIniString(path.c_str(), c.section, c.key, c.fallback.c_str()),
              c.expected)
        << "row " << i << ": " << c.what;
    std::remove(path.c_str());
  }
}

// Whether the value as the file holds it stands in double quotes: what the
// reader of one key takes off, and only then.
TEST(IniTest, StoredInQuotesTable) {
  // Per these rows, true only where the first and last non-blank characters of the first matching
  // key's value are both double quotes and are two separate characters; a lone quote or single
  // quotes give false.
  const struct {
    const char* what;
    std::string file;
    bool inQuotes;
  } cases[] = {
      {"missing key", General("Other=\"v\""), false},
      {"plain", General("Key=v"), false},
      {"double quotes", General("Key=\"v\""), true},
      {"blanks around the quotes", General("Key =  \"a\" \"b\"  "), true},
      {"quoted arguments at the end only", General("Key=a \"b c\""), false},
      {"a quoted name only", General("Key=\"a\" b"), false},
      {"single quotes", General("Key='v'"), false},
      {"mixed quotes", General("Key=\"v'"), false},
      {"one quote alone", General("Key=\""), false},
      {"empty quotes", General("Key=\"\""), true},
      {"names in any case", General("kEY=\"v\""), true},
      {"the first of two keys answers", "[GENERAL]\r\nKey=v\r\nKey=\"w\"\r\n", false},
      {"a line without '=' hides a later key", "[GENERAL]\r\nKey\r\nKey=\"w\"\r\n", false},
      {"another section's key", "[Other]\r\nKey=\"v\"\r\n[GENERAL]\r\nKey=v\r\n", false},
  };
  // Each row gets its own file name, like the other tables.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = RowFile("quoted", i);
    Put(path, cases[i].file);
    {
      // The inner block ends the SettingsFile's life before std::remove runs on its path.
      const platform::SettingsFile file(path.c_str());
      // The section and key are the same for every row; only the file differs.
      EXPECT_EQ(file.StoredInQuotes("GENERAL", "Key"), cases[i].inQuotes) << "row " << i << ": " << cases[i].what;
    }
    std::remove(path.c_str());
  }
}

#ifndef _WIN32
// A caller's buffer holds a C string, so a NUL byte in the file ends the value
// there; the value read never holds one. Written back, it reads the same.
TEST(IniTest, NulInValueEndsItNativeOnly) {
  // Row 0 of its own table name, so this file never shares a name with a table row.
  const std::string path = RowFile("nul", 0);
  // The literal holds NUL bytes inside it; sizeof less one keeps them all and drops only the
  // terminator the literal adds.
  const char bytes[] = "[GENERAL]\r\nKey=ab\0cd\r\nQuoted=\"x\0y\"\r\n";
  // The length is passed explicitly, since a std::string built from the pointer alone would stop
  // at the first NUL.
  Put(path, std::string(bytes, sizeof bytes - 1));
  // "ab" only: the bytes "cd" after the NUL never reach the caller.
  const std::string value = platform::ReadIniString(path.c_str(), "GENERAL", "Key", kFallback);
  EXPECT_EQ(value, "ab");
  // Inside quotes too the NUL ends the value, so the closing quote is never seen and "x" comes
  // back without its opening quote.
  EXPECT_EQ(platform::ReadIniString(path.c_str(), "GENERAL", "Quoted", kFallback), "x");
  // Writing the shortened value back must leave a file that reads as the same "ab".
  ASSERT_TRUE(platform::WriteIniString(path.c_str(), "GENERAL", "Key", value.c_str()));
  EXPECT_EQ(platform::ReadIniString(path.c_str(), "GENERAL", "Key", kFallback), value);
  std::remove(path.c_str());
}
#endif

// Writes --------------------------------------------------------------------

struct WriteCase {
  // The row's label in failure messages.
  const char* what;
  // The file's bytes before the write; ignored when present is false.
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  // The file's bytes once the write returned, edited in place as Windows and
  // our layer do it.
  std::string afterInPlace;
  // Wine's bytes, set only where they differ: Wine saves the whole file again
  // on any change, tidied (blank lines gone, no blanks around '=' or inside
  // "[ ]", CR LF everywhere), where Windows and our layer edit in place.
  std::optional<std::string> afterWine = std::nullopt;
  // False: no file exists before the write, so the write must create it.
  bool present = true;
};

// Odd spacing, comments, blank lines and LF line ends.
const char kUntidy[] =
    "; top comment\n"
    "\n"
    "[Other]\n"
    "  odd  =  spacing  \n"
    "\n"
    "[ GENERAL ]\n"
    "; inner = comment\n"
    "hashSize = 1\n"
    "Plain\n"
    "\n"
    "\n"
    "[Last]\n"
    "z=9\n";

// kUntidy as Wine saves it, given the lines of [GENERAL] below its header and
// what ends up after [Last].
std::string UntidyAsWine(const std::string& general, const std::string& tail = "") {
  // The lines of [GENERAL] go after the comment that Wine keeps, tidied to "; inner=comment"; tail
  // is what Wine puts after [Last], such as a new section.
  return "; top comment\r\n[Other]\r\nodd=spacing\r\n[GENERAL]\r\n; inner=comment\r\n" + general +
         "[Last]\r\nz=9\r\n" + tail;
}

// In-place results keep a file's own line ends on lines already there, while each new line gets CR
// LF, as in "C=3\r\n" after LF lines.
const WriteCase kWriteCases[] = {
    {"a missing file is created", "", "GENERAL", "Key", "v", "[GENERAL]\r\nKey=v\r\n", {}, false},
    {"an empty file", "", "GENERAL", "Key", "v", "[GENERAL]\r\nKey=v\r\n"},
    {"replaced in place, the file's case of names kept",
     "[general]\r\nhashSize=1\r\nb=2\r\n[Last]\r\nz=9\r\n", "GENERAL", "HASHSIZE", "42",
     "[general]\r\nhashSize=42\r\nb=2\r\n[Last]\r\nz=9\r\n"},
    {"a change in an untidy file touches only the key's line", kUntidy, "general", "HASHSIZE", "42",
     "; top comment\n"
     "\n"
     "[Other]\n"
     "  odd  =  spacing  \n"
     "\n"
     "[ GENERAL ]\n"
     "; inner = comment\n"
     "hashSize=42\n"
     "Plain\n"
     "\n"
     "\n"
     "[Last]\n"
     "z=9\n",
     UntidyAsWine("hashSize=42\r\nPlain\r\n")},
    {"a new key goes after the section's last line, before its blank lines", kUntidy, "GENERAL",
     "NewKey", "v",
     "; top comment\n"
     "\n"
     "[Other]\n"
     "  odd  =  spacing  \n"
     "\n"
     "[ GENERAL ]\n"
     "; inner = comment\n"
     "hashSize = 1\n"
     "Plain\n"
     "NewKey=v\r\n"
     "\n"
     "\n"
     "[Last]\n"
     "z=9\n",
     UntidyAsWine("hashSize=1\r\nPlain\r\nNewKey=v\r\n")},
    {"a new key goes after a comment at the section's end",
     "[GENERAL]\r\nA=1\r\n; tail\r\n\r\n[B]\r\nb=1\r\n", "GENERAL", "New", "v",
     "[GENERAL]\r\nA=1\r\n; tail\r\nNew=v\r\n\r\n[B]\r\nb=1\r\n",
     "[GENERAL]\r\nA=1\r\n; tail\r\nNew=v\r\n[B]\r\nb=1\r\n"},
    {"a missing section goes at the end with no blank line", kUntidy, "NewSec", "K", "v",
     std::string(kUntidy) + "[NewSec]\r\nK=v\r\n",
     UntidyAsWine("hashSize=1\r\nPlain\r\n", "[NewSec]\r\nK=v\r\n")},
    {"the same value again leaves the file untouched", kUntidy, "GENERAL", "hashSize", "1",
     kUntidy},
    {"leading blanks of the value are dropped before comparing", "[GENERAL]\nKey=x\n", "GENERAL",
     "Key", "  x", "[GENERAL]\nKey=x\n"},
    {"a value differing in case is a change", "[GENERAL]\nKey=abc\n", "GENERAL", "Key", "ABC",
     "[GENERAL]\nKey=ABC\n", "[GENERAL]\r\nKey=ABC\r\n"},
    {"the value keeps its trailing blanks", "[GENERAL]\r\nKey=x\r\n", "GENERAL", "Key", "  a b  ",
     "[GENERAL]\r\nKey=a b  \r\n"},
    {"quotes and '=' are written as given", "[GENERAL]\r\n", "GENERAL", "Key", "\"a=b\"",
     "[GENERAL]\r\nKey=\"a=b\"\r\n"},
    {"an empty value", "[GENERAL]\r\n", "GENERAL", "Key", "", "[GENERAL]\r\nKey=\r\n"},
    {"new names lose only their leading blanks", "[A]\r\na=1\r\n", " New ", " K ", "v",
     "[A]\r\na=1\r\n[New ]\r\nK =v\r\n"},
    {"an existing name is found trimmed", "[A]\r\nK=1\r\n", " a ", " k ", "v", "[A]\r\nK=v\r\n"},
    {"last line without line end", "[GENERAL]\r\nA=1\r\nB=2", "GENERAL", "C", "3",
     "[GENERAL]\r\nA=1\r\nB=2\r\nC=3\r\n"},
    {"a line without '=' takes the value", "[GENERAL]\r\nKey\r\nA=1\r\n", "GENERAL", "key", "v",
     "[GENERAL]\r\nKey=v\r\nA=1\r\n"},
    {"duplicate keys: the first is replaced", "[GENERAL]\r\nKey=1\r\nKey=2\r\n", "GENERAL", "Key",
     "3", "[GENERAL]\r\nKey=3\r\nKey=2\r\n"},
    {"duplicate sections: a new key goes to the first",
     "[GENERAL]\r\nA=1\r\n[general]\r\nKey=1\r\n", "GENERAL", "Key", "2",
     "[GENERAL]\r\nA=1\r\nKey=2\r\n[general]\r\nKey=1\r\n"},
    {"keys before the first header stay on top", "top=1\n; note\n[GENERAL]\nKey=1\n", "GENERAL",
     "Key", "2", "top=1\n; note\n[GENERAL]\nKey=2\n", "top=1\r\n; note\r\n[GENERAL]\r\nKey=2\r\n"},
    {"a UTF-8 mark stays", "\xEF\xBB\xBF[GENERAL]\nKey=x\n", "GENERAL", "Key", "y",
     "\xEF\xBB\xBF[GENERAL]\nKey=y\n", "\xEF\xBB\xBF[GENERAL]\r\nKey=y\r\n"},
    {"a file of only a UTF-8 mark", "\xEF\xBB\xBF", "GENERAL", "Key", "v",
     "\xEF\xBB\xBF[GENERAL]\r\nKey=v\r\n"},
    {"a second UTF-8 mark is part of the line", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\nK=1\r\n", "A", "K",
     "v", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\nK=1\r\n[A]\r\nK=v\r\n"},
    // What an edit in place keeps.
    {"blank lines stay", "[GENERAL]\r\n\r\nA=1\r\n\r\nB=2\r\n\r\n[Next]\r\nn=1\r\n", "GENERAL", "B",
     "3", "[GENERAL]\r\n\r\nA=1\r\n\r\nB=3\r\n\r\n[Next]\r\nn=1\r\n",
     "[GENERAL]\r\nA=1\r\nB=3\r\n[Next]\r\nn=1\r\n"},
    {"LF lines stay, a new line gets CR LF", "[GENERAL]\nA=1\nB=2\n", "GENERAL", "C", "3",
     "[GENERAL]\nA=1\nB=2\nC=3\r\n", "[GENERAL]\r\nA=1\r\nB=2\r\nC=3\r\n"},
    {"a lone CR line end stays", "[GENERAL]\rA=1\rB=2\r", "GENERAL", "A", "9",
     "[GENERAL]\rA=9\rB=2\r", "[GENERAL]\r\nA=9\r\nB=2\r\n"},
    {"comments with odd spacing stay",
     "  ;  odd  =  comment  \r\n[GENERAL]\r\n\t# note = x \r\nKey = 1\r\n", "GENERAL", "Key", "2",
     "  ;  odd  =  comment  \r\n[GENERAL]\r\n\t# note = x \r\nKey=2\r\n",
     ";  odd=comment\r\n[GENERAL]\r\n# note=x\r\nKey=2\r\n"},
    {"a change in one section leaves another's odd spacing alone",
     "[ Other ]  \r\n  odd  =  spacing  \r\n\r\n[GENERAL]\r\nKey=1\r\n", "GENERAL", "Key", "2",
     "[ Other ]  \r\n  odd  =  spacing  \r\n\r\n[GENERAL]\r\nKey=2\r\n",
     "[Other]\r\nodd=spacing\r\n[GENERAL]\r\nKey=2\r\n"},
    {"the changed line is written tidy, its header left as it is",
     "[ GENERAL ] ; note\r\n\tKey\t=\t1\t\r\n", "GENERAL", "key", "2",
     "[ GENERAL ] ; note\r\nKey=2\r\n", "[GENERAL]\r\nKey=2\r\n"},
    {"a changed last line without line end gets none", "[GENERAL]\r\nKey=1", "GENERAL", "Key", "2",
     "[GENERAL]\r\nKey=2", "[GENERAL]\r\nKey=2\r\n"},
    {"a new key in an empty section goes right after the header", "[GENERAL]\r\n\r\n[B]\r\nb=1\r\n",
     "GENERAL", "New", "v", "[GENERAL]\r\nNew=v\r\n\r\n[B]\r\nb=1\r\n",
     "[GENERAL]\r\nNew=v\r\n[B]\r\nb=1\r\n"},
    {"a new key after a header without line end", "[GENERAL]", "GENERAL", "Key", "v",
     "[GENERAL]\r\nKey=v\r\n"},
    {"a new key in the last section stays before the blank lines at the end",
     "[GENERAL]\r\nA=1\r\n\r\n \t\r\n", "GENERAL", "New", "v",
     "[GENERAL]\r\nA=1\r\nNew=v\r\n\r\n \t\r\n", "[GENERAL]\r\nA=1\r\nNew=v\r\n"},
    {"a missing section goes after blank lines at the end", "[A]\r\na=1\r\n\r\n", "B", "K", "v",
     "[A]\r\na=1\r\n\r\n[B]\r\nK=v\r\n", "[A]\r\na=1\r\n[B]\r\nK=v\r\n"},
    {"a missing section after a last line without line end", "[A]\r\na=1", "B", "K", "v",
     "[A]\r\na=1\r\n[B]\r\nK=v\r\n"},
};

// One loop over every row: write, read the bytes back, compare them with the form the build
// expects.
TEST(IniTest, WriteTable) {
  for (size_t i = 0; i < std::size(kWriteCases); ++i) {
    const WriteCase& c = kWriteCases[i];
    // A second result only where the two ways of writing differ.
    if (c.afterWine) {
      // A Wine form equal to the in-place form would only repeat it, so the table is kept to
      // differences.
      EXPECT_NE(*c.afterWine, c.afterInPlace) << "row " << i << ": " << c.what;
    }
#ifdef _WIN32
    // The Windows builds run their tests under Wine.
    const std::string& expected = c.afterWine ? *c.afterWine : c.afterInPlace;
#else
    // The native layer edits in place, so the Wine form is never used here.
    const std::string& expected = c.afterInPlace;
#endif
    // A fresh name per row, so no parsed copy of an earlier row's file is found under it.
    const std::string path = RowFile("write", i);
    // Missing-file rows write nothing, so the write call must create the file.
    if (c.present) Put(path, c.before);
    // The write must report success in every row, including those that leave the file untouched.
    EXPECT_TRUE(platform::WriteIniString(path.c_str(), c.section, c.key, c.value))
        << "row " << i << ": " << c.what;
    // The bytes are read only after the write returned, so they are what any later reader of the
    // file sees.
    const std::string after = Get(path);
    EXPECT_EQ(after, expected) << "row " << i << ": " << c.what << "\n got:\n"
                               << Visible(after) << "\n expected:\n"
                               << Visible(expected);
    // Each row removes its file, so a row never reads an earlier row's bytes.
    std::remove(path.c_str());
  }
}

#ifndef _WIN32
// Natively a write replaces the whole file in one step (a run killed during
// it leaves the old file or the new one); what that must not change.
class IniReplaceTest : public testing::Test {
 protected:
  // A RowFile name is used as a folder of its own, so the listing in Names holds only what the
  // test and the write leave in it.
  void SetUp() override {
    folder_ = RowFile("replace", 0);
    std::filesystem::create_directories(folder_);
  }
  // Owner permissions are added back first so remove_all can enter and empty a folder a test may
  // have closed; errors are ignored so teardown never fails a test.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  // Sorted, so the comparison does not depend on the order the directory iterator returns names
  // in.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string folder_;
};

TEST_F(IniReplaceTest, NoTemporaryFileStaysAndAReaderHoldsTheOldBytes) {
  // The settings file lives straight in the test's folder, so any file the writes leave beside it
  // shows in Names.
  const std::string path = folder_ + "/drovikScan.ini";
  Put(path, General("K=old"));
  // Opened before both writes: if the file were cut and rewritten, this stream would see the new
  // bytes instead of the old ones.
  std::ifstream reader(path, std::ios::binary);
  EXPECT_TRUE(platform::WriteIniString(path.c_str(), "GENERAL", "K", "new"));
  // A second write adds a key, so both a change and an addition pass through the replacement.
  EXPECT_TRUE(platform::WriteIniString(path.c_str(), "GENERAL", "L", "added"));
  EXPECT_EQ(Get(path), "[GENERAL]\r\nK=new\r\nL=added\r\n");
  // Exactly one name: nothing a write made along the way stays behind in the folder.
  EXPECT_EQ(Names(), std::vector<std::string>{"drovikScan.ini"});
  // The file was replaced, not cut and rewritten under the open reader.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), General("K=old"));
}

// The write goes through a symbolic link; what is checked is that the link survives as a link and
// the target file holds the change.
TEST_F(IniReplaceTest, ALinkStaysALinkAndTheFileKeepsItsPermissions) {
  namespace fs = std::filesystem;
  // A subfolder holds the real file, so the link's relative target crosses a folder.
  fs::create_directories(folder_ + "/real");
  const std::string real = folder_ + "/real/settings.ini";
  const std::string link = folder_ + "/drovikScan.ini";
  Put(real, General("K=old"));
  // Owner read and write only, so any bits a replaced file gained or lost show in the check below.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  // The target is relative, resolved from the link's own folder.
  fs::create_symlink("real/settings.ini", link);

  EXPECT_TRUE(platform::WriteIniString(link.c_str(), "GENERAL", "K", "new"));

  // Replacing the name would have turned the link into a plain file.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Get(real), General("K=new"));
  // Only the permission bits are compared; masking with perms::all drops any other bits the status
  // holds.
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The top level holds only the link and the subfolder: no temporary file stays beside the link.
  EXPECT_EQ(Names(), (std::vector<std::string>{"drovikScan.ini", "real"}));
}

// Where the permission bits bind (as nobody, when the tests run as root), a
// folder closed to new files has no room for the temporary file: the file is
// edited in place.
TEST_F(IniReplaceTest, AFolderClosedToNewFilesStillHasItsFileWritten) {
  // A folder of its own, apart from folder_, for the permission change made below.
  testutil::TempFolder tmp;
  const std::string path = tmp / "drovikScan.ini";
  Put(path, General("K=old"));
  // The lambda's result becomes written; the folder is closed and the write made inside the call,
  // not in the test's own process state.
  const bool written = testutil::InChildAsNobody(tmp.path(), [&] {
    // 0500 leaves the owner read and search but not write, so no new entry can be made in the
    // folder, while the existing file can still be opened for writing.
    return chmod(tmp.path().c_str(), 0500) == 0 &&
           platform::WriteIniString(path.c_str(), "GENERAL", "K", "new");
  });
  // Write permission is restored so the folder and its file can be removed afterwards.
  chmod(tmp.path().c_str(), 0700);
  EXPECT_TRUE(written);
  EXPECT_EQ(Get(path), General("K=new"));
  // Exactly one entry: the file was changed where it stood and nothing else was created beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}
#endif

}  // namespace
