// Connections by alias name, resolved from settings, opened on demand.
#include "platform/db/alias.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db_fixtures.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// One settings text holds a section per outcome. SISTEMA gives just a database, so driver, user,
// password and charset must come from defaults; Own sets them all, and its 222222 must win over
// the 111111 under [database].
TEST(ResolveAlias, ReadsTheAliasSectionWithDefaults) {
  const env::Settings s = env::Settings::FromText(
      "[database]\npassword = 111111\n"
      "[alias:SISTEMA]\ndatabase = /dados/loja.fdb\n"
      "[alias:Own]\ndriver = firebird\ndatabase = h/3051:/x.fdb\nuser = ana\npassword = 222222\n"
      "charset = UTF8\n"
      "[alias:QuorinNet]\ndriver = ODBC\ndatabase = Diretorio\n"
      "[alias:Bad]\ndriver = paradox\ndatabase = x\n"
      "[alias:Empty]\ndriver = odbc\n");
  // Asked for in lower case while the section is written in capitals: alias names match without
  // regard to case.
  const db::AliasConfig sistema = db::ResolveAlias(s, "sistema");
  EXPECT_EQ(sistema.driver, db::AliasConfig::Driver::Firebird);
  EXPECT_EQ(sistema.database, "/dados/loja.fdb");
  EXPECT_EQ(sistema.user, "ROOT");
  EXPECT_EQ(sistema.password, "111111");  // the shared default
  EXPECT_EQ(sistema.charset, "WIN1252");
  const db::AliasConfig own = db::ResolveAlias(s, "Own");
  EXPECT_EQ(own.user, "ana");
  EXPECT_EQ(own.password, "222222");
  EXPECT_EQ(own.charset, "UTF8");
  const db::AliasConfig quorin = db::ResolveAlias(s, "QuorinNet");
  EXPECT_EQ(quorin.driver, db::AliasConfig::Driver::Odbc);
  EXPECT_EQ(quorin.database, "Diretorio");
  // The default charset depends on the driver: UTF8 here for ODBC, WIN1252 above for Firebird.
  EXPECT_EQ(quorin.charset, "UTF8");
  // Bad names an unknown driver, Empty has no database and Missing has no section. All three must
  // throw, with the alias in the message so that the user knows which section to mend.
  for (const char* alias : {"Bad", "Empty", "Missing"}) {
    try {
      db::ResolveAlias(s, alias);
      FAIL() << alias;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(alias));
    }
  }
  EXPECT_EQ(db::ResolveAlias(env::Settings::FromText("[alias:X]\ndatabase = d\n"), "X").password,
            "");  // nothing built in
}

// The database is created once and shared through a static member, since the tests here just read
// its rows. A test that changed them would upset the counts and values the others expect.
class AliasTest : public testing::Test {
 protected:
  void SetUp() override {
    // The path stays empty until a first SetUp has succeeded, so later tests return here and reuse
    // the database.
    if (!store_.path.empty()) return;
    store_ = testsupport::CreateDatabase(
        "store", {"insert into TIPO_VENDA values (1, 'Atacado')",
                  "insert into TIPO_VENDA values (2, 'Varejo Promoção')",
                  "insert into ESTOQUE_DETALHADO values ('P1', 'M', 1, 0.75)",
                  "insert into ESTOQUE_DETALHADO values ('P1', 'G', 1, 2.5)"});
  }
  static testsupport::TestDatabase store_;
};

testsupport::TestDatabase AliasTest::store_;

// Naming the alias and building a query must not connect; the first Open does, and does so again
// after the connection was closed.
TEST_F(AliasTest, FirstQueryOpensTheStoreConnection) {
  db::AliasDatabase conn("dllsistema");
  conn.SetSettings(testsupport::AliasSettings(store_.connection));
  conn.SetAliasName("SISTEMA");
  db::AliasQuery q(conn);
  ASSERT_FALSE(conn.Connected());
  q.AddSql("select DESCRICAO from TIPO_VENDA where CODIGO = ?");
  q.SetParams({std::int64_t{2}});
  q.Open();
  EXPECT_TRUE(conn.Connected());
  // The column is asked for in lower case here and in capitals below; both must find it.
  EXPECT_EQ(q.FieldByName("descricao").AsString(), "Varejo Promoção");
  q.Close();
  conn.Close();
  EXPECT_FALSE(conn.Connected());
  q.Open();  // on demand again
  EXPECT_EQ(q.FieldByName("DESCRICAO").AsString(), "Varejo Promoção");
}

// Three rounds of two sizes make six executions of one text, and the statement must be prepared
// for the first alone.
TEST_F(AliasTest, LookupIsPreparedOnceForManyExecutions) {
  db::AliasDatabase conn("dllsistema");
  conn.SetSettings(testsupport::AliasSettings(store_.connection));
  conn.SetAliasName("SISTEMA");
  db::AliasQuery q(conn);
  for (int round = 0; round < 3; ++round) {
    for (const auto& [size, quant] : {std::pair{"M", 0.75}, std::pair{"G", 2.5}}) {
      q.ClearSql();  // callers clear and set the same text for every row
      q.AddSql(
          "select quant from estoque_detalhado where cod_prod = ? and tamanho = ? and cor = ?");
      q.SetParams({std::string("P1"), std::string(size), std::int64_t{1}});
      q.Open();
      // 0.75 and 2.5 are exact in binary, so comparing for equality is sound.
      EXPECT_EQ(q.FieldByName("quant").AsFloat(), quant);
      q.Close();
    }
  }
  // Fails if ClearSql drops the prepared statement instead of waiting to see whether the new text
  // differs.
  EXPECT_EQ(q.PrepareCount(), 1u);
}

TEST_F(AliasTest, LocalPathAliasOpensWithoutServer) {
  // A copy, so that this connection does not open the very file the server uses for the other
  // tests. Overwriting lets the test run again in the same data folder.
  const auto local = testsupport::DataDir() / "store-local.fdb";
  std::filesystem::copy_file(store_.path, local, std::filesystem::copy_options::overwrite_existing);
  db::AliasDatabase conn("dllsistema");
  // With no host before the path, the Firebird client library opens the file itself.
  conn.SetSettings(testsupport::AliasSettings(local.string()));
  conn.SetAliasName("SISTEMA");
  db::AliasQuery q(conn);
  q.AddSql("select count(*) n from TIPO_VENDA");
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 2);
}

TEST_F(AliasTest, WrongPasswordIsReportedWithoutItAndTheNextAttemptWorks) {
  // An unusual value, so that finding it in a message can only mean that the password leaked.
  const std::string secret = "Senha-Distinta-90817";
  db::AliasDatabase conn("dllsistema");
  env::Settings settings = testsupport::AliasSettings(store_.connection);
  settings.Set("alias:SISTEMA", "password", secret);
  conn.SetSettings(settings);
  conn.SetAliasName("SISTEMA");
  db::AliasQuery q(conn);
  q.AddSql("select count(*) n from TIPO_VENDA");
  try {
    q.Open();
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Your user name and password are not defined"));
    EXPECT_THAT(e.what(), Not(HasSubstr(secret)));
  }
  EXPECT_FALSE(conn.Connected());
  EXPECT_THAT(conn.Description(), Not(HasSubstr(secret)));
  // The connection's own parameters replace the alias's password.
  conn.SetParam("password", testsupport::FirebirdPassword());
  // The query kept its text through the failed attempt, so it opens without being set up again.
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 2);
  EXPECT_THAT(conn.Description(), HasSubstr(store_.connection));
  EXPECT_THAT(conn.Description(), Not(HasSubstr(testsupport::FirebirdPassword())));
  conn.Close();
  // With the connection's own parameters gone, the alias's wrong password counts again and the
  // next Open must fail.
  conn.ClearParams();
  EXPECT_THROW(conn.Open(), std::runtime_error);
}

TEST_F(AliasTest, AliasWithoutSettingsIsNamedInTheError) {
  db::AliasDatabase conn("dllsistema");
  conn.SetSettings(env::Settings{});
  conn.SetAliasName("SISTEMA");
  db::AliasQuery q(conn);
  q.AddSql("select 1 from rdb$database");
  EXPECT_THROW(
      {
        try {
          q.Open();
        } catch (const std::runtime_error& e) {
          EXPECT_THAT(e.what(), HasSubstr("SISTEMA"));
          // The inner catch checks the text; throwing again lets EXPECT_THROW check the type, and
          // also fail the test if nothing was thrown at all.
          throw;
        }
      },
      std::runtime_error);
}

// The connection sits in a unique_ptr so that it can be destroyed while the query is open. The
// query must then count as closed, and a later Open must throw instead of reaching for the
// destroyed object.
TEST_F(AliasTest, QueriesOutliveTheirConnection) {
  auto conn = std::make_unique<db::AliasDatabase>("dllsistema");
  conn->SetSettings(testsupport::AliasSettings(store_.connection));
  conn->SetAliasName("SISTEMA");
  db::AliasQuery q(*conn);
  q.AddSql("select count(*) n from TIPO_VENDA");
  q.Open();
  conn.reset();
  EXPECT_FALSE(q.IsOpen());
  EXPECT_THROW(q.Open(), std::runtime_error);
}

}  // namespace
