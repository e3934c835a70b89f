// Rule text as a run reads it: split into lines, comment lines dropped, the
// lines classified, exclusions gathered and the fields of every folder and
// root rule parsed, with the trace the parsing writes. Every step is checked
// against a plain model of the rule language.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "platform/platform.h"
#include "scan/rules.h"
#include "test_util.h"

namespace {

using Lines = std::vector<std::string>;

// Checks that must hold for every input; a failure ends the run with the input.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// An input that starts with this byte and a count n stands for the rest
// repeated to n * 16 bytes (n = 255: about 4 kB), so that lines past the
// 519-byte limit come up without large seeds while every input stays quick.
// Lines of 100 kB and more are the unit and hostile tests' part.
constexpr uint8_t kRepeatMark = 0xFE;
constexpr size_t kRepeatStep = 16;

std::string InputText(const uint8_t* data, size_t size) {
  if (size > 2 && data[0] == kRepeatMark) {
    const std::string unit(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t length = data[1] * kRepeatStep;
    std::string text;
    while (text.size() < length) text += unit;
    return text;
  }
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The lines as a run reads them: the text with every NUL byte dropped where
// it stands, cut at every CR LF, empty pieces dropped. A lone CR or LF is
// part of a line.
Lines ModelLines(const std::string& bytes) {
  std::string text = bytes;
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  Lines lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    const std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
    if (!piece.empty()) lines.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The fields of a rule: the text cut at every ',', empty pieces dropped,
// each piece trimmed of spaces and tabs; what the trace shows is each trimmed
// field and a line end. The folder field then loses one trailing separator.
Lines ModelFields(const std::string& rule, std::string* trace) {
  Lines fields;
  size_t start = 0;
  for (;;) {
    const size_t end = rule.find(',', start);
    const std::string piece = rule.substr(start, end == std::string::npos ? end : end - start);
    if (!piece.empty()) fields.push_back(Trimmed(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& f : fields) *trace += f + "\n";
  if (!fields.empty() && !fields[0].empty() && fields[0].back() == platform::kSeparator) {
    fields[0].pop_back();
  }
  return fields;
}

bool IsModelRootRule(const std::string& line) {
  return line[0] == '\\' || line[0] == '.' || line[0] == platform::kSeparator ||
         (line.size() > 1 && line[1] == ':');
}

Lines Items(const drovik::StringList& list) { return testutil::Items(list); }

// What the program traces (to stderr, with tracing on) while it lives. The
// stream stderr names is swapped for one in memory: a write call per traced
// field would cost more than the code under test, and a sanitizer report,
// written straight to the descriptor, still shows.
class TraceCapture {
 public:
  TraceCapture() : saved_(stderr), memory_(open_memstream(&text_, &length_)) {
    Require(memory_ != nullptr, "the trace stream opens");
    stderr = memory_;
  }
  ~TraceCapture() { Take(); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Ends the capture and gives what it took.
  std::string Take() {
    if (!memory_) return std::string();
    stderr = saved_;
    std::fclose(memory_);
    memory_ = nullptr;
    std::string text(text_, length_);
    std::free(text_);
    return text;
  }

 private:
  FILE* saved_;
  char* text_ = nullptr;
  size_t length_ = 0;
  FILE* memory_;
};

// A skip folder as the walker writes folders: one trailing separator goes,
// unless the folder is a root.
std::string ModelSkipFolder(std::string folder) {
  const size_t n = folder.size();
  if (n > 1 && folder[n - 1] == '/' && folder[n - 2] != ':') folder.pop_back();
  return folder;
}

// The lines starting with prefix, without it; a borrowed entry must point
// into the line itself.
void CheckTaken(const drovik::StringList& lines, char prefix, const drovik::StringList& taken,
                uint32_t takenCount, const char* what) {
  uint32_t next = 0;
  for (uint32_t i = 0; i < lines.count(); ++i) {
    if (lines[i][0] != prefix) continue;
    Require(next < takenCount, what);
    Require(taken[next] == lines[i] + 1, what);
    ++next;
  }
  Require(next == takenCount, what);
}

}  // namespace

// ASan's strstr wrapper measures the whole haystack on every call, which
// makes splitting a 100 kB text at each delimiter quadratic (seconds per
// input); the reads themselves stay within the checked text block.
extern "C" const char* __asan_default_options() { return "intercept_strstr=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = InputText(data, size);
  // The reader's block: the file's bytes and a terminating zero.
  drovik::TextBuffer text(static_cast<char*>(drovik::ZeroAlloc(input.size() + 1)));
  std::memcpy(text.get(), input.data(), input.size());

  drovik::StringList lines = drovik::StringList::Create(2);
  drovik::SplitInto(lines, text.get(), input.size(), "\r\n");
  Lines expected = ModelLines(input);
  Require(Items(lines) == expected, "lines are the text cut at CR LF, empty ones dropped");

  drovik::DropCommentLines(lines);
  Lines kept;
  for (const std::string& l : expected) {
    if (l[0] != ';') kept.push_back(l);
  }
  Require(Items(lines) == kept, "comment lines and only they are dropped");

  drovik::ClassifiedRules rules = drovik::ClassifyRules(lines);
  Lines folderRules;
  Lines literals;
  Lines roots;
  Lines starFolders;
  for (const std::string& l : kept) {
    if (l[0] == '*') {
      folderRules.push_back(l.substr(1));
      const size_t n = std::strcspn(l.c_str() + 1, ",");
      const std::string folder = l.substr(1, n);
      if (n > 0 && n <= 519 && platform::PathExists(folder.c_str())) starFolders.push_back(folder);
    }
    if (l[0] == '+') literals.push_back(l.substr(1));
    if (IsModelRootRule(l)) roots.push_back(l);
  }
  Lines skipFolders;
  for (const std::string& l : kept) {
    if (l[0] == '-') skipFolders.push_back(ModelSkipFolder(l.substr(1)));
  }
  for (const std::string& f : starFolders) skipFolders.push_back(ModelSkipFolder(f));
  Require(Items(rules.SkipFolders) == skipFolders,
          "skip folders: the '-' lines, then the folders of '*' rules that exist, each without "
          "one trailing separator");
  Require(Items(rules.FolderRules) == folderRules, "folder rules are the '*' lines");
  Require(Items(rules.LiteralPaths) == literals, "literal paths are the '+' lines");
  CheckTaken(lines, '+', rules.LiteralPaths, rules.LiteralPaths.count(),
             "literal paths borrow the '+' lines");
  Require(Items(rules.RootRules) == roots, "root rules");
  for (uint32_t i = 0; i < rules.RootRules.count(); ++i) {
    Require(drovik::IsRootRule(rules.RootRules[i]), "a root rule is one");
  }

  drovik::StringList excludes = drovik::StringList::Create(2);
  drovik::GatherExcludePatterns(lines, excludes);
  CheckTaken(lines, '!', excludes, excludes.count(), "exclusions are the '!' lines");

  // Field parsing, as the walkers do it: in place, on copies of the
  // classified rules. One capture takes the trace of all of them.
  Lines ruleTexts;
  std::vector<Lines> parsedFields;
  std::string trace;
  {
    TraceCapture capture;
    for (drovik::StringList* list : {&rules.FolderRules, &rules.RootRules}) {
      for (uint32_t i = 0; i < list->count(); ++i) {
        ruleTexts.push_back((*list)[i]);
        std::string copy = ruleTexts.back();
        parsedFields.push_back(Items(drovik::ParseRuleFields(&copy[0], 1)));
      }
    }
    trace = capture.Take();
  }
  std::string expectedTrace;
  for (size_t r = 0; r < ruleTexts.size(); ++r) {
    const Lines& fields = parsedFields[r];
    Require(fields == ModelFields(ruleTexts[r], &expectedTrace),
            "fields are the rule cut at ',' and trimmed");
    for (size_t f = 0; f < fields.size(); ++f) {
      Require(fields[f].empty() || !IsBlank(fields[f][0]), "no field starts with a blank");
      Require(f == 0 || fields[f].empty() || !IsBlank(fields[f].back()),
              "no pattern field ends with a blank");
    }
  }
  Require(trace == expectedTrace, "the trace shows every trimmed field on a line of its own");
  return 0;
}
