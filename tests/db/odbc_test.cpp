// The ODBC layer and the alias QuorinNet against SQLite data sources.
#include "platform/db/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db_fixtures.h"
#include "platform/db/alias.h"

namespace {

using testing::HasSubstr;
using testing::Not;

const char* const kBranches =
    "select a.filial, a.ip, a.porta, a.arquivo, b.nome from ips_filiais a inner join "
    "export_produtos_notas_filiais b on (b.empresa = a.empresa and b.filial = a.filial) "
    "where a.empresa = ?";

TEST(Odbc, DirectoryThroughAliasWithBoundParameters) {
  const auto dir = testsupport::CreateBranchDirectory(
      "QuorinNet", {{123, 3, "10.0.0.3", "3051", "/dados/f3.fdb", "Filial São João"},
                    {123, 5, "loja5.exemplo", "", "/dados/f5.fdb", "Centro"},
                    {999, 1, "x", "1", "/y.fdb", "Outro cliente"}});
  db::AliasDatabase conn("Sistema_my");
  conn.SetSettings(testsupport::AliasSettings("/nao/usado.fdb", dir.dsn));
  conn.SetAliasName("QuorinNet");
  conn.SetParam("USER NAME", "diretorio");
  conn.SetParam("PASSWORD", "segredo-odbc-1");
  db::AliasQuery q(conn);
  q.AddSql(kBranches);
  q.SetParams({std::int64_t{123}});
  q.Open();
  EXPECT_TRUE(conn.Connected());
  std::vector<std::string> seen;
  for (; !q.Eof(); q.Next()) {
    seen.push_back(q.FieldByName("FILIAL").AsString() + "|" + q.FieldByName("ip").AsString() + "|" +
                   q.FieldByName("Porta").AsString() + "|" + q.FieldByName("arquivo").AsString() +
                   "|" + q.FieldByName("nome").AsString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"3|10.0.0.3|3051|/dados/f3.fdb|Filial São João",
                                            "5|loja5.exemplo||/dados/f5.fdb|Centro"}));
  q.Close();
  // Re-executed with a new value on the same prepared statement.
  q.SetParams({std::int64_t{999}});
  q.Open();
  EXPECT_EQ(q.FieldByName("filial").Raw(), db::Value(std::int64_t{1}));
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.PrepareCount(), 1u);
  EXPECT_THAT(conn.Description(), Not(HasSubstr("segredo-odbc-1")));
  EXPECT_THROW(q.FieldByName("telefone"), std::runtime_error);
}

TEST(Odbc, ParametersOfEachTypeAndNulls) {
  const auto dir = testsupport::CreateDirectory(
      "Tipos",
      std::vector<std::string>{"create table t (id integer, v double, s varchar(20), d date)",
                               "insert into t values (1, 2.5, 'Ação', '2024-03-31')",
                               "insert into t values (2, null, null, null)"});
  db::OdbcDatabase conn;
  conn.SetDataSource(dir.dsn);
  conn.Open();
  db::OdbcQuery q(conn);
  q.AddSql("select id from t where v = ? or s = ? or id = ?");
  const std::vector<std::pair<std::vector<db::Value>, std::vector<std::int64_t>>> cases = {
      {{2.5, std::monostate{}, std::int64_t{0}}, {1}},
      {{0.0, std::string("Ação"), std::int64_t{0}}, {1}},
      {{0.0, std::string("x"), std::int64_t{2}}, {2}},
      {{std::monostate{}, std::monostate{}, std::monostate{}}, {}},
  };
  for (const auto& [params, expected] : cases) {
    q.SetParams(params);
    q.Open();
    std::vector<std::int64_t> ids;
    for (; !q.Eof(); q.Next()) ids.push_back(q.FieldByName("id").AsInteger());
    EXPECT_EQ(ids, expected);
  }
  EXPECT_EQ(q.PrepareCount(), 1u);
  q.ClearSql();
  q.AddSql("select v, s, d from t order by id");
  q.Open();
  EXPECT_EQ(q.FieldByName("v").Raw(), db::Value(2.5));
  EXPECT_EQ(q.FieldByName("s").AsString(), "Ação");
  EXPECT_EQ(q.FieldByName("D").AsString(), "31/03/2024");
  q.Next();
  EXPECT_TRUE(q.FieldByName("v").IsNull());
  EXPECT_TRUE(q.FieldByName("s").IsNull());
}

TEST(Odbc, BadDataSourceGivesDriverManagerTextAndAllowsRetry) {
  const auto dir = testsupport::CreateDirectory("Existe", std::vector<std::string>{});
  db::OdbcDatabase conn;
  conn.SetDataSource("NaoExiste");
  conn.SetUserName("u");
  conn.SetPassword("segredo-odbc-2");
  try {
    conn.Open();
    FAIL() << "connected";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("[unixODBC][Driver Manager]Data source name not found"));
    EXPECT_THAT(e.what(), Not(HasSubstr("segredo-odbc-2")));
  }
  EXPECT_FALSE(conn.Connected());
  conn.SetDataSource(dir.dsn);
  conn.Open();
  db::OdbcQuery q(conn);
  q.AddSql("select count(*) n from ips_filiais");
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 0);
  conn.Close();
  EXPECT_FALSE(q.IsOpen());
}

// The run's own data source, declared by the ctest fixture.
TEST(Odbc, FixtureDeclaresQuorinNet) {
  db::OdbcDatabase conn;
  conn.SetDataSource("QuorinNet");
  conn.Open();
  db::OdbcQuery q(conn);
  q.AddSql("select count(*) n from export_produtos_notas_filiais");
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 0);
}

}  // namespace
