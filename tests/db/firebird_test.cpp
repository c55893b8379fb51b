// The Firebird client layer against the private server of the test run.
#include "platform/db/firebird.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ibase.h>
#include <locale.h>
#include <signal.h>

#include <chrono>
#include <clocale>
#include <filesystem>

#include "db_fixtures.h"
#include "platform/db/error.h"

namespace {

using namespace std::chrono;
using testing::HasSubstr;
using testing::Not;

const std::vector<std::string> kBranchData = {
    "insert into AGENTE (CNPJ, NUM_EMPR) values ('12.345.678/0001-90', 1)",
    "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('P1', 'Calça Ação Ñandú', null)",
    "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('P2', 'Camisa', 'A-01')",
    "insert into ESTOQUE_DETALHADO values ('P1', 'M', 1, 0.75)",
    "insert into ESTOQUE_DETALHADO values ('P1', 'G', 1, 2.5)",
    "insert into ESTOQUE_DETALHADO values ('P2', 'M', 2, -4)",
    "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (1, 'NF', '03/31/2024', 'N')",
    // Dialect 1 keeps NUMERIC(9,3) as a scaled whole number.
    "create table MEDIDAS (ID integer, V numeric(9,3), T varchar(20), D date)",
    "insert into MEDIDAS values (1, 1.234, null, null)",
    "create table LONGOS (ID integer, T varchar(300))",
    "insert into LONGOS values (1, 'curto')",
    "insert into LONGOS values (2, '" + std::string(270, 'x') + "ção')",
    "comment on column AGENTE.NUM_EMPR is 'Número de aluguel: ção'",
    // An array column: a type the reader does not decode.
    "create table MATRIZES (ID integer, A integer[3])",
    "insert into MATRIZES (ID) values (1)",
};

class FirebirdTest : public testing::Test {
 protected:
  // Made in SetUp, where a failure fails the test (not in SetUpTestSuite,
  // where it would only skip it).
  void SetUp() override {
    if (branch_.path.empty()) branch_ = testsupport::CreateDatabase("branch", kBranchData);
  }

  void Connect(db::FbDatabase& base) {
    base.SetDatabaseName(branch_.connection);
    base.SetUserName(testsupport::FirebirdUser());
    base.SetPassword(testsupport::FirebirdPassword());
    base.Open();
  }

  // The branch database opened, with a transaction and a query on it.
  struct Session {
    explicit Session(FirebirdTest& test) { test.Connect(base); }
    db::FbDatabase base;
    db::FbTransaction tr{base};
    db::FbQuery q{base, tr};
  };

  static testsupport::TestDatabase branch_;
};

testsupport::TestDatabase FirebirdTest::branch_;

db::Field One(db::FbQuery& q, std::string_view sql, std::vector<db::Value> params = {},
              std::string_view field = "v") {
  q.ClearSql();
  q.AddSql(sql);
  q.SetParams(std::move(params));
  q.Open();
  return q.FieldByName(field);
}

TEST_F(FirebirdTest, BranchAtHostPortInDialectOneWithWin1252) {
  db::FbDatabase base;
  Connect(base);
  ASSERT_TRUE(base.Connected());
  db::FbTransaction tr(base);
  db::FbQuery q(base, tr);
  EXPECT_EQ(One(q, "select mon$sql_dialect v from mon$database").AsInteger(), 1);
  EXPECT_EQ(One(q,
                "select c.rdb$character_set_name v from mon$attachments a join "
                "rdb$character_sets c on c.rdb$character_set_id = a.mon$character_set_id "
                "where a.mon$attachment_id = current_connection")
                .AsString()
                .substr(0, 7),
            "WIN1252");
  EXPECT_EQ(One(q, "select cnpj v from agente").AsString(), "12.345.678/0001-90");
  EXPECT_TRUE(tr.InTransaction());
  q.Close();
  tr.Commit();
  EXPECT_FALSE(tr.InTransaction());
}

TEST_F(FirebirdTest, AccentsRoundTripAsUtf8AndAreStoredAsWin1252) {
  Session session(*this);
  auto& [base, tr, q] = session;
  // Written by a literal in the fixture, read back as the same UTF-8 text;
  // one byte per character on the server shows it is stored as WIN1252.
  EXPECT_EQ(One(q, "select nome v from produtos where codigo = 'P1'").AsString(),
            "Calça Ação Ñandú");
  EXPECT_EQ(One(q, "select octet_length(nome) v from produtos where codigo = 'P1'").AsInteger(),
            16);
  // Bound as a parameter: found, and equal to the literal.
  EXPECT_EQ(
      One(q, "select codigo v from produtos where nome = ?", {std::string("Calça Ação Ñandú")})
          .AsString(),
      "P1");
  q.ClearSql();
  q.AddSql("insert into MEDIDAS (ID, T) values (?, ?)");
  q.SetParams({std::int64_t{2}, std::string("São João €")});
  q.ExecSql();
  EXPECT_EQ(One(q, "select t v from medidas where id = 2").AsString(), "São João €");
  tr.Rollback();
}

TEST_F(FirebirdTest, NumericNullDateAndTextBlob) {
  Session session(*this);
  auto& [base, tr, q] = session;
  EXPECT_EQ(
      One(q, "select quant v from estoque_detalhado where tamanho = 'M' and cor = 1").AsFloat(),
      0.75);
  EXPECT_EQ(One(q, "select quant v from estoque_detalhado where tamanho = 'G'").AsFloat(), 2.5);
  EXPECT_EQ(One(q, "select quant v from estoque_detalhado where cor = 2").AsFloat(), -4);
  const db::Field scaled = One(q, "select v from medidas where id = 1");
  EXPECT_TRUE(std::holds_alternative<double>(scaled.Raw()));
  EXPECT_DOUBLE_EQ(scaled.AsFloat(), 1.234);

  const db::Field null = One(q, "select localizacao v from produtos where codigo = 'P1'");
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.AsString(), "");
  EXPECT_EQ(null.AsFloat(), 0);

  // A dialect-1 DATE is a timestamp; date texts compare with it.
  const db::Field date =
      One(q, "select data v from nota_publ where data between '03/31/2024' and '03/31/2024'");
  EXPECT_EQ(date.Raw(), db::Value(env::AtMidnight(env::Date{2024y, March, 31d})));
  EXPECT_EQ(date.AsString(), "31/03/2024");

  // The catalogue's description is a text BLOB.
  EXPECT_EQ(One(q,
                "select rdb$description tt from rdb$relation_fields where "
                "rdb$relation_name='AGENTE' AND rdb$field_name='NUM_EMPR'",
                {}, "tt")
                .AsString(),
            "Número de aluguel: ção");
}

TEST_F(FirebirdTest, ParametersOfEachTypeReExecuteWithoutPreparingAgain) {
  Session session(*this);
  auto& [base, tr, q] = session;
  q.AddSql("select quant from estoque_detalhado where cod_prod = ? and tamanho = ? and cor = ?");
  struct Case {
    std::string prod, size;
    std::int64_t colour;
    bool found;
    double quant;
  };
  const Case cases[] = {{"P1", "M", 1, true, 0.75},
                        {"P1", "G", 1, true, 2.5},
                        {"P2", "M", 2, true, -4},
                        {"P2", "M", 9, false, 0}};
  for (const Case& c : cases) {
    q.SetParams({c.prod, c.size, c.colour});
    q.Open();
    EXPECT_EQ(!q.Eof(), c.found) << c.prod << c.size;
    EXPECT_EQ(q.FieldByName("quant").AsFloat(), c.quant);
    q.Close();
  }
  EXPECT_EQ(q.PrepareCount(), 1u);

  // Double, date-time, date and NULL parameters.
  q.ClearSql();
  q.AddSql("select count(*) n from estoque_detalhado where quant = ?");
  q.SetParams({2.5});
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 1);
  q.ClearSql();
  q.AddSql("select numero n from nota_publ where data = ?");
  q.SetParams({env::Date{2024y, March, 31d}});
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 1);
  q.SetParams({env::AtMidnight(env::Date{2024y, March, 30d})});
  q.Open();
  EXPECT_TRUE(q.Eof());
  q.ClearSql();
  q.AddSql("insert into MEDIDAS (ID, V, T, D) values (?, ?, ?, ?)");
  q.SetParams({std::int64_t{3}, std::monostate{}, std::monostate{},
               env::AtMidnight(env::Date{2024y, January, 2d}) + hours{10} + minutes{30}});
  q.ExecSql();
  q.SetParams({std::int64_t{4}, 7.125, std::string("x"), std::monostate{}});
  q.ExecSql();
  EXPECT_EQ(q.PrepareCount(), 4u);
  q.ClearSql();
  q.AddSql("select v, t, d from medidas where id = ?");
  q.SetParams({std::int64_t{3}});
  q.Open();
  EXPECT_TRUE(q.FieldByName("v").IsNull());
  EXPECT_TRUE(q.FieldByName("t").IsNull());
  EXPECT_EQ(q.FieldByName("d").AsString(), "02/01/2024 10:30:00");
  q.SetParams({std::int64_t{4}});
  q.Open();
  EXPECT_DOUBLE_EQ(q.FieldByName("v").AsFloat(), 7.125);
  EXPECT_TRUE(q.FieldByName("d").IsNull());
  tr.Rollback();
}

TEST_F(FirebirdTest, FieldNamesIgnoreCaseAndUnknownNamesAreClear) {
  Session session(*this);
  auto& [base, tr, q] = session;
  q.AddSql("select codigo, nome nome_prod from produtos order by codigo");
  q.Open();
  for (const char* name : {"nome_prod", "NOME_PROD", "Nome_Prod"})
    EXPECT_EQ(q.FieldByName(name).AsString(), "Calça Ação Ñandú") << name;
  try {
    q.FieldByName("preco");
    FAIL() << "no error";
  } catch (const db::Error& e) {
    EXPECT_STREQ(e.what(), "Campo 'preco' não encontrado");
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Misuse);
  }
  // Past the last row the fields keep the last row; an empty result reads NULL.
  q.Next();
  EXPECT_FALSE(q.Eof());
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.FieldByName("codigo").AsString(), "P2");
  q.ClearSql();
  q.AddSql("select cnpj from agente where 1 = 0");
  q.Open();
  EXPECT_TRUE(q.Eof());
  EXPECT_TRUE(q.FieldByName("CNPJ").IsNull());
  q.Close();
  EXPECT_THROW(q.FieldByName("cnpj"), std::runtime_error);
}

TEST_F(FirebirdTest, SqlErrorsCarryTheServerText) {
  Session session(*this);
  auto& [base, tr, q] = session;
  q.AddSql("select x from tabela_inexistente");
  try {
    q.Open();
    FAIL() << "no error";
  } catch (const db::Error& e) {
    EXPECT_THAT(e.what(), testing::StartsWith("O comando cita uma tabela que não existe na base "
                                              "de dados.\nDetalhe: Dynamic SQL Error"));
    EXPECT_THAT(e.what(), HasSubstr("Table unknown\nTABELA_INEXISTENTE"));
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Statement);
    EXPECT_EQ(e.SqlState(), "42S02");
    EXPECT_EQ(e.NativeCode(), isc_dsql_error);
  }
  EXPECT_FALSE(q.IsOpen());
  q.ClearSql();
  q.AddSql("select cnpj from agente where cnpj = ?");
  try {
    q.Open();
    FAIL() << "ran without its parameter";
  } catch (const db::Error& e) {
    EXPECT_STREQ(e.what(), "O comando espera 1 parâmetro(s) e recebeu 0");
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Misuse);
  }
  q.SetParams({std::string("12.345.678/0001-90")});
  q.Open();
  EXPECT_FALSE(q.Eof());
}

// Read as NULL it would pass for a missing value on every row.
TEST_F(FirebirdTest, AColumnOfATypeTheReaderDoesNotKnowIsRefusedByName) {
  Session session(*this);
  auto& [base, tr, q] = session;
  q.AddSql("select id, a from matrizes");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      q.Open();
      FAIL() << "opened";
    } catch (const db::Error& e) {
      EXPECT_STREQ(e.what(),
                   "A coluna \"A\" é de um tipo de dado que o programa não sabe ler (código 540).");
      EXPECT_EQ(e.GetKind(), db::Error::Kind::Statement);
    }
    EXPECT_FALSE(q.IsOpen());
  }
  // The query goes on with other statements; a bare NULL is no unknown type.
  EXPECT_EQ(One(q, "select id v from matrizes").AsInteger(), 1);
  EXPECT_TRUE(One(q, "select null v from rdb$database").IsNull());
}

// The input message built at a statement's first execution must not bind
// what comes later: a longer text on the same prepared statement, then a
// longer statement with more parameters on the same object, then back.
TEST_F(FirebirdTest, PreparedStatementReusedWithLongerTextsAndMoreParameters) {
  Session session(*this);
  auto& [base, tr, q] = session;
  const std::string long_text = std::string(270, 'x') + "ção";
  const auto ids = [&q](std::vector<db::Value> params) {
    q.SetParams(std::move(params));
    q.Open();
    std::vector<std::int64_t> seen;
    for (; !q.Eof(); q.Next()) seen.push_back(q.FieldByName("id").AsInteger());
    return seen;
  };
  q.AddSql("select id from longos where t = ?");
  EXPECT_EQ(ids({std::string("curto")}), std::vector<std::int64_t>{1});
  EXPECT_EQ(ids({long_text}), std::vector<std::int64_t>{2});
  EXPECT_EQ(ids({std::string("curto")}), std::vector<std::int64_t>{1});
  EXPECT_EQ(q.PrepareCount(), 1u);
  q.ClearSql();
  q.AddSql("select id from longos where t = ? or t = ? or id = ? order by id");
  EXPECT_EQ(ids({std::string("nada"), long_text, std::int64_t{1}}),
            (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(q.PrepareCount(), 2u);
  q.ClearSql();
  q.AddSql("select id from longos where t = ?");
  EXPECT_EQ(ids({long_text}), std::vector<std::int64_t>{2});
  EXPECT_EQ(q.PrepareCount(), 3u);
}

// A failed attach gives the client's text and leaves the connection closed
// and usable; the password never shows.
TEST_F(FirebirdTest, FailedAttachReportsClientTextAndAllowsRetry) {
  const std::string secret = "Zq9-distinto-771";
  // The client's failures users meet: Portuguese first, the client's text
  // kept as the detail.
  struct Case {
    std::string name;
    std::string password;
    std::string lead;
    std::string expected;
    std::string sqlstate;
  };
  const Case cases[] = {
      {branch_.connection, secret, "O servidor de banco de dados recusou o usuário ou a senha",
       "Your user name and password are not defined", "28000"},
      {"127.0.0.1/" + std::to_string(testsupport::UnusedPort()) + ":" + branch_.path.string(),
       secret, "O servidor de banco de dados não foi encontrado ou não aceita conexões",
       "Unable to complete network request to host \"127.0.0.1\"", "08006"},
      {"127.0.0.1/" + std::to_string(testsupport::FirebirdPort()) + ":/nao/existe.fdb",
       testsupport::FirebirdPassword(), "O servidor não conseguiu abrir o arquivo da base de dados",
       "I/O error", "08001"},
  };
  db::FbDatabase base;
  db::FbTransaction tr(base);
  db::FbQuery q(base, tr);
  q.AddSql("select cnpj from agente");
  for (const Case& c : cases) {
    base.SetDatabaseName(c.name);
    base.SetUserName(testsupport::FirebirdUser());
    base.SetPassword(c.password);
    try {
      base.Open();
      FAIL() << "opened " << c.name;
    } catch (const db::Error& e) {
      EXPECT_THAT(e.what(), testing::StartsWith(c.lead + ".\nDetalhe: " + c.expected));
      EXPECT_THAT(e.what(), Not(HasSubstr(secret)));
      EXPECT_EQ(e.GetKind(), db::Error::Kind::Connection) << c.name;
      EXPECT_EQ(e.SqlState(), c.sqlstate) << e.what();
      EXPECT_GT(e.NativeCode(), 335544320) << e.what();  // the client's isc_ codes
    }
    EXPECT_FALSE(base.Connected());
    EXPECT_THROW(q.Open(), std::runtime_error);
    EXPECT_THAT(base.Description(), Not(HasSubstr(secret)));
    // The same objects connect at the next attempt.
    Connect(base);
    q.Open();
    EXPECT_EQ(q.FieldByName("cnpj").AsString(), "12.345.678/0001-90");
    base.Close();
  }
}

// Firebird 3 takes user names of at most 31 bytes, and a longer one can
// bring its server down: refused before connecting, naming the setting; the
// server answers as before.
TEST_F(FirebirdTest, UserNamesLongerThanTheServerTakesAreRefusedBeforeConnecting) {
  struct Case {
    std::string user;
    bool refused;
  };
  std::string accented;
  for (int i = 0; i < 16; ++i) accented += "ç";  // 16 characters, 32 bytes
  const Case cases[] = {
      {std::string(32, 'U'), true}, {accented, true}, {std::string(31, 'U'), false}};
  for (const Case& c : cases) {
    db::FbDatabase base;
    base.SetDatabaseName(branch_.connection);
    base.SetUserName(c.user);
    base.SetPassword(testsupport::FirebirdPassword());
    base.SetUserSetting("[database] user");
    try {
      base.Open();
      FAIL() << "opened as " << c.user;
    } catch (const db::Error& e) {
      if (c.refused) {
        EXPECT_EQ(e.GetKind(), db::Error::Kind::Configuration);
        EXPECT_EQ(std::string(e.what()),
                  "Configuração [database] user inválida: o nome de usuário tem 32 bytes, e o "
                  "servidor aceita até 31.");
      } else {
        EXPECT_EQ(e.GetKind(), db::Error::Kind::Connection) << e.what();  // the login refused
      }
    }
  }
  db::FbDatabase base;
  Connect(base);
  db::FbTransaction tr(base);
  db::FbQuery q(base, tr);
  EXPECT_EQ(One(q, "select cnpj from agente", {}, "cnpj").AsString(), "12.345.678/0001-90");
}

TEST_F(FirebirdTest, ClosingTheDatabaseClosesQueriesAndTransactions) {
  Session session(*this);
  auto& [base, tr, q] = session;
  q.AddSql("select codigo from produtos order by codigo");
  q.Open();
  ASSERT_TRUE(q.IsOpen());
  base.Close();
  EXPECT_FALSE(base.Connected());
  EXPECT_FALSE(q.IsOpen());
  EXPECT_FALSE(tr.InTransaction());
  EXPECT_FALSE(q.Prepared());
  Connect(base);
  q.Open();
  EXPECT_EQ(q.FieldByName("codigo").AsString(), "P1");

  // Committing closes the results that run on the transaction.
  tr.Commit();
  EXPECT_FALSE(q.IsOpen());
  EXPECT_TRUE(q.Prepared());
}

TEST_F(FirebirdTest, ObjectsMayBeDestroyedInAnyOrder) {
  auto base = std::make_unique<db::FbDatabase>();
  Connect(*base);
  auto tr = std::make_unique<db::FbTransaction>(*base);
  db::FbQuery q(*base, *tr);
  db::FbQuery q2(*base, *tr);
  q.AddSql("select codigo from produtos");
  q.Open();
  q2.AddSql("select cnpj from agente");
  q2.Open();
  tr.reset();  // transaction first: its results are closed
  EXPECT_FALSE(q.IsOpen());
  EXPECT_THROW(q.Open(), std::runtime_error);
  base.reset();  // then the database
  EXPECT_FALSE(q2.IsOpen());
  EXPECT_FALSE(q2.Prepared());
}

// A local path opens the file without a server.
TEST_F(FirebirdTest, LocalPathOpensEmbedded) {
  const auto local = testsupport::DataDir() / "embedded.fdb";
  const auto source = testsupport::CreateDatabase("embedded-source", kBranchData);
  std::filesystem::copy_file(source.path, local, std::filesystem::copy_options::overwrite_existing);
  db::FbDatabase base;
  base.SetDatabaseName(local.string());
  base.SetUserName(testsupport::FirebirdUser());
  base.Open();
  db::FbTransaction tr(base);
  db::FbQuery q(base, tr);
  EXPECT_EQ(One(q, "select nome v from produtos where codigo = 'P1'").AsString(),
            "Calça Ação Ñandú");
  EXPECT_EQ(One(q,
                "select mon$remote_protocol v from mon$attachments where mon$attachment_id = "
                "current_connection")
                .IsNull(),
            true);
}

// Folders such as "São Paulo" are ordinary in Brazil. The process runs in
// the "C" locale, as a program that never sets one does: the names must
// still reach the client, the server and the embedded engine as UTF-8.
TEST_F(FirebirdTest, AccentedFoldersAndFilesOpenOnTheServerAndEmbedded) {
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  const auto folder = testsupport::DataDir() / "Lojas Pará" / "São Paulo";
  std::filesystem::create_directories(folder);
  const auto file = folder / "filial São.fdb";
  std::filesystem::copy_file(branch_.path, file, std::filesystem::copy_options::overwrite_existing);
  for (const std::string& name :
       {"127.0.0.1/" + std::to_string(testsupport::FirebirdPort()) + ":" + file.string(),
        file.string()}) {
    db::FbDatabase base;
    base.SetDatabaseName(name);
    base.SetUserName(testsupport::FirebirdUser());
    base.SetPassword(testsupport::FirebirdPassword());
    base.Open();
    db::FbTransaction tr(base);
    db::FbQuery q(base, tr);
    EXPECT_EQ(One(q, "select cnpj v from agente").AsString(), "12.345.678/0001-90") << name;
    EXPECT_EQ(One(q, "select mon$database_name v from mon$database").AsString(), file.string());
  }
  // The thread's locale is the process's again.
  EXPECT_EQ(uselocale(locale_t{}), LC_GLOBAL_LOCALE);
}

}  // namespace

namespace {

void NoteSignal(int) {}
void OtherNote(int) {}

void (*HandlerOf(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction a {};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  sigaction(sig, &a, nullptr);
}

// The client installs SIGINT and SIGTERM handlers of its own at the first
// attach of the process, failed or not (CTest runs this test in a process of
// its own, so the attach here is the first); the process keeps its own, also
// when it changed them between attaches.
TEST(FirebirdSignals, AttachLeavesTheProcessSignalDispositionsAsTheyWere) {
  SetHandler(SIGINT, NoteSignal);
  SetHandler(SIGTERM, SIG_DFL);
  db::FbDatabase base;
  base.SetDatabaseName("127.0.0.1/" + std::to_string(testsupport::UnusedPort()) + ":/x.fdb");
  EXPECT_THROW(base.Open(), db::Error);
  EXPECT_EQ(HandlerOf(SIGINT), &NoteSignal);
  EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
  SetHandler(SIGTERM, OtherNote);
  SetHandler(SIGINT, SIG_DFL);
  EXPECT_THROW(base.Open(), db::Error);
  EXPECT_EQ(HandlerOf(SIGTERM), &OtherNote);
  EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
  SetHandler(SIGTERM, SIG_DFL);
}

}  // namespace
