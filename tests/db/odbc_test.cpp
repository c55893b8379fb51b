// The ODBC layer and the alias QuorinNet against SQLite data sources.
#include "platform/db/odbc.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sql.h>

#include <atomic>

#include "db_fixtures.h"
#include "platform/db/alias.h"
#include "platform/db/error.h"

namespace {

// Armed, the next SQLDescribeCol the layer makes asks the driver for a
// column past the last, so the driver itself fails it, as a driver that
// fails a describe after a successful execution does.
std::atomic<bool> fail_next_describe{false};

}  // namespace

// This test program's SQLDescribeCol stands in front of the driver
// manager's: the layer's calls come here first.
extern "C" SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                            SQLSMALLINT name_max, SQLSMALLINT* name_len,
                                            SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                            SQLSMALLINT* nullable) {
  using Describe = SQLRETURN(SQL_API*)(SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT,
                                       SQLSMALLINT*, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                                       SQLSMALLINT*);
  static const auto real = reinterpret_cast<Describe>(dlsym(RTLD_NEXT, "SQLDescribeCol"));
  if (fail_next_describe.exchange(false)) column = 0x7FFF;
  return real(stmt, column, name, name_max, name_len, type, size, digits, nullable);
}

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
  } catch (const db::Error& e) {
    EXPECT_THAT(e.what(), testing::StartsWith("A fonte de dados ODBC não está cadastrada.\n"
                                              "Detalhe: [unixODBC][Driver Manager]Data source "
                                              "name not found"));
    EXPECT_THAT(e.what(), Not(HasSubstr("segredo-odbc-2")));
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Connection);
    EXPECT_EQ(e.SqlState(), "IM002");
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

// What failed and where: a statement's error carries the driver's SQLSTATE
// and leaves the connection usable; a data source left unnamed is the
// settings' fault.
TEST(Odbc, ErrorKindsAndCodes) {
  const auto dir = testsupport::CreateDirectory("Erros", std::vector<std::string>{});
  db::OdbcDatabase conn;
  try {
    conn.Open();
    FAIL() << "connected without a data source";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Configuration);
    EXPECT_STREQ(e.what(), "Fonte de dados ODBC não informada");
  }
  conn.SetDataSource(dir.dsn);
  conn.Open();
  db::OdbcQuery q(conn);
  q.AddSql("select nada from tabela_que_nao_existe");
  try {
    q.Open();
    FAIL() << "ran";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Statement);
    EXPECT_THAT(e.what(), HasSubstr("no such table: tabela_que_nao_existe"));
    EXPECT_EQ(e.SqlState().size(), 5u) << e.SqlState();
  }
  q.ClearSql();
  q.AddSql("select count(*) n from ips_filiais where empresa = ?");
  try {
    q.Open();
    FAIL() << "ran without its parameter";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Misuse);
    EXPECT_STREQ(e.what(), "O comando espera 1 parâmetro(s) e recebeu 0");
  }
  q.SetParams({std::int64_t{1}});
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 0);
}

// A describe that fails after the execution closes the result it left
// open: the same prepared statement runs again. (The SQLite driver resets a
// statement on every execution, so here the result left open would go
// unnoticed; drivers of servers refuse the next execution with "invalid
// cursor state".)
TEST(Odbc, FailingDescribeLeavesTheStatementUsable) {
  const auto dir = testsupport::CreateDirectory(
      "Descreve", std::vector<std::string>{"create table t (id integer, s varchar(10))",
                                           "insert into t values (1, 'um')",
                                           "insert into t values (2, 'dois')"});
  db::OdbcDatabase conn;
  conn.SetDataSource(dir.dsn);
  conn.Open();
  db::OdbcQuery q(conn);
  q.AddSql("select id, s from t where id >= ? order by id");
  q.SetParams({std::int64_t{1}});
  fail_next_describe = true;
  try {
    q.Open();
    FAIL() << "described";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Statement);
    EXPECT_EQ(e.SqlState(), "07009") << e.what();
  }
  EXPECT_FALSE(q.IsOpen());
  EXPECT_TRUE(q.Prepared());
  q.Open();
  std::vector<std::string> seen;
  for (; !q.Eof(); q.Next()) seen.push_back(q.FieldByName("s").AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"um", "dois"}));
  EXPECT_EQ(q.PrepareCount(), 1u);
}

// A source whose texts are Windows-1252 bytes: parameters, literals of the
// statement's text, column values and names are converted both ways.
TEST(Odbc, Windows1252Source) {
  const auto dir = testsupport::CreateDirectory(
      "Latin1", std::vector<std::string>{"create table t (id integer, nome varchar(30))"});
  db::OdbcDatabase latin;
  latin.SetDataSource(dir.dsn);
  latin.SetCharset("WIN1252");
  latin.Open();
  db::OdbcQuery ins(latin);
  ins.AddSql("insert into t values (?, ?)");
  ins.SetParams({std::int64_t{1}, std::string("Filial São João – €")});
  ins.ExecSql();
  ins.ClearSql();
  ins.AddSql("insert into t values (2, 'Ação')");
  ins.ExecSql();

  db::OdbcQuery q(latin);
  q.AddSql("select nome \"Descrição\" from t where nome = ? or id = 2 order by id");
  q.SetParams({std::string("Filial São João – €")});
  q.Open();
  EXPECT_EQ(q.FieldNames(), (std::vector<std::string>{"Descrição"}));
  EXPECT_EQ(q.FieldByName("DESCRIÇÃO").AsString(), "Filial São João – €");
  q.Next();
  EXPECT_EQ(q.FieldByName("descrição").AsString(), "Ação");
  q.Close();

  // The bytes stored are Windows-1252's, as a UTF-8 connection shows.
  db::OdbcDatabase utf8;
  utf8.SetDataSource(dir.dsn);
  utf8.Open();
  db::OdbcQuery raw(utf8);
  raw.AddSql("select nome from t order by id");
  raw.Open();
  EXPECT_EQ(raw.FieldByName("nome").AsString(), "Filial S\xE3o Jo\xE3o \x96 \x80");
  raw.Next();
  EXPECT_EQ(raw.FieldByName("nome").AsString(), "A\xE7\xE3o");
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
