// A copy holds exactly the bytes its source held when it was opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "failing_calls.h"
#include "platform/files.h"
#include "test_util.h"

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

// A read of the source that ends before its size (a card that answers the
// rest with nothing), at once or after a piece, or a source that grows while
// it is copied, fails the copy: a copy ended by its first empty read would
// pass a cut or empty file for the source. The destination keeps what it
// held, and nothing is left beside it.
TEST(Copy, AReadThatEndsEarlyOrFindsMoreFailsTheCopy) {
  std::string bytes(200 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  struct Case {
    const char* what;
    int nthRead;
    bool grows;  // else the read ends there
  } cases[] = {{"the first read ends", 1, false}, {"the second read ends", 2, false}, {"the source grows", 2, true}};
  using Copy = std::function<bool(const std::string& from, const std::string& to)>;
  const std::pair<const char*, Copy> copies[] = {
      {"CopyFile", [](const std::string& from, const std::string& to) { return plat::CopyFile(from, to); }},
      {"CopyContent", [](const std::string& from, const std::string& to) {
         plat::UniqueFile out = plat::OpenFile(to, "ab");
         return out && plat::CopyContent(from, out.get());
       }}};
  for (const auto& [how, copy] : copies) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(how) + ": " + c.what);
      TempDir dir;
      const std::string source = dir / "source.jpg", target = dir / "target.jpg";
      WriteAll(source, bytes);
      WriteAll(target, "earlier");
      std::function<void(const std::string&)> grow = nullptr;
      if (c.grows) grow = [&](const std::string&) { WriteAll(source, bytes + "more"); };
      {
        testutil::FailingCalls calls({{"read", c.nthRead, c.grows ? 0 : testutil::kEndOfFile, "source.jpg", grow}});
        EXPECT_FALSE(copy(source, target));
        EXPECT_EQ(calls.Calls("read"), c.nthRead + (c.grows ? 2 : 0));
      }
      if (std::string(how) == "CopyFile") {
        EXPECT_EQ(ReadAll(target), "earlier");
      }
      EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"source.jpg", "target.jpg"}));
    }
    // Undisturbed, the copy is the source.
    TempDir dir;
    WriteAll(dir / "source.jpg", bytes);
    ASSERT_TRUE(copy(dir / "source.jpg", dir / "target.jpg")) << how;
    EXPECT_EQ(ReadAll(dir / "target.jpg"), bytes) << how;
  }
}

}  // namespace
