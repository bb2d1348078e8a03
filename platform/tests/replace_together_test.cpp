// Files replaced together (plat::ReplaceFilesTogether) hold few files open
// however many there are, and a write that fails leaves none of them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "test_util.h"

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

std::vector<std::string> Paths(const TempDir& dir, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back(dir / ("file" + std::to_string(i)));
  return paths;
}

bool WriteNumber(size_t i, FILE* f) { return std::fprintf(f, "file %zu", i) > 0; }

// 300 files under a limit of 32 open files (in a child process): all are
// written and in place, and nothing is left beside them.
TEST(ReplaceFilesTogether, ManyMoreFilesThanMayBeOpenAtOnce) {
  TempDir dir;
  const std::vector<std::string> paths = Paths(dir, 300);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit files{32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(2);
    ::_exit(plat::ReplaceFilesTogether(paths, WriteNumber).done ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testutil::Tree(dir.path()).size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(ReadAll(paths[i]), "file " + std::to_string(i));
}

// A write that fails after many files were written and closed beside their
// paths: every earlier file stays as it was, and none of the new ones is
// left beside them.
TEST(ReplaceFilesTogether, AFailedWriteLeavesEveryFileAndNothingBeside) {
  TempDir dir;
  const std::vector<std::string> paths = Paths(dir, 100);
  for (size_t i = 0; i < paths.size(); i += 2) WriteAll(paths[i], "earlier");
  const std::vector<std::string> before = testutil::Tree(dir.path());
  const plat::ReplacedTogether result =
      plat::ReplaceFilesTogether(paths, [](size_t i, FILE* f) { return i < 70 && WriteNumber(i, f); });
  EXPECT_FALSE(result.done);
  EXPECT_FALSE(result.renaming);
  EXPECT_EQ(result.failed, 70u);
  EXPECT_EQ(testutil::Tree(dir.path()), before);
  for (size_t i = 0; i < paths.size(); i += 2) EXPECT_EQ(ReadAll(paths[i]), "earlier");
}

}  // namespace
