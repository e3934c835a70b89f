#include "scan/walkers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/run_state.h"
#include "scan/folder_reader.h"
#include "scan/rule_text.h"
#include "test_util.h"

namespace drovik {
namespace {

using testutil::Items;
using testutil::ListOf;
using Lines = std::vector<std::string>;

Lines Sorted(Lines v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every path comes after the folder that holds it, when that folder is listed too.
void ExpectPreOrder(const Lines& paths) {
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string parent = paths[i].substr(0, paths[i].rfind('/'));
    auto at = std::find(paths.begin(), paths.end(), parent);
    if (at != paths.end()) {
      EXPECT_LT(at - paths.begin(), static_cast<long>(i)) << paths[i];
    }
  }
}

class WalkersTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"Docs/a.txt", "Docs/b.doc", "Docs/Old/o.txt", "Docs/sub/c.txt",
                          "Docs/sub/deep/d.txt", "Docs/sub/deep/e.TXT", "Tools/x.exe",
                          "Tools/y.dll", "Tools/inner/z.exe"}) {
      tmp.WriteFile(f, "");
    }
    tmp.MakeFolder("Docs/empty");
    docs = tmp / "Docs";
    tools = tmp / "Tools";
    state.Settings.ProgressShow = 0;
    state.Settings.ProgressUpdatePer = 8;
  }

  // Each rule a line of the rule file, with its account open.
  void OpenAccounts(const Lines& rules) {
    state.RuleFile.assign(rules.size(), RuleLine{});
    state.RuleLines = ListOf(rules);
    state.RuleLineOrigin.clear();
    for (uint32_t i = 0; i < rules.size(); ++i) state.RuleLineOrigin.push_back(i);
    OpenRuleAccounts(state);
  }

  Lines Scan(const Lines& rules, ScanObserver* observer = nullptr) {
    state.RuleLines = ListOf(rules);
    state.FoundPaths = StringList::Create(2);
    RunScans(state, observer);
    return Items(state.FoundPaths);
  }

  testutil::TempFolder tmp;
  std::string docs, tools;
  RunState state;
};

// Each rule's account counts what that rule did: its matches, the folders
// it listed and could not, and the walks its skip folders turned away.
TEST_F(WalkersTest, EveryRuleCountsWhatItDid) {
  const Lines rules = {docs + ",*.txt", "-" + docs + "/Old", "*" + tools + ",*.exe",
                       docs + "/gone,*", "+" + tools + "/x.exe", "+" + tools + "/none"};
  OpenAccounts(rules);

  Scan(rules);

  const RuleAccounts& a = state.Account.Rules;
  for (size_t i = 0; i < 4; ++i) ASSERT_NE(a.Find(i), nullptr) << i;
  EXPECT_EQ(a.Find(0)->Matches, 4u);        // a, sub/c, deep/d, deep/e
  EXPECT_EQ(a.Find(0)->FoldersListed, 4u);  // Docs, sub, deep, empty
  EXPECT_EQ(a.Find(1)->Skips, 1u);
  EXPECT_EQ(a.Find(2)->Matches, 1u);
  EXPECT_EQ(a.Find(2)->FoldersListed, 1u);
  EXPECT_EQ(a.Find(2)->Skips, 0u);  // no walk came by
  EXPECT_EQ(a.Find(3)->NotFound.Count, 1u);
  EXPECT_EQ(a.Find(3)->NotFound.First(), Lines{docs + "/gone"});
  EXPECT_EQ(a.Find(3)->FoldersListed, 0u);
  EXPECT_TRUE(a.LiteralExists(4));
  EXPECT_FALSE(a.LiteralExists(5));
  EXPECT_EQ(state.Account.Found, 7u);  // two literals, one folder find, four walk finds
}

// Past the first 1000 lines of rules a line keeps no record of its own but
// where the report will show it: among the first 100 of its kind that need
// a look. The others keep what the report counts them by in their byte:
// whether they found, or skipped, anything, and what got in their way. A
// folder below one that is gone is not there, listed or not.
TEST_F(WalkersTest, PastTheFirstThousandLinesOnlyLinesThatNeedALookKeepARecord) {
  Lines rules(RuleAccounts::kDetailed, "+" + docs + "/a.txt");
  const size_t first = rules.size();
  for (int i = 0; i < 150; ++i) rules.push_back("*" + docs + "/gone/f" + std::to_string(i) + ",*");
  rules.push_back("*" + tools + ",*.exe");
  rules.push_back("-" + docs + "/Old");
  rules.push_back("-" + docs + "/none");
  rules.push_back(docs + "/gone/g,*");
  rules.push_back(docs + ",*.txt");
  OpenAccounts(rules);

  const Lines found = Scan(rules);

  const RuleAccounts& a = state.Account.Rules;
  for (size_t i = 0; i < first; ++i) EXPECT_TRUE(a.LiteralExists(i)) << i;
  for (size_t n = 0; n < 150; ++n) {
    const size_t i = first + n;
    const std::string folder = docs + "/gone/f" + std::to_string(n);
    EXPECT_FALSE(a.Did(i)) << i;
    EXPECT_EQ(a.Trouble(i), LineTrouble::FolderNotFound) << i;
    const RuleAccount* record = a.Find(i);
    ASSERT_EQ(record != nullptr, n < RuleAccounts::kListedPast) << i;
    if (record) {
      EXPECT_EQ(record->NotFound.Count, 1u) << i;
      EXPECT_EQ(record->NotFound.First(), Lines{folder}) << i;
      EXPECT_EQ(record->FoldersListed, 0u) << i;
    }
  }
  const size_t folder = first + 150, skipped = folder + 1, never = folder + 2, gone = folder + 3, walk = folder + 4;
  // Did what they say: no record, but it is known.
  for (size_t i : {folder, skipped, walk}) {
    EXPECT_EQ(a.Find(i), nullptr) << i;
    EXPECT_TRUE(a.Did(i)) << i;
  }
  EXPECT_FALSE(a.Did(never));
  EXPECT_EQ(a.Find(never), nullptr);
  // The walk of a gone folder: the first of its kind that needs a look.
  ASSERT_NE(a.Find(gone), nullptr);
  EXPECT_EQ(a.Find(gone)->NotFound.First(), Lines{docs + "/gone/g"});
  EXPECT_EQ(a.Trouble(gone), LineTrouble::FolderNotFound);
  // The same finds as ever: the literals, the folder's x.exe and the walk's four.
  EXPECT_EQ(found.size(), first + 1 + 4);
}

// Whether a literal path exists is what the system says of that path, also
// when many of them lie in a folder that is gone and some of them merely
// begin with that folder's name.
TEST_F(WalkersTest, EachLiteralPathExistsAsTheSystemSays) {
  tmp.WriteFile("Docs/gone2/here.txt", "");
  const Lines rules = {"+" + docs + "/gone/a.txt", "+" + docs + "/gone/b.txt",  "+" + docs + "/gone/c/d.txt",
                       "+" + docs + "/gone2/here.txt", "+" + docs + "/gone/../a.txt", "+" + docs + "/none1.txt",
                       "+" + docs + "/none2.txt",  "+" + docs + "/none3.txt",    "+" + docs + "/a.txt",
                       "+" + docs + "/sub/c.txt",  "+" + docs + "/gone",
                       // Relative, in the current folder: the way up ends there.
                       "+drovik-none-1.txt", "+drovik-none-2.txt", "+drovik-gone/a.txt", "+drovik-gone/b.txt"};
  OpenAccounts(rules);

  Scan(rules);

  for (uint32_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(state.Account.Rules.LiteralExists(i), platform::PathExists(rules[i].c_str() + 1)) << rules[i];
  }
  EXPECT_TRUE(state.Account.Rules.LiteralExists(3));
  EXPECT_TRUE(state.Account.Rules.LiteralExists(8));
}

TEST_F(WalkersTest, LiteralsThenFolderRulesThenRootRulesWhateverTheLineOrder) {
  Lines found = Scan({docs + ",*.txt", "+/nowhere/a.exe", "*" + tools + ",*.exe"});
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[0], "/nowhere/a.exe");
  EXPECT_EQ(found[1], tools + "/x.exe");
  Lines rest(found.begin() + 2, found.end());
  EXPECT_EQ(Sorted(rest), Sorted({docs + "/a.txt", docs + "/Old/o.txt", docs + "/sub/c.txt",
                                  docs + "/sub/deep/d.txt", docs + "/sub/deep/e.TXT"}));
  ExpectPreOrder(found);
}

TEST_F(WalkersTest, RootRuleTakesAnEntryOncePerMatchingPattern) {
  Lines found = Scan({docs + ",*.txt,*.*"});
  const std::string a = docs + "/a.txt";
  auto first = std::find(found.begin(), found.end(), a);
  ASSERT_NE(first, found.end());
  ASSERT_NE(first + 1, found.end());
  EXPECT_EQ(*(first + 1), a);
  EXPECT_EQ(std::count(found.begin(), found.end(), a), 2);
  // "*.*" takes names without a dot too: folders included.
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/sub"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/b.doc"), 1);
}

TEST_F(WalkersTest, FolderRuleTakesTheFirstMatchAndNeverDescends) {
  Lines found = Scan({"*" + tools + ",*.exe,*"});
  EXPECT_EQ(Sorted(found), Sorted({tools + "/x.exe", tools + "/y.dll", tools + "/inner"}));
}

TEST_F(WalkersTest, BackslashPatternTakesEveryFolderInPreOrderAndNoFile) {
  Lines found = Scan({docs + ",\\"});
  EXPECT_EQ(Sorted(found), Sorted({docs + "/Old", docs + "/sub", docs + "/sub/deep", docs + "/empty"}));
  ExpectPreOrder(found);
}

TEST_F(WalkersTest, SkipFoldersStopOnlyTheDescentAndIgnoreCase) {
  Lines found = Scan({"-" + docs + "/OLD", docs + ",*"});
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/Old"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/Old/o.txt"), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/sub/deep/d.txt"), 1);
  // Written with a trailing separator, it keeps the walk out all the same.
  found = Scan({"-" + docs + "/Old/", docs + ",*.txt"});
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/Old/o.txt"), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/sub/deep/d.txt"), 1);
  // The root of a rule is never compared with the skip folders.
  found = Scan({"-" + docs + "/Old", docs + "/Old,*.txt"});
  EXPECT_EQ(found, (Lines{docs + "/Old/o.txt"}));
}

TEST_F(WalkersTest, ExistingFolderOfAFolderRuleKeepsRootWalksOut) {
  Lines found = Scan({"*" + tools + ",*.dll", tmp.path() + ",*.exe"});
  EXPECT_EQ(found, (Lines{tools + "/y.dll"}));
  // So it does when the rule's folder ends in a separator.
  found = Scan({"*" + tools + "/,*.dll", tmp.path() + ",*.exe"});
  EXPECT_EQ(found, (Lines{tools + "/y.dll"}));
}

TEST_F(WalkersTest, MissingFoldersAndRulesWithoutPatternsFindNothing) {
  EXPECT_EQ(Scan({tmp / "missing,*", "*" + (tmp / "missing") + ",*", docs, "*", "*,,"}), Lines{});
  // "*,folder,*.exe": the empty first piece is dropped, so the folder is listed.
  EXPECT_EQ(Scan({"*," + tools + ",*.exe"}), (Lines{tools + "/x.exe"}));
}

// Counts what a walk reports, and the entries whose first match came with no
// pump since the match before (the pump is where CANCEL ends the run, so it
// must come first).
struct CountingObserver final : ScanObserver {
  int found = 0;
  int pumps = 0;
  int foundWithoutPump = 0;
  bool pumpedSinceFound = false;
  std::string last;
  void Found(const char* path) override {
    ++found;
    if (!pumpedSinceFound && last != path) ++foundWithoutPump;
    pumpedSinceFound = false;
    last = path;
  }
  void Pump() override {
    ++pumps;
    pumpedSinceFound = true;
  }
};

TEST_F(WalkersTest, ProgressTicksOncePerTakenEntryAndNeverForLiterals) {
  tmp.WriteFile("Four/1.txt", "");
  tmp.WriteFile("Four/2.txt", "");
  tmp.WriteFile("Four/3.txt", "");
  tmp.WriteFile("Four/4.txt", "");
  CountingObserver root;
  Scan({"+lit1", "+lit2", (tmp / "Four") + ",*.txt,*.*"}, &root);
  EXPECT_EQ(root.found, 8);
  // At least one pump per delivered entry, before the first match it gives.
  EXPECT_GE(root.pumps, 4);
  EXPECT_EQ(root.foundWithoutPump, 0);
  CountingObserver literals;
  Scan({"+lit1", "+lit2"}, &literals);
  EXPECT_EQ(literals.found, 0);
  EXPECT_EQ(literals.pumps, 0);
}

// A folder rule pumps as a root walk does, so that a large folder leaves
// the dialog alive and CANCEL working while it is listed.
TEST_F(WalkersTest, FolderRulePumpsForEveryEntryBeforeTakingIt) {
  const int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) tmp.WriteFile("Flat/f" + std::to_string(i) + ".txt", "");
  CountingObserver flat;
  Scan({"*" + (tmp / "Flat") + ",*"}, &flat);
  EXPECT_EQ(flat.found, kFiles);
  EXPECT_GE(flat.pumps, kFiles);
  EXPECT_EQ(flat.foundWithoutPump, 0);
  // Entries no pattern takes are pumped for too.
  CountingObserver none;
  Scan({"*" + (tmp / "Flat") + ",*.none"}, &none);
  EXPECT_EQ(none.found, 0);
  EXPECT_GE(none.pumps, kFiles);
  CountingObserver tools3;
  Scan({"*" + tools + ",*.exe,*"}, &tools3);
  EXPECT_EQ(tools3.found, 3);
  EXPECT_GE(tools3.pumps, 3);
  EXPECT_EQ(tools3.foundWithoutPump, 0);
}

TEST_F(WalkersTest, LinkCyclesAreMatchedButNotFollowedBack) {
  ASSERT_EQ(symlink(docs.c_str(), (docs + "/sub/back").c_str()), 0);
  ASSERT_EQ(symlink(tools.c_str(), (docs + "/tools-link").c_str()), 0);
  ASSERT_EQ(symlink((docs + "/nowhere").c_str(), (docs + "/dangling").c_str()), 0);
  Lines found = Scan({docs + ",*"});
  // The link back to an ancestor is taken as an entry, not walked again.
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/sub/back"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/sub/back/a.txt"), 0);
  // A link elsewhere is walked like a folder.
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/tools-link/inner/z.exe"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/dangling"), 1);
}

TEST_F(WalkersTest, LinkToTheParentOfTheRootEndsAfterOneRound) {
  ASSERT_EQ(symlink(tmp.path().c_str(), (docs + "/up").c_str()), 0);
  Lines found = Scan({docs + ",a.txt"});
  EXPECT_EQ(Sorted(found), Sorted({docs + "/a.txt", docs + "/up/Docs/a.txt"}));
}

TEST_F(WalkersTest, PathsThatDoNotFitArePassedOverWhole) {
  const std::string base = tmp.path() + "/Long";
  const std::string level1 = base + "/" + std::string(250, 'a');
  const std::string level2 = level1 + "/" + std::string(519 - level1.size() - 1 - 6, 'b');
  ASSERT_EQ(level2.size() + 6, 519u);  // level2 + "/x.txt" fits exactly
  auto rel = [&](const std::string& p) { return p.substr(tmp.path().size() + 1); };
  tmp.WriteFile(rel(level1) + "/" + std::string(250, 'c') + ".txt", "");
  tmp.WriteFile(rel(level2) + "/x.txt", "");
  tmp.WriteFile(rel(level2) + "/xy.txt", "");
  // One byte too many: passed over, never truncated.
  EXPECT_EQ(Scan({base + ",*.txt"}), (Lines{level2 + "/x.txt"}));
  EXPECT_EQ(Scan({"*" + level2 + ",*.txt"}), (Lines{level2 + "/x.txt"}));
  EXPECT_EQ(Scan({base + ",\\"}), (Lines{level1, level2}));
  // A rule whose folder does not fit finds nothing; the run goes on.
  const std::string huge = tmp.path() + "/" + std::string(600, 'd');
  EXPECT_EQ(Scan({huge + ",*", "*" + huge + ",*", "*" + level2 + ",x.txt"}),
            (Lines{level2 + "/x.txt"}));
}

// A web of links without cycles, as /sys has: every level links twice to the
// next, so following every link path lists the last level 2^9 times.
TEST_F(WalkersTest, AWebOfLinksListsEachRealFolderABoundedNumberOfTimes) {
  const int kLevels = 10;
  for (int i = 0; i < kLevels; ++i) tmp.WriteFile("Web/d" + std::to_string(i) + "/f.txt", "");
  for (int i = 0; i + 1 < kLevels; ++i) {
    const std::string next = tmp / ("Web/d" + std::to_string(i + 1));
    for (const char* name : {"/a", "/b"}) {
      ASSERT_EQ(symlink(next.c_str(), (tmp / ("Web/d" + std::to_string(i)) + name).c_str()), 0);
    }
  }
  Lines found = Scan({(tmp / "Web") + ",f.txt"});
  for (int i = 0; i < kLevels; ++i) {
    const std::string tail = "/d" + std::to_string(i) + "/f.txt";
    // Once where the folder is, at most once more through the first link to it.
    const auto hits = std::count_if(found.begin(), found.end(), [&](const std::string& p) {
      return p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
    });
    EXPECT_GE(hits, 1) << tail;
    EXPECT_LE(hits, 2) << tail;
  }
  // What the walk meets through a link is matched and written as usual.
  // Which of the two links comes first is the listing's order.
  EXPECT_EQ(std::count(found.begin(), found.end(), tmp / "Web/d0/a/f.txt") +
                std::count(found.begin(), found.end(), tmp / "Web/d0/b/f.txt"),
            1);
}

// The root of a walk has its identity however it is written: through a link,
// or as the file-system root "/" (the folder "" once its separator is gone).
TEST_F(WalkersTest, LinksBackToTheRootAreNotWalkedWhateverTheRootIsCalled) {
  ASSERT_EQ(symlink(docs.c_str(), (tmp / "docs-link").c_str()), 0);
  ASSERT_EQ(symlink(docs.c_str(), (docs + "/sub/back").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "docs-link").c_str(), (docs + "/sub/back2").c_str()), 0);
  const std::string root = tmp / "docs-link";
  Lines found = Scan({root + ",a.txt,back*"});
  EXPECT_EQ(Sorted(found), Sorted({root + "/a.txt", root + "/sub/back", root + "/sub/back2"}));
  found = Scan({root + "/,a.txt"});
  EXPECT_EQ(found, (Lines{root + "/a.txt"}));
}

TEST_F(WalkersTest, ALinkToTheFileSystemRootEndsTheWalkOfTheRootRule) {
  // "/" itself, made the temp folder by a change of root in a child process.
  if (geteuid() != 0) GTEST_SKIP() << "changing the root needs root";
  ASSERT_EQ(symlink("/", (docs + "/sub/to-root").c_str()), 0);
  ASSERT_EQ(symlink("/Docs", (docs + "/sub/to-docs").c_str()), 0);
  const std::string out = tmp / "found.txt";
  FILE* file = std::fopen(out.c_str(), "w");
  ASSERT_NE(file, nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chroot(tmp.path().c_str()) != 0 || chdir("/") != 0) _exit(3);
    // A walk that followed "/to-root" would never end: stop it.
    alarm(20);
    for (const std::string& path : Scan({"/,a.txt,d.txt,to-*"})) {
      std::fprintf(file, "%s\n", path.c_str());
    }
    std::fclose(file);
    _exit(0);
  }
  std::fclose(file);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the walk did not end";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Lines found;
  std::string text = tmp.ReadFile("found.txt");
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    found.push_back(text.substr(start, end - start));
  }
  // The links to "/" and to an ancestor are entries, not second walks.
  EXPECT_EQ(Sorted(found), Sorted({"/Docs/a.txt", "/Docs/sub/deep/d.txt", "/Docs/sub/to-root",
                                   "/Docs/sub/to-docs"}));
}

// Lists every folder in name order or its reverse, whatever order the file
// system keeps, so that a link can come before or after the folder it leads to.
class NameOrderReader final : public FolderReader {
 public:
  explicit NameOrderReader(bool reversed) : reversed_(reversed) {}
  void BeginWalk(const MarkDescents* mark, ScanObserver* = nullptr) override { mark_ = mark; }
  std::shared_ptr<const Listing> Take(const char* folder, const Listing* parent,
                                      uint32_t descent) override {
    std::shared_ptr<Listing> listing = ReadListing(folder, parent, descent);
    platform::FolderListing& list = listing->list;
    // Entries passed over keep their place by index, which a sort would break.
    EXPECT_TRUE(list.passed.empty()) << folder;
    std::sort(list.items.begin(), list.items.end(),
              [&](const platform::FolderListing::Item& a, const platform::FolderListing::Item& b) {
                const int order = std::strcmp(&list.names[a.name], &list.names[b.name]);
                return reversed_ ? order > 0 : order < 0;
              });
    if (list.listed && mark_) (*mark_)(*listing);
    return listing;
  }
  void Done(const Listing&) override {}
  void EndWalk() override { mark_ = nullptr; }

 private:
  bool reversed_;
  const MarkDescents* mark_ = nullptr;
};

// A tree of files and links (name, target as written) and what "<tree>,*"
// finds there, below the tree, listed in name order and in reverse; upper
// case sorts first. No reversed list: the same either way.
struct LinkTree {
  const char* name;
  Lines files;
  std::vector<std::pair<std::string, std::string>> links;
  Lines inNameOrder;
  Lines reversed;
};
void PrintTo(const LinkTree& tree, std::ostream* os) { *os << tree.name; }

const LinkTree kLinkTrees[] = {
    {"LinkToAFolder", {"b/f"}, {{"L2", "b"}}, {"L2", "L2/f", "b", "b/f"}, {}},
    // The link inside b leads up, so it is not followed; L2 is all the same.
    {"LinkToAFolderThatLinksUp",
     {"b/f"},
     {{"b/up", ".."}, {"L2", "b"}},
     {"L2", "L2/f", "L2/up", "b", "b/f", "b/up"},
     {}},
    // A versioned install: the plain folder where it lies and the stable
    // path through the link, whichever comes first.
    {"CurrentLinkToAVersionedFolder",
     {"2.43.0/bin/git"},
     {{"2.43.0/bin/up", ".."}, {"current", "2.43.0"}},
     {"2.43.0", "2.43.0/bin", "2.43.0/bin/git", "2.43.0/bin/up", "current", "current/bin",
      "current/bin/git", "current/bin/up"},
     {}},
    // Through links, the folder is walked once: through the first of them.
    {"LinksToOneFolder",
     {"t/f"},
     {{"t/up", ".."}, {"a1", "t"}, {"a2", "t"}, {"a3", "t"}},
     {"a1", "a1/f", "a1/up", "a2", "a3", "t", "t/f", "t/up"},
     {"a1", "a2", "a3", "a3/f", "a3/up", "t", "t/f", "t/up"}},
    {"LinkToAnAncestor",
     {"a/b/f"},
     {{"a/b/up", ".."}, {"a/b/top", "../.."}, {"L", "a"}},
     {"L", "L/b", "L/b/f", "L/b/top", "L/b/up", "a", "a/b", "a/b/f", "a/b/top", "a/b/up"},
     {}},
    {"LinkToTheFolderHoldingIt",
     {"a/f"},
     {{"a/self", "."}, {"L", "a"}},
     {"L", "L/f", "L/self", "a", "a/f", "a/self"},
     {}},
};

class LinkTreeTest : public testing::TestWithParam<LinkTree> {};

// A link to a folder is followed unless it leads to a folder on the current
// descent or to one this walk already entered through a link: never skipped
// for what some other link made the walk look up.
TEST_P(LinkTreeTest, FindsTheSamePathsWhateverTheOrder) {
  const LinkTree& tree = GetParam();
  testutil::TempFolder tmp;
  const std::string root = tmp / "tree";
  tmp.MakeFolder("tree");
  for (const std::string& f : tree.files) tmp.WriteFile("tree/" + f, "");
  for (const auto& link : tree.links) {
    ASSERT_EQ(symlink(link.second.c_str(), (root + "/" + link.first).c_str()), 0) << link.first;
  }
  auto scan = [&](FolderReader* reader) {
    char star[] = "*";
    char* patterns[] = {star};
    StringList found = StringList::Create(2);
    ScanTree(root.c_str(), patterns, 1, StringList::Create(2), found, nullptr, nullptr, nullptr,
             reader);
    Lines below;
    for (const std::string& p : Items(found)) below.push_back(p.substr(root.size() + 1));
    return Sorted(below);
  };
  NameOrderReader inNameOrder(false), reversed(true);
  EXPECT_EQ(scan(&inNameOrder), tree.inNameOrder);
  const Lines& wantReversed = tree.reversed.empty() ? tree.inNameOrder : tree.reversed;
  EXPECT_EQ(scan(&reversed), wantReversed);
  // In the file system's own order, the same again.
  if (tree.reversed.empty()) {
    EXPECT_EQ(scan(nullptr), tree.inNameOrder);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTreeTest, testing::ValuesIn(kLinkTrees),
                         [](const testing::TestParamInfo<LinkTree>& info) { return info.param.name; });

TEST_F(WalkersTest, NamesWithLineBreaksArePassedOverAndTraced) {
  tmp.WriteFile("Docs/x\r\nINJECTED.txt", "");
  tmp.WriteFile("Docs/lf\nfolder/in.txt", "");
  tmp.WriteFile("Docs/cr\rname.txt", "");
  testutil::TraceCapture trace;
  Lines found = Scan({docs + ",*.txt", "*" + docs + ",*"});
  for (const std::string& path : found) {
    EXPECT_EQ(path.find_first_of("\r\n"), std::string::npos) << path;
    EXPECT_EQ(path.find("INJECTED"), std::string::npos) << path;
    EXPECT_EQ(path.find("in.txt"), std::string::npos) << path;
  }
  EXPECT_EQ(std::count(found.begin(), found.end(), docs + "/a.txt"), 2);
  const std::string text = trace.Take();
  const std::string line = "drovikScan: passed over an entry of " + docs + "/: its name holds CR or LF\n";
  size_t lines = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
  // Three names, each met by both rules.
  EXPECT_EQ(lines, 6u) << text;
}

}  // namespace
}  // namespace drovik
