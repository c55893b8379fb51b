// The override file reposicao_ip_local.cfg as users leave it in a folder.
#include "replenishment/run/local_address.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using replenishment::ReadLocalAddress;

// Each test gets a new folder. file_ is only a path until a test creates something there, so the
// absent case needs no preparation.
class LocalAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/rep-local-XXXXXX";
    dir_ = mkdtemp(tmpl);
    file_ = dir_ / replenishment::kLocalAddressFile;
  }
  // remove_all deletes a symlink itself, not what it points to.
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode keeps line ends as given. Each call replaces the earlier content, and the
  // temporary stream closes with the statement, before the file is read.
  void Write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  fs::path dir_;
  fs::path file_;
};

TEST_F(LocalAddress, FirstLineWithoutMarkLineEndAndBlanks) {
  struct Case {
    std::string bytes;
    std::string address;
  };
  // The mark stands in a literal of its own because a hex escape would swallow the digits after
  // it.
  const Case cases[] = {
      {"10.0.0.5/3051\r\nignored\r\n", "10.0.0.5/3051"},
      {"10.0.0.5/3051", "10.0.0.5/3051"},
      {"  10.0.0.5/3051 \t \r\n", "10.0.0.5/3051"},
      {"\t10.0.0.5/3051\t\n", "10.0.0.5/3051"},
      {"\xEF\xBB\xBF"
       "10.0.0.5/3051\r\n",
       "10.0.0.5/3051"},
      // Accented host names: Windows-1252 without the mark, UTF-8 with it.
      {"s\xE3o-paulo/3050\r\n", "são-paulo/3050"},
      {"\xEF\xBB\xBFs\xC3\xA3o-paulo/3050\r\n", "são-paulo/3050"},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    const auto local = ReadLocalAddress(dir_);
    EXPECT_TRUE(local.present) << c.bytes;
    EXPECT_EQ(local.address, c.address) << c.bytes;
    EXPECT_EQ(local.refusal, "") << c.bytes;
  }
}

TEST_F(LocalAddress, AbsentEmptyAndNotARegularFile) {
  EXPECT_FALSE(ReadLocalAddress(dir_).present);

  // The last case has an address on its second line and is still refused as empty: only the first
  // line counts.
  for (const std::string bytes : {"", " \t\r\n", "\xEF\xBB\xBF\r\n10.0.0.5/3051\r\n"}) {
    Write(bytes);
    const auto local = ReadLocalAddress(dir_);
    EXPECT_TRUE(local.present);
    EXPECT_EQ(local.refusal, "O arquivo reposicao_ip_local.cfg está vazio.") << bytes;
  }

  // A FIFO of that name: refused at once, never waited on.
  fs::remove(file_);
  // Nothing opens the FIFO for writing, so an ordinary blocking open would hang the test.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  auto local = ReadLocalAddress(dir_);
  EXPECT_TRUE(local.present);
  EXPECT_EQ(local.address, "");
  EXPECT_NE(local.refusal.find("não é um arquivo comum"), std::string::npos) << local.refusal;
  EXPECT_NE(local.refusal.find(file_.string()), std::string::npos) << local.refusal;

  fs::remove(file_);
  fs::create_directory(file_);
  local = ReadLocalAddress(dir_);
  EXPECT_NE(local.refusal.find("não é um arquivo comum"), std::string::npos) << local.refusal;
}

// Unlike an empty file or a FIFO, which come back as a refusal, a failed read is thrown. The
// message must hold the path in the test's folder, not the link's target.
TEST_F(LocalAddress, ReadErrorIsThrownNamingTheFile) {
  // A regular file whose reading fails (this process's memory at address 0).
  fs::create_symlink("/proc/self/mem", file_);
  try {
    ReadLocalAddress(dir_);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(file_.string()), std::string::npos) << e.what();
  }
}

}  // namespace
