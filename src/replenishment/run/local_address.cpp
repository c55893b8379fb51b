/*
 * Reads the override file's first line as an address, and reports apart a file that is absent, one
 * that is refused and one whose first line is blank.
 */
#include "replenishment/run/local_address.h"

#include "platform/env/encoding.h"
#include "platform/env/files.h"
#include "platform/env/strings.h"

namespace replenishment {
namespace {

// One line of "host/port"; a file far larger than that is not this file.
constexpr std::size_t kMaxBytes = 64 * 1024;

}  // namespace

LocalAddress ReadLocalAddress(const std::filesystem::path& folder) {
  LocalAddress result;
  std::optional<std::string> bytes;
  try {
    bytes = env::ReadRegularFile(folder / kLocalAddressFile, kMaxBytes);
  } catch (const env::NotRegularFile& e) {
    // Marked present although unread, so that a refusal is not taken for a missing file.
    result.present = true;
    result.refusal = e.what();
    return result;
  }
  if (!bytes) return result;
  result.present = true;
  const std::string text = env::TextFileToUtf8(*bytes);
  // Without a line feed, find gives npos and substr keeps the whole text.
  result.address = std::string(env::TrimBlanks(std::string_view(text).substr(0, text.find('\n'))));
  if (result.address.empty()) {
    result.refusal = std::string("O arquivo ") + kLocalAddressFile + " está vazio.";
  }
  return result;
}

}  // namespace replenishment
