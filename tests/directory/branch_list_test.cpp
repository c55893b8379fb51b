// Customer number and branch list against a real store database and a real
// SQLite central directory behind ODBC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "directory/uquorin_param.h"
#include "platform/db/error.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"

namespace {

using Kind = directory::BranchListOutcome::Kind;
// Stored texts are scrambled and read back with this one factor, so the two sides agree; the
// credentials test alone also decodes with another.
constexpr int kFactor = directory::kDefaultScrambleFactor;

// What a load leaves behind, copied out of the table and dialogs that LoadWith destroys on return.
struct Loaded {
  directory::BranchListOutcome outcome;
  std::string customer;
  std::vector<std::string> rows;  // "NUMERO|nome|ip|porta|arquivo"
  std::vector<ui::RecordingDialogs::Entry> shown;
};

std::vector<std::string> Rows(memtable::Table& t) {
  std::vector<std::string> rows;
  // A table that is not active gives no rows, so this can be called after a load that stopped
  // early. A null NUMERO is written as a dash, which keeps it apart from 0.
  if (!t.Active()) return rows;
  for (t.First(); !t.Eof(); t.Next()) {
    rows.push_back((t.IsNull("NUMERO") ? "-" : std::to_string(t.AsInteger("NUMERO"))) + "|" +
                   t.AsString("nome") + "|" + t.AsString("ip") + "|" + t.AsString("porta") + "|" +
                   t.AsString("arquivo"));
  }
  return rows;
}

// Loads the branch list with these settings as the process's.
Loaded LoadWith(const env::Settings& settings) {
  // Replaces the settings for the whole process. It has to come before the load, because the alias
  // is looked up in the current settings.
  env::SetCurrentSettings(settings);
  shell::TDados dados;
  directory::Tquorin_param holder(settings);
  memtable::Table cds1("cds1", directory::BranchListFields());
  Loaded result;
  ui::RecordingDialogs dialogs;
  result.outcome =
      directory::LoadBranchList(dados.QueCon, holder, cds1, kFactor, result.customer, dialogs);
  result.rows = Rows(cds1);
  result.shown = dialogs.entries;
  // Checked for failed loads too: the directory connection has to be closed again once
  // LoadBranchList returns.
  EXPECT_FALSE(holder.Database1.Connected());
  return result;
}

// Loads the branch list of a store whose catalogue comment is `comment`
// (nullptr: no comment) from a directory with `statements`.
Loaded Load(const char* name, const char* comment, const std::vector<std::string>& statements) {
  std::vector<std::string> store_data;
  if (comment != nullptr) store_data.push_back(testsupport::CustomerNumberComment(comment));
  // The case name becomes part of the name of both the store and the data source, so cases need
  // different names to keep their data apart.
  const auto store = testsupport::CreateDatabase(std::string("store_") + name, store_data);
  const auto source = testsupport::CreateDirectory(std::string("Dir_") + name, statements);
  return LoadWith(testsupport::AliasSettings(store.connection, source.dsn));
}

std::string Branch(int empresa, const std::string& filial, const std::string& ip,
                   const std::string& porta, const std::string& arquivo, const std::string& nome) {
  // Gives two statements joined by a semicolon, one for the address and one for the name, tied by
  // empresa and filial. filial goes in as raw SQL, unlike the texts passed through SqlText: 3
  // gives a number, and '4x' with its quotes gives a text, which is how a bad branch number gets
  // into the directory.
  return "insert into ips_filiais (empresa, filial, ip, porta, arquivo) values (" +
         std::to_string(empresa) + ", " + filial + ", " + testsupport::SqlText(ip) + ", " +
         testsupport::SqlText(porta) + ", " + testsupport::SqlText(arquivo) + ");" +
         "insert into export_produtos_notas_filiais (empresa, filial, nome) values (" +
         std::to_string(empresa) + ", " + filial + ", " + testsupport::SqlText(nome) + ")";
}

TEST(BranchList, CustomerNumberFromTheCatalogueComment) {
  const std::string stored = directory::Scramble("004217", 4, kFactor);
  const std::string long_one = directory::Scramble("00421799", 2, kFactor);
  struct Case {
    const char* name;
    const char* comment;
    std::string customer;
    Kind kind;
  };
  // The first character is the key and the rest the number. X is no digit, so X123 gives 123
  // unchanged; key 0 shifts nothing, so 0ABC gives ABC, which is handed back as the customer but
  // refused for not being a number. The longer text decodes to 00421799 and is cut to its first
  // six characters, 004217.
  const Case cases[] = {
      {"scrambled", stored.c_str(), "004217", Kind::Loaded},
      {"longer", long_one.c_str(), "004217", Kind::Loaded},
      {"no_digit_key", "X123", "123", Kind::Loaded},
      {"blanks", "   \t ", "", Kind::NoCustomerNumber},
      {"none", nullptr, "", Kind::NoCustomerNumber},
      {"not_a_number", "0ABC", "ABC", Kind::NoCustomerNumber},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(c.name, c.comment, {});
    EXPECT_EQ(r.customer, c.customer) << c.name;
    EXPECT_EQ(r.outcome.kind, c.kind) << c.name;
    if (c.kind == Kind::NoCustomerNumber) {
      EXPECT_EQ(r.outcome.message, "Número de aluguel não configurado.") << c.name;
      EXPECT_TRUE(r.rows.empty());
    }
  }
}

// The customer's rows as the directory holds them, cut to the list's
// widths; rows whose branch number is not whole are left out and named in
// one warning; a clean list shows nothing.
TEST(BranchList, RowsOfTheCustomer) {
  const std::string long_name(70, 'n');
  struct Case {
    const char* name;
    int key;  // of the scrambled customer number
    std::vector<std::string> statements;
    std::vector<std::string> rows;     // sorted: the statement has no ordering clause
    std::vector<const char*> warning;  // parts of the one warning; empty: nothing shown
  };
  // In the first case branch 3 has one address and two names and so gives two rows, the name of 70
  // letters is cut to 50, and the row of customer 9999 is left out. A customer without branches,
  // as in nobranch, still counts as Loaded, with an empty list and no warning.
  const Case cases[] = {
      {"rows",
       7,
       {Branch(4217, "3", "10.0.0.3", "3051", "/d/f3.fdb", "Filial Centro"),
        // a second name for branch 3: both show in the list
        "insert into export_produtos_notas_filiais (empresa, filial, nome) values "
        "(4217, 3, 'Centro Novo')",
        Branch(4217, "1", "loja1.example", "", "/d/f1.fdb", long_name),
        Branch(9999, "2", "10.9.9.9", "", "/x.fdb", "De outro cliente")},
       {"1|" + std::string(50, 'n') + "|loja1.example||/d/f1.fdb",
        "3|Centro Novo|10.0.0.3|3051|/d/f3.fdb", "3|Filial Centro|10.0.0.3|3051|/d/f3.fdb"},
       {}},
      {"nobranch", 1, {Branch(1, "1", "h", "", "/f", "Outra")}, {}, {}},
      {"badfilial",
       5,
       {Branch(4217, "1", "h1", "", "/f1", "Um"), Branch(4217, "'4x'", "h4", "", "/f4", "Quatro"),
        Branch(4217, "3", "h3", "", "/f3", "Tres"), Branch(4217, "'2b'", "h2", "", "/f2", "Dois")},
       {"1|Um|h1||/f1", "3|Tres|h3||/f3"},
       {"filial '4x', Quatro", "'4x' não é um valor inteiro válido", "filial '2b', Dois",
        "'2b' não é um valor inteiro válido"}},
      {"cleanlist", 2, {Branch(4217, "1", "h1", "", "/f1", "Um")}, {"1|Um|h1||/f1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stored = directory::Scramble("4217", c.key, kFactor);
    Loaded r = Load(c.name, stored.c_str(), c.statements);
    ASSERT_EQ(r.outcome.kind, Kind::Loaded) << r.outcome.message;
    EXPECT_EQ(r.customer, "4217");
    std::sort(r.rows.begin(), r.rows.end());
    EXPECT_EQ(r.rows, c.rows);
    if (c.warning.empty()) {
      EXPECT_TRUE(r.shown.empty());
      continue;
    }
    // One warning for the whole list, naming each row left out and why.
    ASSERT_EQ(r.shown.size(), 1u);
    EXPECT_EQ(r.shown[0].kind, ui::RecordingDialogs::Entry::Kind::Warning);
    EXPECT_EQ(r.shown[0].caption, directory::kBranchListCaption);
    const std::string& text = r.shown[0].text;
    for (const char* part : c.warning) EXPECT_NE(text.find(part), std::string::npos) << part;
    // Tres is a valid row standing between the two refused ones in the input, so the warning must
    // not name it.
    EXPECT_EQ(text.find("Tres"), std::string::npos) << text;
  }
}

TEST(BranchList, UnreachableDirectoryIsReported) {
  // The store needs a valid customer number here: without one the load would end as
  // NoCustomerNumber and not as a failure of the directory.
  const std::string stored = directory::Scramble("4217", 5, kFactor);
  const auto store = testsupport::CreateDatabase("store_unreachable",
                                                 {testsupport::CustomerNumberComment(stored)});
  const auto outcome =
      LoadWith(testsupport::AliasSettings(store.connection, "NoSuchSource")).outcome;
  EXPECT_EQ(outcome.kind, Kind::DirectoryUnreachable);
  EXPECT_EQ(outcome.message,
            "Não foi possível conectar na base de dados da Internet para ter acesso as filiais.");
}

TEST(BranchList, StoreUnreachableIsAnErrorWithTheClientsText) {
  // Nothing listens on the unused port, so the store cannot be read, and the outcome is Failed,
  // kept apart from DirectoryUnreachable. Just the start of the message is compared, since more of
  // the client's text may follow.
  const auto outcome =
      LoadWith(
          testsupport::AliasSettings(
              "127.0.0.1/" + std::to_string(testsupport::UnusedPort()) + ":/nada.fdb", "QuorinNet"))
          .outcome;
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_THAT(outcome.message,
              testing::StartsWith("O servidor de banco de dados não foi encontrado ou não aceita "
                                  "conexões.\nDetalhe: Unable to complete network request to "
                                  "host \"127.0.0.1\""));
}

// Settings that name no directory are not an unreachable directory: the
// error says what is missing.
TEST(BranchList, DirectoryAliasMissingFromTheSettingsSaysSo) {
  const std::string stored = directory::Scramble("4217", 5, kFactor);
  const auto store =
      testsupport::CreateDatabase("store_noalias", {testsupport::CustomerNumberComment(stored)});
  // The empty source name leaves the alias without a database. The customer number is filled all
  // the same, because it comes from the store and is read before the directory is needed.
  const Loaded r = LoadWith(testsupport::AliasSettings(store.connection, ""));
  EXPECT_EQ(r.outcome.kind, Kind::Failed);
  EXPECT_EQ(r.outcome.message,
            "Alias QuorinNet não configurado (seção [alias:QuorinNet], chave database)");
  EXPECT_EQ(r.customer, "4217");
}

// The holder's user name and password are decoded with the installation's
// factor: a server that checks them lets the right ones in and refuses the
// texts a wrong factor gives.
TEST(BranchList, HolderDecodesTheScrambledCredentials) {
  // A Firebird database plays the directory here, since the test needs a server that checks user
  // and password.
  const auto server = testsupport::CreateDatabase("directory_credentials");
  // Both texts are scrambled with kFactor whatever the argument; just the factor written to the
  // settings changes. The generator is made anew with a fixed seed on each call, so both calls
  // store the same texts and differ in the factor alone.
  const auto settings_with_factor = [&](int factor) {
    env::Settings settings = testsupport::AliasSettings(server.connection, "");
    settings.Set("alias:QuorinNet", "driver", "firebird");
    settings.Set("alias:QuorinNet", "database", server.connection);
    std::mt19937 random(20241222);
    settings.Set("directory", "user",
                 directory::ScrambleForStorage(testsupport::FirebirdUser(), kFactor, random));
    settings.Set("directory", "password",
                 directory::ScrambleForStorage(testsupport::FirebirdPassword(), kFactor, random));
    settings.Set("directory", "factor", std::to_string(factor));
    env::SetCurrentSettings(settings);  // where the alias is resolved
    return settings;
  };
  {
    directory::Tquorin_param holder(settings_with_factor(kFactor));
    EXPECT_EQ(holder.Database1.AliasName(), "QuorinNet");
    EXPECT_EQ(holder.Database1.DatabaseName(), "Sistema_my");
    holder.Database1.Open();
    EXPECT_TRUE(holder.Database1.Connected());
  }
  // Decoding shifts each character by key times factor, so a factor 4 too high puts a text with
  // key 3 off by 12 codes.
  directory::Tquorin_param holder(settings_with_factor(kFactor + 4));
  try {
    holder.Database1.Open();
    FAIL() << "connected with credentials decoded by the wrong factor";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Connection);
    EXPECT_THAT(e.what(), testing::HasSubstr("Your user name and password are not defined"));
    // The message may quote the server's text but must not hold the password in clear.
    EXPECT_THAT(e.what(), testing::Not(testing::HasSubstr(testsupport::FirebirdPassword())));
  }
  EXPECT_FALSE(holder.Database1.Connected());
}

}  // namespace
