#include "replenishment/screen/saved_choices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "replenishment/handoff/handoff_files.h"

namespace {

namespace fs = std::filesystem;

// The branch and sale-type lines keep their decimal digits in order,
// whatever surrounds them; a line without digits reads as no choice.
TEST(SavedChoicesFile, TheNumberLinesAreTheirDigits) {
  struct Case {
    const char* line;
    std::optional<std::int32_t> number;
  };
  const Case cases[] = {{"", std::nullopt},   {"   ", std::nullopt}, {"abc", std::nullopt},
                        {" 12a3 ", 123},      {"007", 7},           {"-1,5", 15},
                        {"n\xBA 4", 4}};  // "nº 4" in Windows-1252
  char folder[] = "/tmp/rep-saved-choices-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const fs::path file = fs::path(folder) / replenishment::kSavedChoicesFile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << c.line << "\r\nS\r\n" << c.line << "\r\n";
    const auto choices = replenishment::ReadSavedChoices(file);
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->empresa, c.number);
    EXPECT_TRUE(choices->deduct_shipped);
    EXPECT_EQ(choices->tipo, c.number);
  }
  fs::remove_all(folder);
}

// The earlier packets go at the start, but not while a hand-off holds the
// folder (its set would be left half removed); one that holds it past the
// wait does not keep them: they are deleted all the same. cnpj.xml stays.
TEST(SavedChoicesFile, EarlierPacketsWaitForTheHandOffsLockButNotForEver) {
  using namespace std::chrono;
  char root[] = "/tmp/rep-saved-choices-XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  const fs::path windows(root);
  const fs::path temp = windows / replenishment::kHandoffFolder;
  // No folder yet: nothing to delete and nothing to lock.
  EXPECT_NO_THROW(replenishment::DeleteEarlierQuotationFiles(windows));
  fs::create_directory(temp);
  const auto fill = [&] {
    for (const char* name : {replenishment::kCnpjFile, replenishment::kItemPacketFile,
                             replenishment::kColourPacketFile})
      std::ofstream(temp / name) << "x";
  };
  const auto packets_left = [&] {
    return fs::exists(temp / replenishment::kItemPacketFile) +
           fs::exists(temp / replenishment::kColourPacketFile);
  };
  struct Case {
    std::optional<milliseconds> held;  // none: past the whole wait
    milliseconds least, most;          // the time the deletion may take
  };
  const Case cases[] = {{milliseconds(0), milliseconds(0), milliseconds(500)},
                        {milliseconds(150), milliseconds(150), milliseconds(1500)},
                        {std::nullopt, milliseconds(1900), milliseconds(4000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held ? c.held->count() : -1);
    fill();
    const int fd = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);  // as the host's import holds it
    // From before the release is set going, so that its wait is all inside.
    const auto start = steady_clock::now();
    std::thread release;
    if (c.held) {
      release = std::thread([&] {
        std::this_thread::sleep_for(*c.held);
        ::close(fd);
      });
    }
    replenishment::DeleteEarlierQuotationFiles(windows);
    const auto took = steady_clock::now() - start;
    if (release.joinable()) {
      release.join();
    } else {
      ::close(fd);
    }
    EXPECT_EQ(packets_left(), 0);
    EXPECT_TRUE(fs::exists(temp / replenishment::kCnpjFile));
    EXPECT_GE(took, c.least);
    EXPECT_LT(took, c.most);
  }
  fs::remove_all(root);
}

}  // namespace
