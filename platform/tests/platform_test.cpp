#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "failing_calls.h"
#include "test_util.h"

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

// A signal sent to a started child between vfork and execve: where it
// arrives, and the process the handler ran in. The real calls are looked
// up before any child exists (a vfork child must not look them up).
enum class SignalAt { kNowhere, kChildsFirstSigaction, kChildsExecve };
volatile SignalAt signalAt = SignalAt::kNowhere;
volatile pid_t starterPid = 0;
volatile sig_atomic_t handlerRanIn = 0;
void RecordWhereItRan(int) { handlerRanIn = ::getpid(); }

using Sigaction = int (*)(int, const struct sigaction*, struct sigaction*);
using Execve = int (*)(const char*, char* const[], char* const[]);
const Sigaction realSigaction = reinterpret_cast<Sigaction>(::dlsym(RTLD_NEXT, "sigaction"));
const Execve realExecve = reinterpret_cast<Execve>(::dlsym(RTLD_NEXT, "execve"));

void SignalTheChild(SignalAt at) {
  if (signalAt == at && starterPid != 0 && ::getpid() != starterPid) ::kill(::getpid(), SIGWINCH);
}

}  // namespace

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  SignalTheChild(SignalAt::kChildsFirstSigaction);
  return realSigaction(signal, action, old);
}

extern "C" int execve(const char* path, char* const argv[], char* const envp[]) {
  SignalTheChild(SignalAt::kChildsExecve);
  return realExecve(path, argv, envp);
}

namespace {

const std::string kRecorder = std::string(NAVIMBRA_BIN) + "/argv_recorder";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a   b\tc  ", {"a", "b", "c"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("")", {""}},
      {R"(a\b\c)", {R"(a\b\c)"}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("x\dat2\" next)", {R"(x\dat2" next)"}},
      {R"("in ""quoted"" word")", {R"(in "quoted" word)"}},
      {R"(EUR12345.LST blob "C:\x\dat1" 2 1 /NoML "T\*.jpg" F)",
       {"EUR12345.LST", "blob", R"(C:\x\dat1)", "2", "1", "/NoML", R"(T\*.jpg)", "F"}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::SplitCommandLine(c.text), c.args) << c.text;
}

TEST(SplitCommandLine, QuotedArgumentsComeBackAsTheyWere) {
  struct Case {
    std::string text, quoted, plain;
  } cases[] = {
      {R"(C:\x\dat1)", R"("C:\x\dat1")", R"(C:\x\dat1)"},
      {"", R"("")", R"("")"},
      {"a b", R"("a b")", R"("a b")"},
      // A backslash at the end would escape the closing quote.
      {R"(C:\tiles\)", R"("C:\tiles\\")", R"(C:\tiles\)"},
      {R"(a\\)", R"("a\\\\")", R"(a\\)"},
      // A quote inside, alone or after backslashes.
      {R"(da"ta)", R"("da\"ta")", R"("da\"ta")"},
      {R"(a\"b)", R"("a\\\"b")", R"("a\\\"b")"},
      {R"(a\\"b c\)", R"("a\\\\\"b c\\")", R"("a\\\\\"b c\\")"},
      {"\"", R"("\"")", R"("\"")"},
      {"tab\there", "\"tab\there\"", "\"tab\there\""},
      // A '<' or '>' would start a redirection for the command interpreter.
      {">x", R"(">x")", R"(">x")"},
      {"a<b", R"("a<b")", R"("a<b")"},
      // Backslashes before anything but a quote stay single.
      {R"(\\server\share\*.jpg)", R"("\\server\share\*.jpg")", R"(\\server\share\*.jpg)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::QuoteArgument(c.text), c.quoted) << c.text;
    EXPECT_EQ(plat::ArgumentText(c.text), c.plain) << c.text;
    // Side by side with other arguments, each comes back on its own.
    std::string line = "x " + plat::QuoteArgument(c.text) + " " + plat::ArgumentText(c.text) + " /S:" +
                       plat::QuoteArgument(c.text) + " y";
    EXPECT_EQ(plat::SplitCommandLine(line), (std::vector<std::string>{"x", c.text, c.text, "/S:" + c.text, "y"}))
        << line;
  }
}

TEST(Paths, WildcardAndCompare) {
  EXPECT_TRUE(plat::WildcardMatch("*.jpg", "N453000_E0091500.JPG"));
  EXPECT_TRUE(plat::WildcardMatch("a?c*", "ABCdef"));
  EXPECT_FALSE(plat::WildcardMatch("*.jpg", "x.jpgx"));
  EXPECT_FALSE(plat::WildcardMatch("*.jpg", "x.png"));
  EXPECT_TRUE(plat::WildcardMatch("*", ""));
  EXPECT_EQ(plat::JoinPath("a", "b"), "a\\b");
  EXPECT_EQ(plat::JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(plat::LastSeparator("a\\b/c"), 3u);
}

TEST(Paths, ResolvesSeparatorsAndLetterCase) {
  TempDir dir;
  WriteAll(dir / "Ext/dat2/COUNTRY.DIC", "x");
  // Backslashes, and every component in the wrong case.
  std::string asked = dir.path() + "\\ext\\DAT2\\country.dic";
  EXPECT_EQ(plat::Resolve(asked), dir / "Ext/dat2/COUNTRY.DIC");
  EXPECT_TRUE(plat::FileExists(asked));
  // A file about to be created keeps its own spelling in a resolved folder.
  EXPECT_EQ(plat::Resolve(dir.path() + "\\EXT\\new.txt"), dir / "Ext/new.txt");
  // Nothing matches: the rest stays as written.
  EXPECT_EQ(plat::Resolve(dir.path() + "\\none\\B.txt"), dir / "none/B.txt");
}

// Two names that differ only in case are two files. Finding what exists
// (reads, deletes, the source of a copy or rename) ignores case and prefers
// the exact name; anything that writes creates or replaces the file of the
// exact name given and never touches the other.
TEST(Paths, TargetsKeepTheirExactNameInResolvedFolders) {
  TempDir dir;
  WriteAll(dir / "Ext/OUT.TXT", "x");
  struct Case {
    std::string asked, expected;
  } cases[] = {
      {dir.path() + "\\EXT\\out.txt", dir / "Ext/out.txt"},
      {dir.path() + "/ext/OUT.TXT", dir / "Ext/OUT.TXT"},
      {dir.path() + "/ext/none/OUT.TXT", dir / "Ext/none/OUT.TXT"},
      {dir.path() + "/EXT/", dir / "Ext/"},
      {"/out.txt", "/out.txt"},
      {"out.txt", "out.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ResolveTarget(c.asked), c.expected) << c.asked;
  // A name without a folder is taken in the current folder, as written.
  testutil::ScopedCwd cwd(dir / "Ext");
  EXPECT_EQ(plat::ResolveTarget(".\\out.txt"), "./out.txt");
  EXPECT_EQ(plat::Resolve("out.txt"), "OUT.TXT");
}

TEST(Files, WritesNeverReplaceAFileOfAnotherCase) {
  struct Case {
    const char* mode;
    bool opens;          // the exact name is created (or, for r+, cannot be)
    std::string written; // what the exact name holds afterwards
  } cases[] = {
      {"w", true, "new\r\n"}, {"wb", true, "new\n"}, {"a", true, "new\r\n"},
      {"ab", true, "new\n"},  {"w+b", true, "new\n"}, {"r+b", false, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteAll(dir / "OUT.TXT", "other file");
    FILE* f = plat::Fopen(dir.path() + "\\out.txt", c.mode);
    ASSERT_EQ(f != nullptr, c.opens) << c.mode;
    if (f) {
      std::fputs("new\n", f);
      std::fclose(f);
      EXPECT_EQ(ReadAll(dir / "out.txt"), c.written) << c.mode;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "out.txt")) << c.mode;
    }
    EXPECT_EQ(ReadAll(dir / "OUT.TXT"), "other file") << c.mode;
  }
  // The whole-file write likewise.
  TempDir dir;
  WriteAll(dir / "Data.BIN", "keep");
  ASSERT_TRUE(plat::WriteFileWhole(dir / "data.bin", "mine"));
  EXPECT_EQ(ReadAll(dir / "Data.BIN"), "keep");
  EXPECT_EQ(ReadAll(dir / "data.bin"), "mine");
}

TEST(Files, ReadsAndDeletesPreferTheExactName) {
  TempDir dir;
  WriteAll(dir / "hand.kmz", "lower");
  WriteAll(dir / "Hand.KMZ", "upper");
  std::string bytes;
  ASSERT_TRUE(plat::ReadFileBytes(dir / "hand.kmz", &bytes));
  EXPECT_EQ(bytes, "lower");
  ASSERT_TRUE(plat::ReadFileBytes(dir / "Hand.KMZ", &bytes));
  EXPECT_EQ(bytes, "upper");
  // Neither spelt so: the first in byte order.
  ASSERT_TRUE(plat::ReadFileBytes(dir / "HAND.kmz", &bytes));
  EXPECT_EQ(bytes, "upper");
  // A delete takes the exact name and leaves the other.
  EXPECT_TRUE(plat::RemoveFile(dir / "hand.kmz"));
  EXPECT_EQ(ReadAll(dir / "Hand.KMZ"), "upper");
  // With only another spelling left, reads and deletes still find it.
  ASSERT_TRUE(plat::ReadFileBytes(dir / "hand.kmz", &bytes));
  EXPECT_EQ(bytes, "upper");
  EXPECT_TRUE(plat::RemoveFile(dir / "hand.kmz"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Hand.KMZ"));
}

TEST(Files, CopyAndRenameOntoTheExactNameOnly) {
  TempDir dir;
  // A KMZ renamed to ".zip" and back, beside a file of the same name in
  // another case: the other file keeps its bytes, the KMZ its name.
  WriteAll(dir / "hand.kmz", "archive");
  WriteAll(dir / "Hand.KMZ", "another map");
  ASSERT_TRUE(plat::MoveFile(dir / "hand.kmz", dir / "hand.zip"));
  ASSERT_TRUE(plat::MoveFile(dir / "hand.zip", dir / "hand.kmz"));
  EXPECT_EQ(ReadAll(dir / "hand.kmz"), "archive");
  EXPECT_EQ(ReadAll(dir / "Hand.KMZ"), "another map");
  EXPECT_FALSE(std::filesystem::exists(dir / "hand.zip"));

  // The source of a rename is found ignoring case; the target's folder too.
  WriteAll(dir / "Sub/keep.txt", "x");
  WriteAll(dir / "Sub/B.TXT", "b upper");
  ASSERT_TRUE(plat::CopyFile(dir / "HAND.KMZ", dir.path() + "\\SUB\\b.txt"));
  EXPECT_EQ(ReadAll(dir / "Sub/b.txt"), "another map");
  EXPECT_EQ(ReadAll(dir / "Sub/B.TXT"), "b upper");
  // An existing destination of the exact name is replaced, or kept with
  // failIfExists; one of another case never counts as the destination.
  EXPECT_FALSE(plat::CopyFile(dir / "hand.kmz", dir / "Sub/b.txt", true));
  EXPECT_EQ(ReadAll(dir / "Sub/b.txt"), "another map");
  EXPECT_TRUE(plat::CopyFile(dir / "hand.kmz", dir / "Sub/b.txt"));
  EXPECT_EQ(ReadAll(dir / "Sub/b.txt"), "archive");
  EXPECT_TRUE(plat::CopyFile(dir / "hand.kmz", dir / "Sub/KEEP.TXT", true));
  EXPECT_EQ(ReadAll(dir / "Sub/keep.txt"), "x");
  EXPECT_TRUE(plat::MoveFile(dir / "Sub/b.txt", dir / "Sub/Keep.txt"));
  EXPECT_EQ(ReadAll(dir / "Sub/keep.txt"), "x");
  EXPECT_EQ(ReadAll(dir / "Sub/Keep.txt"), "archive");
}

// A copy replaces its destination only once whole. One that the system stops
// half-way (the file size limit, in a child process, stands for a full disk)
// fails and leaves the earlier file as it was, with nothing beside it; a link
// in the destination's place is replaced, never written through.
TEST(Files, CopyReplacesTheDestinationOnlyWhole) {
  TempDir dir;
  const std::string big(200000, 'n');
  WriteAll(dir / "new.bin", big);
  WriteAll(dir / "out/cartridge.bin", "the earlier file");
  // A copy stopped by the file size limit fails and leaves the earlier file.
  EXPECT_TRUE(testutil::InChildWithFileLimit(
      65536, [&] { return !plat::CopyFile(dir / "new.bin", dir / "out/cartridge.bin"); }));
  EXPECT_EQ(testutil::Tree(dir / "out"), std::vector<std::string>{"cartridge.bin"});
  EXPECT_EQ(ReadAll(dir / "out/cartridge.bin"), "the earlier file");

  ASSERT_TRUE(plat::CopyFile(dir / "new.bin", dir / "out/cartridge.bin"));
  EXPECT_TRUE(ReadAll(dir / "out/cartridge.bin") == big);
  WriteAll(dir / "elsewhere.bin", "not the copy's");
  std::filesystem::create_symlink(dir / "elsewhere.bin", dir / "out/linked.bin");
  ASSERT_TRUE(plat::CopyFile(dir / "new.bin", dir / "out/linked.bin"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/linked.bin"));
  EXPECT_EQ(ReadAll(dir / "elsewhere.bin"), "not the copy's");
  EXPECT_EQ(testutil::Tree(dir / "out"), (std::vector<std::string>{"cartridge.bin", "linked.bin"}));
}

TEST(Files, InsideAFolderOnceLinksAreFollowed) {
  TempDir dir;
  WriteAll(dir / "work/sub/map.kmz", "x");
  WriteAll(dir / "workshop/map.kmz", "x");
  std::filesystem::create_directory_symlink(dir / "work/sub", dir / "alias");
  for (const std::string& inside :
       {dir / "work/sub/map.kmz", dir / "WORK/Sub/map.kmz", dir / "alias/map.kmz", dir / "work",
        dir / "work/sub/../sub"})
    EXPECT_TRUE(plat::IsInsideFolder(inside, dir / "work")) << inside;
  for (const std::string& outside : {dir / "workshop/map.kmz", dir / "work/missing.kmz", dir.path()})
    EXPECT_FALSE(plat::IsInsideFolder(outside, dir / "work")) << outside;
  EXPECT_FALSE(plat::IsInsideFolder(dir / "work/sub/map.kmz", dir / "missing"));
}

TEST(Files, ListingMixesCaseAndSorts) {
  TempDir dir;
  for (const char* n : {"b.jpg", "A.JPG", "c.Jpg", "d.png", "a2.jpg"}) WriteAll(dir / n, "x");
  std::filesystem::create_directory(dir / "folder.jpg");
  auto names = plat::ListNames(dir.path() + "\\*.jpg");
  EXPECT_EQ(names, (std::vector<std::string>{"A.JPG", "a2.jpg", "b.jpg", "c.Jpg"}));
  auto all = plat::List(dir.path() + "/*.JPG", false).value();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_TRUE(all[4].isFolder);
  EXPECT_EQ(plat::ListNames(dir.path() + "/missing/*.jpg"), std::vector<std::string>{});
}

// A listing whose read fails, at its first entry or part of the way, says
// so: it is never taken for the entries read until then, nor for an empty
// folder, and nothing is removed by what it would have matched.
TEST(Files, AListingThatFailsSaysSo) {
  TempDir dir;
  for (const char* n : {"a.tmp", "b.tmp", "c.tmp", "d.tmp"}) WriteAll(dir / n, "x");
  const std::pair<const char*, std::function<bool()>> failures[] = {
      {"List", [&] { return !plat::List(dir / "*.tmp"); }},
      {"ListNames", [&] { return !plat::ListNames(dir / "*", false); }},
      {"RemoveMatching", [&] { return plat::RemoveMatching(dir / "*.tmp") == -1; }},
      {"del", [&] { return plat::RunShellCommand("del " + dir.path() + "/*.tmp") == 1; }},
  };
  for (int nth : {1, 4}) {
    for (const auto& [what, fails] : failures) {
      testutil::FailingCalls failing({{"readdir", nth, EIO}});
      EXPECT_TRUE(fails()) << what << ", read " << nth;
    }
    EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"a.tmp", "b.tmp", "c.tmp", "d.tmp"})) << nth;
  }
}

TEST(Files, TextModeReadsAndWritesCrLf) {
  TempDir dir;
  WriteAll(dir / "in.txt", "one\r\ntwo\rthree\r\n\r\nlast");
  FILE* f = plat::Fopen(dir / "IN.TXT", "r");
  ASSERT_NE(f, nullptr);
  char buf[64];
  std::string got;
  while (fgets(buf, sizeof buf, f)) got += buf;
  fclose(f);
  EXPECT_EQ(got, "one\ntwo\rthree\n\nlast");  // a lone CR stays

  FILE* w = plat::Fopen(dir / "out.txt", "w");
  ASSERT_NE(w, nullptr);
  fprintf(w, "a\nb\n");
  fclose(w);
  EXPECT_EQ(ReadAll(dir / "out.txt"), "a\r\nb\r\n");

  FILE* b = plat::Fopen(dir / "bin.txt", "wb");
  fprintf(b, "a\nb\n");
  fclose(b);
  EXPECT_EQ(ReadAll(dir / "bin.txt"), "a\nb\n");
  EXPECT_EQ(plat::Fopen(dir / "absent.txt", "r"), nullptr);
}

TEST(Files, CopyMoveRemove) {
  TempDir dir;
  WriteAll(dir / "a.txt", "hello");
  EXPECT_TRUE(plat::CopyFile(dir / "A.TXT", dir / "b.txt"));
  EXPECT_FALSE(plat::CopyFile(dir / "a.txt", dir / "b.txt", true));
  EXPECT_TRUE(plat::MoveFile(dir / "b.txt", dir / "c.txt"));
  EXPECT_EQ(ReadAll(dir / "c.txt"), "hello");
  EXPECT_FALSE(plat::FileExists(dir / "b.txt"));
  EXPECT_TRUE(plat::RemoveFile(dir / "C.txt"));
  EXPECT_FALSE(plat::RemoveFile(dir / "c.txt"));

  EXPECT_TRUE(plat::MakeFolder(dir / "sub"));
  EXPECT_TRUE(plat::MakeFolder(dir / "sub"));
  EXPECT_FALSE(plat::MakeFolder(dir / "no/such/parent"));
}

TEST(Files, RemoveTreeNeverFollowsLinks) {
  TempDir dir;
  WriteAll(dir / "keep/precious.txt", "x");
  WriteAll(dir / "tiles/a/b.jpg", "x");
  std::filesystem::create_directory_symlink(dir / "keep", dir / "tiles/link");
  EXPECT_TRUE(plat::RemoveTree(dir.path() + "\\TILES"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tiles"));
  EXPECT_TRUE(std::filesystem::exists(dir / "keep/precious.txt"));
  EXPECT_FALSE(plat::RemoveTree(dir / "tiles"));
}

TEST(Files, RemoveEmptyFolderLeavesLinksAndFullFolders) {
  TempDir dir;
  WriteAll(dir / "full/a.txt", "x");
  std::filesystem::create_directory(dir / "empty");
  std::filesystem::create_directory(dir / "target");
  std::filesystem::create_directory_symlink(dir / "target", dir / "link");
  EXPECT_TRUE(plat::IsLink(dir / "link"));
  EXPECT_TRUE(plat::IsLink(dir.path() + "\\LINK\\"));
  EXPECT_FALSE(plat::IsLink(dir / "target"));
  EXPECT_FALSE(plat::IsLink(dir / "missing"));

  EXPECT_FALSE(plat::RemoveEmptyFolder(dir / "full"));
  EXPECT_TRUE(std::filesystem::exists(dir / "full/a.txt"));
  EXPECT_FALSE(plat::RemoveEmptyFolder(dir / "link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "target"));
  EXPECT_TRUE(plat::RemoveEmptyFolder(dir.path() + "\\EMPTY"));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
  EXPECT_FALSE(plat::RemoveEmptyFolder(dir / "empty"));
}

TEST(Files, CurrentAndProgramFolder) {
  TempDir dir;
  std::string old = plat::CurrentFolder();
  ASSERT_TRUE(plat::SetCurrentFolder(dir.path()));
  EXPECT_EQ(std::filesystem::canonical(plat::CurrentFolder()), std::filesystem::canonical(dir.path()));
  ASSERT_TRUE(plat::SetCurrentFolder(old));
  EXPECT_NE(plat::ProgramPath().find("platform_tests"), std::string::npos);
  EXPECT_EQ(plat::ProgramFolderPath().back(), '/');
}

TEST(Process, RunsWithSplitParametersAndExitCode) {
  TempDir dir;
  std::string out = dir / "args.txt";
  auto r = plat::RunAndWait(kRecorder + "  ", "\"" + out + "\" 7 \"two words\" a\\\"b \"\"");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(Lines(ReadAll(out)), (std::vector<std::string>{"two words", "a\"b", ""}));

  auto neg = plat::RunAndWait(kRecorder, std::vector<std::string>{out, "-1"});
  EXPECT_EQ(neg.exitCode, 255);
  EXPECT_FALSE(plat::RunAndWait(dir / "no-such-program", "").started);
}

TEST(Process, FindsProgramInCurrentFolderIgnoringCase) {
  TempDir dir;
  std::filesystem::copy_file(kRecorder, dir / "Load.exe");
  testutil::ScopedCwd cwd(dir.path());
  EXPECT_NE(plat::FindProgram("load.EXE"), "");
  EXPECT_EQ(plat::FindProgram("nothing-like-this"), "");
}

TEST(Process, ShellCommandsRunNatively) {
  TempDir dir;
  WriteAll(dir / "DI/x/y.png", "x");
  EXPECT_EQ(plat::RunShellCommand("rd \"" + dir.path() + "\\di\" /S /Q"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "DI"));

  WriteAll(dir / "a.tmp", "x");
  WriteAll(dir / "B.TMP", "x");
  WriteAll(dir / "c.txt", "x");
  EXPECT_EQ(plat::RunShellCommand("del " + dir.path() + "/*.tmp"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "B.TMP"));
  EXPECT_TRUE(std::filesystem::exists(dir / "c.txt"));

  WriteAll(dir / "in.txt", "b 2\r\nA 1\r\na 0\r\nC\r\n");
  EXPECT_EQ(plat::RunShellCommand("sort " + dir.path() + "/in.txt /O " + dir.path() + "/out.txt"), 0);
  EXPECT_EQ(ReadAll(dir / "out.txt"), "a 0\r\nA 1\r\nb 2\r\nC\r\n");

  // Redirections; a ">" inside quotes is an argument.
  WriteAll(dir / "input.txt", "1 2\n");
  std::string rec = dir / "rec.txt";
  int rc = plat::RunShellCommand(kRecorder + " " + rec + " stdin \">x\" < " + dir.path() +
                                 "/input.txt >" + dir.path() + "/output.txt");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadAll(rec), ">x\n--stdin--\n1 2\n");
  EXPECT_EQ(ReadAll(dir / "output.txt"), "echoed\n");
  EXPECT_EQ(plat::RunShellCommand(dir / "missing.exe 0 a b"), -1);

  // Outputs go to the exact names given, beside files of another case.
  WriteAll(dir / "OUTPUT.TXT", "keep 1");
  WriteAll(dir / "SORTED.TXT", "keep 2");
  EXPECT_EQ(plat::RunShellCommand(kRecorder + " " + rec + " stdin < " + dir.path() + "/input.txt >" +
                                  dir.path() + "/output.txt"),
            0);
  EXPECT_EQ(plat::RunShellCommand("sort " + dir.path() + "/in.txt /O " + dir.path() + "/sorted.txt"), 0);
  EXPECT_EQ(ReadAll(dir / "OUTPUT.TXT"), "keep 1");
  EXPECT_EQ(ReadAll(dir / "SORTED.TXT"), "keep 2");
  EXPECT_EQ(ReadAll(dir / "sorted.txt"), "a 0\r\nA 1\r\nb 2\r\nC\r\n");
}

// A command line for the command interpreter, made of texts written with
// QuoteArgument or ArgumentText: the program gets every text back as it was.
// A '>' or '<' in a text never becomes a redirection, a quote in it never
// ends the argument, and a backslash at its end never swallows the next one;
// nothing is expanded. The file a text names after '>' keeps its bytes.
TEST(Process, ShellCommandGivesEveryQuotedTextBack) {
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  const std::string victim = dir / "victim.txt";
  WriteAll(victim, "precious");
  const std::string texts[] = {
      "plain",
      "two words",
      "tab\there",
      "",
      "%PATH%",
      "100%",
      ">victim.txt",
      "<victim.txt",
      ">",
      "> victim.txt",
      "a>victim.txt",
      "t\" >victim.txt \"u",
      "t\" <victim.txt \"u",
      "t\" >" + victim + " \"u",
      "\" >victim.txt",
      "\\\" >victim.txt \\\"",
      "C:\\maps\\",
      "C:\\maps\\\\",
      "a\\\"b",
      "a\\\\\"b c\\",
      "\"",
      "\"\"",
      "/home/u/x\" >/home/u/precious.txt \"y/map.kmz",
  };
  using Quote = std::string (*)(const std::string&);
  const std::pair<const char*, Quote> quotings[] = {{"QuoteArgument", plat::QuoteArgument},
                                                     {"ArgumentText", plat::ArgumentText}};
  for (const auto& [quoting, quote] : quotings) {
    for (const std::string& text : texts) {
      const std::string rec = dir / "rec.txt";
      std::filesystem::remove(rec);
      const std::string command =
          plat::QuoteArgument(kRecorder) + " " + quote(rec) + " 0 " + quote(text) + " " + quote(text) + " next";
      EXPECT_EQ(plat::RunShellCommand(command), 0) << quoting << ": " << command;
      EXPECT_EQ(ReadAll(rec), text + "\n" + text + "\nnext\n") << quoting << ": " << command;
    }
  }
  EXPECT_EQ(ReadAll(victim), "precious");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"rec.txt", "victim.txt"}));
}

// A signal that reaches a started child before it runs the program never
// runs the starter's handler there, on the starter's stack and memory: it
// is held until the child has set its handlers back to their defaults, and
// then takes the default action (SIGWINCH's: none), so the program runs.
// Signals arrive as the child begins to set its handlers back, and just
// before it runs the program.
TEST(Process, AStartedChildNeverRunsTheStartersHandlers) {
  struct sigaction record {}, before {};
  record.sa_handler = RecordWhereItRan;
  ASSERT_EQ(::sigaction(SIGWINCH, &record, &before), 0);
  TempDir dir;
  const std::string out = dir / "args.txt";
  using Starter = std::function<int()>;
  const std::pair<const char*, Starter> starters[] = {
      {"RunAndWait", [&] { return plat::RunAndWait(kRecorder, std::vector<std::string>{out, "7"}).exitCode; }},
      {"Start", [&] {
         const pid_t pid = plat::Start(kRecorder, {out, "7"});
         return pid > 0 ? plat::Wait(pid) : -1;
       }}};
  for (SignalAt at : {SignalAt::kChildsFirstSigaction, SignalAt::kChildsExecve}) {
    for (const auto& [what, start] : starters) {
      handlerRanIn = 0;
      starterPid = ::getpid();
      signalAt = at;
      const int code = start();
      signalAt = SignalAt::kNowhere;
      EXPECT_EQ(handlerRanIn, 0) << what << " " << static_cast<int>(at);
      EXPECT_EQ(code, 7) << what << " " << static_cast<int>(at);
    }
  }
  ::sigaction(SIGWINCH, &before, nullptr);
  // The program runs with the starter's own mask, not with every signal
  // held.
  auto blocked = [](const std::string& status) {
    const size_t at = status.find("\nSigBlk:");
    return at == std::string::npos ? std::string("none") : status.substr(at, status.find('\n', at + 1) - at);
  };
  ASSERT_TRUE(plat::RunAndWait("/bin/cat", std::vector<std::string>{"/proc/self/status"}, {"", out}).started);
  EXPECT_EQ(blocked(ReadAll(out)), blocked(ReadAll("/proc/self/status")));
}

// A started program's redirections hold whatever descriptors its starter
// has closed: an output file is made with a new file's usual mode (0666
// less the umask), and a file that lands on the very descriptor it
// replaces stays open in the program.
TEST(Process, RedirectionsHoldWhateverTheStarterClosed) {
  for (int closed : {-1, 0, 1, 2}) {
    TempDir dir;
    WriteAll(dir / "in.txt", "from the file\n");
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
      ::umask(002);
      if (closed >= 0) ::close(closed);
      const plat::Redirect redirect(dir / "in.txt", dir / "out.txt", dir / "err.txt");
      const plat::ProcessResult r =
          plat::RunAndWait("/bin/sh", std::vector<std::string>{"-c", "cat; echo to-err >&2"}, redirect);
      ::_exit(r.started && r.exitCode == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << closed;
    EXPECT_EQ(ReadAll(dir / "out.txt"), "from the file\n") << closed;
    EXPECT_EQ(ReadAll(dir / "err.txt"), "to-err\n") << closed;
    for (const char* name : {"out.txt", "err.txt"}) {
      struct stat st;
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0664u) << name << " " << closed;
    }
  }
}

TEST(Process, OutputAndErrorGoWhereRedirected) {
  TempDir dir;
  plat::Redirect r;
  r.output = dir / "out.txt";
  r.error = dir / "err.txt";
  auto result = plat::RunAndWait("/bin/sh", std::vector<std::string>{"-c", "echo to-out; echo to-err >&2"}, r);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(ReadAll(dir / "out.txt"), "to-out\n");
  EXPECT_EQ(ReadAll(dir / "err.txt"), "to-err\n");
}

TEST(Clock, SettableAndFromEnvironment) {
  plat::SetClock(86400 * 365);
  EXPECT_EQ(plat::Now(), 86400 * 365);
  EXPECT_EQ(plat::NowUtc().tm_year, 71);
  plat::SetClock(std::nullopt);
  setenv("NAVIMBRA_CLOCK", "1000", 1);
  EXPECT_EQ(plat::Now(), 1000);
  unsetenv("NAVIMBRA_CLOCK");
  EXPECT_GT(plat::Now(), 1700000000);
}

TEST(Exit, TrappedInProcess) {
  plat::ExitTrap trap;
  try {
    plat::Exit(3);
    FAIL() << "Exit returned";
  } catch (const plat::ExitTrapped& e) {
    EXPECT_EQ(e.code, 3);
  }
}

TEST(Exit, EndsTheProcessOtherwise) {
  EXPECT_EXIT(plat::Exit(1), testing::ExitedWithCode(1), "");
}

TEST(Codepage, ConvertsBothWays) {
  std::string ansi = "caf\xE9 \x80 \x9C";
  std::u16string wide = plat::AnsiToUtf16(ansi);
  EXPECT_EQ(wide, u"caf\u00E9 \u20AC \u0153");
  EXPECT_EQ(plat::Utf16ToAnsi(wide), ansi);
  EXPECT_EQ(plat::Utf16ToAnsi(u"\u4E2D"), "?");
  EXPECT_EQ(plat::Utf16ToUtf8(wide), "caf\xC3\xA9 \xE2\x82\xAC \xC5\x93");
  EXPECT_EQ(plat::Utf8ToUtf16("caf\xC3\xA9 \xF0\x9F\x98\x80"), u"caf\u00E9 \U0001F600");
  EXPECT_EQ(plat::Utf16ToUtf8(plat::Utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
  // Invalid input never reads past the end.
  EXPECT_EQ(plat::Utf8ToUtf16("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(plat::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(plat::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(plat::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}
