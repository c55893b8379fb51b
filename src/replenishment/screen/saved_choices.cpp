/*
 * Keeps the screen's choices in a small text file whose lines have meaning by position alone,
 * removes the packet files of an earlier hand-off, and copies the sale types from the database
 * into a memory table. Reading and writing have to agree on the line order. The functions share no
 * state and report failures by throwing.
 */
#include "replenishment/screen/saved_choices.h"

#include <sstream>
#include <stdexcept>

#include "data_module/UDatabase.h"
#include "platform/db/alias.h"
#include "platform/env/encoding.h"
#include "platform/env/file_set.h"
#include "platform/env/files.h"
#include "platform/env/numbers.h"
#include "platform/env/system_reason.h"
#include "platform/memtable/memtable.h"
#include "replenishment/handoff/handoff_files.h"
#include "replenishment/rules/branch_figures.h"
#include "replenishment/sql/statements.h"

namespace replenishment {
namespace {

namespace fs = std::filesystem;

// The decimal digits of text, in their order ("  12a3 " gives "123").
std::string DigitsOnly(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// No digits at all means no choice, which is not an error. Signs and letters are dropped before
// parsing, so "-5" gives 5.
std::optional<std::int32_t> NumberOfDigits(const std::string& line) {
  const std::string digits = DigitsOnly(line);
  if (digits.empty()) return std::nullopt;
  const auto value = env::ParseInt32(digits);
  if (!value) throw std::runtime_error("'" + digits + "' não é um valor inteiro válido");
  return value;
}

}  // namespace

std::optional<SavedChoices> ReadSavedChoices(const fs::path& file) {
  // Three short lines; anything larger is not a choices file.
  const std::optional<std::string> bytes = env::ReadRegularFile(file, 64 * 1024);
  if (!bytes) return std::nullopt;
  std::vector<std::string> lines;
  std::istringstream text(env::Cp1252ToUtf8(*bytes));
  // The count is tested before getline, so a seventh line is never read. Padding to six afterwards
  // makes the fixed indexes below valid for a shorter file.
  for (std::string line; lines.size() < 6 && std::getline(text, line);) {
    // getline cuts at LF only; with the CR left on, "S" would not compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  lines.resize(6);
  SavedChoices saved;
  saved.empresa = NumberOfDigits(lines[0]);
  saved.deduct_shipped = lines[1] == "S";
  saved.tipo = NumberOfDigits(lines[2]);
  saved.cover.on = lines[3] == "S";
  // Days the screen cannot show leave the default.
  const auto days = env::ParseInt32(lines[4]);
  if (days && *days >= kMinCoverDays && *days <= kMaxCoverDays) saved.cover.days = *days;
  saved.deduct_pending = lines[5] == "S";
  return saved;
}

void WriteSavedChoices(const fs::path& file, const std::string& branch_text, bool deduct_shipped,
                       const std::string& sale_type_text, const CoverChoice& cover,
                       bool deduct_pending) {
  std::string text =
      branch_text + "\r\n" + (deduct_shipped ? "S" : "N") + "\r\n" + sale_type_text + "\r\n";
  if (cover.on || cover.days != kDefaultCoverDays || deduct_pending) {
    text += std::string(cover.on ? "S" : "N") + "\r\n" + std::to_string(cover.days) + "\r\n";
  }
  if (deduct_pending) text += "S\r\n";
  env::WriteFileWhole(file, env::Utf8ToCp1252(text));
}

void DeleteEarlierQuotationFiles(const fs::path& windows_folder) {
  // Not while a hand-off of another process puts its set in place: the
  // packets it renamed would go and its cnpj.xml stay. Should one hold the
  // folder for longer, the files are deleted all the same.
  const env::FolderLock lock(windows_folder / kHandoffFolder, 2000, true);
  for (const char* name : {kItemPacketFile, kColourPacketFile}) {
    const fs::path path = windows_folder / kHandoffFolder / name;
    std::error_code ec;
    // remove also returns false, without an error code, when the file vanished after the exists
    // test; that counts as deleted, and only a real error throws.
    if (fs::exists(path, ec) && !fs::remove(path, ec) && ec) {
      throw std::runtime_error("Não foi possível apagar o arquivo \"" + path.string() +
                               "\": " + env::SystemReason(ec.value()));
    }
  }
}

void OpenSaleTypes(shell::TDados& dados, memtable::Table& table1) {
  db::AliasQuery query(dados.Database1);
  query.ClearSql();
  query.AddSql(sql::kSaleTypes);
  // Opened before Table1 is touched, so a query that throws here leaves the earlier rows in place.
  query.Open();
  table1.Close();
  table1.CreateDataSet();
  for (; !query.Eof(); query.Next()) {
    table1.Append();
    table1.Set("CODIGO", static_cast<std::int32_t>(query.FieldByName("CODIGO").AsInteger()));
    table1.Set("DESCRICAO", query.FieldByName("DESCRICAO").AsString());
    table1.Post();
  }
  query.Close();
}

}  // namespace replenishment
