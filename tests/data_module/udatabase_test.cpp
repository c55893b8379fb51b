/*
 * Checks that the data module's connections, transactions and queries are wired to one another in
 * the way its callers rely on. The store side (Database1 with QueCon and QUECON5) finds its server
 * through the alias settings, which the tests install with env::SetCurrentSettings before making a
 * TDados. The branch side takes user and password from the Settings handed to the constructor, and
 * its database name must be set before IBDatabase1 opens. Commits and rollbacks are judged from a
 * second connection, so work that is merely pending does not count.
 */
#include "data_module/UDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db_fixtures.h"

namespace {

using testing::HasSubstr;
using testing::Not;

TEST(TDados, CreationSetsTheStoreAliasAndOpensNothing) {
  shell::TDados dados{env::Settings{}};
  EXPECT_EQ(dados.Database1.DatabaseName(), "dllsistema");
  EXPECT_EQ(dados.Database1.AliasName(), "SISTEMA");
  EXPECT_FALSE(dados.Database1.Connected());
  EXPECT_FALSE(dados.IBDatabase1.Connected());
  // In dialect 1 a DATE also carries a time of day, so the dialect changes what the branch queries
  // read.
  EXPECT_EQ(dados.IBDatabase1.Dialect(), 1);
  EXPECT_EQ(dados.IBDatabase1.UserName(), "ROOT");
  EXPECT_EQ(dados.IBDatabase1.Charset(), "WIN1252");
  EXPECT_EQ(dados.IBDatabase1.ConnectTimeout(), 15);
  env::Settings quick;
  quick.Set("database", "connect_timeout", "4");
  EXPECT_EQ(shell::TDados{quick}.IBDatabase1.ConnectTimeout(), 4);
  // A changed alias does not survive DataModuleCreate: running it again puts SISTEMA back.
  dados.Database1.SetAliasName("OUTRO");
  dados.DataModuleCreate();
  EXPECT_EQ(dados.Database1.AliasName(), "SISTEMA");
}

TEST(TDados, QueConOpensTheClosedStoreConnectionFirst) {
  const auto store =
      testsupport::CreateDatabase("store", {"insert into TIPO_VENDA values (3, 'Consignação')",
                                            testsupport::CustomerNumberComment("5Código")});
  env::SetCurrentSettings(testsupport::AliasSettings(store.connection));
  shell::TDados dados;
  // Without this the later Connected check would prove nothing, since the connection might have
  // been open before the query.
  ASSERT_FALSE(dados.Database1.Connected());
  dados.QueCon.ClearSql();
  // The catalogue keeps unquoted names in upper case, so these literals must be upper case to
  // match.
  dados.QueCon.AddSql(
      "select rdb$description tt from rdb$relation_fields where rdb$relation_name='AGENTE' AND "
      "rdb$field_name='NUM_EMPR'");
  dados.QueCon.Open();
  EXPECT_TRUE(dados.Database1.Connected());
  EXPECT_EQ(dados.QueCon.FieldByName("tt").AsString(), "5Código");
  dados.QueCon.Close();
  // The other store queries share the open connection.
  dados.QUECON5.ClearSql();
  dados.QUECON5.AddSql("select DESCRICAO from TIPO_VENDA");
  dados.QUECON5.Open();
  EXPECT_EQ(dados.QUECON5.FieldByName("DESCRICAO").AsString(), "Consignação");
  // Closing the connection also closes the results still open on it, here that of QUECON5.
  dados.Database1.Close();
  EXPECT_FALSE(dados.QUECON5.IsOpen());
}

// The run's three branch queries share one transaction: one start and one
// commit to a branch that may be far away.
TEST(TDados, BranchQueriesShareTheRunsTransaction) {
  const auto branch = testsupport::CreateDatabase(
      "branch", {"insert into AGENTE (CNPJ) values ('12.345.678/0001-90')"});
  env::Settings settings;
  settings.Set("database", "user", testsupport::FirebirdUser());
  settings.Set("database", "password", testsupport::FirebirdPassword());
  shell::TDados dados{settings};
  dados.IBDatabase1.SetDatabaseName(branch.connection);
  dados.IBDatabase1.Open();
  dados.IBQuery1.ClearSql();
  dados.IBQuery1.AddSql("select cnpj from agente");
  dados.IBQuery1.Open();
  EXPECT_EQ(dados.IBQuery1.FieldByName("cnpj").AsString(), "12.345.678/0001-90");
  // Nothing started the transaction by hand: opening IBQuery1 did.
  EXPECT_TRUE(dados.IBTransaction2.InTransaction());
  for (db::FbQuery* q : {&dados.IBQuery2, &dados.IBQuery3}) {
    q->ClearSql();
    q->AddSql("select count(*) n from devolucao");
    q->Open();
    EXPECT_TRUE(q->IsOpen());
  }
  EXPECT_TRUE(dados.IBQuery1.IsOpen());
  // IBTransaction1 stays idle with three queries open, so none of them runs on it.
  EXPECT_FALSE(dados.IBTransaction1.InTransaction());
  dados.IBTransaction2.Commit();
  for (db::FbQuery* q : {&dados.IBQuery1, &dados.IBQuery2, &dados.IBQuery3})
    EXPECT_FALSE(q->IsOpen());
  // IBQuery2 still has its SQL after the commit, and opening it starts IBTransaction2 anew.
  dados.IBQuery2.Open();
  // Left open on purpose: closing the branch connection ends the rest.
  dados.IBDatabase1.Close();
  EXPECT_FALSE(dados.IBTransaction2.InTransaction());
  EXPECT_FALSE(dados.IBQuery2.IsOpen());
}

// Work on the branch sticks only when the run's clean-up commits it: an
// abandoned run, a bare close and the data module's end roll it back.
TEST(TDados, BranchWorkIsCommittedOnlyByTheRunsCleanUp) {
  const auto branch =
      testsupport::CreateDatabase("branch-ends", {"create table MARCAS (ID integer)"});
  env::Settings settings;
  settings.Set("database", "user", testsupport::FirebirdUser());
  settings.Set("database", "password", testsupport::FirebirdPassword());
  // Counts the rows from a connection of its own, which sees only what other transactions have
  // committed.
  const auto marks = [&] {
    db::FbDatabase base;
    base.SetDatabaseName(branch.connection);
    base.SetUserName(testsupport::FirebirdUser());
    base.SetPassword(testsupport::FirebirdPassword());
    base.Open();
    db::FbTransaction tr(base);
    db::FbQuery q(base, tr);
    q.AddSql("select count(*) n from marcas");
    q.Open();
    return q.FieldByName("n").AsInteger();
  };
  // Inserts one row and leaves the transaction active, so how the run ends decides whether the row
  // stays.
  const auto mark = [](db::FbQuery& q, std::int64_t id) {
    q.ClearSql();
    q.AddSql("insert into MARCAS (ID) values (?)");
    q.SetParams({id});
    q.ExecSql();
  };
  {
    shell::TDados dados{settings};
    dados.IBDatabase1.SetDatabaseName(branch.connection);
    dados.IBDatabase1.Open();
    mark(dados.IBQuery1, 1);
    mark(dados.IBQuery2, 2);
    dados.Branch.Abandon();
    EXPECT_FALSE(dados.IBDatabase1.Connected());
    EXPECT_EQ(marks(), 0);

    dados.IBDatabase1.Open();
    mark(dados.IBQuery1, 3);
    mark(dados.IBQuery2, 4);
    // Rows 3 and 4 were written through two queries and both must be kept: with 1 and 2 rolled
    // back, the count is 2.
    dados.Branch.Finish();
    EXPECT_FALSE(dados.IBDatabase1.Connected());
    EXPECT_FALSE(dados.IBTransaction1.InTransaction());
    EXPECT_FALSE(dados.IBTransaction2.InTransaction());
    EXPECT_EQ(marks(), 2);

    dados.IBDatabase1.Open();
    mark(dados.IBQuery1, 5);
    // Had the bare close committed row 5, the count would be 3.
    dados.IBDatabase1.Close();
    EXPECT_EQ(marks(), 2);

    dados.IBDatabase1.Open();
    mark(dados.IBQuery2, 6);  // left active when the data module goes
  }
  // Still rows 3 and 4 alone: destroying the data module rolled back row 6.
  EXPECT_EQ(marks(), 2);
}

TEST(TDados, FailedStoreLoginNamesNoPassword) {
  const auto store = testsupport::CreateDatabase("store-login");
  env::Settings settings = testsupport::AliasSettings(store.connection);
  // An unusual text, so that finding it in a message can only mean that the password leaked.
  settings.Set("alias:SISTEMA", "password", "Distinta#4471");
  env::SetCurrentSettings(settings);
  shell::TDados dados;
  dados.QueCon.AddSql("select 1 n from rdb$database");
  try {
    dados.QueCon.Open();
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), Not(HasSubstr("Distinta#4471")));
  }
  EXPECT_FALSE(dados.Database1.Connected());
  // The connection's description is a second way out for the password, apart from the error text.
  EXPECT_THAT(dados.Database1.Description(), Not(HasSubstr("Distinta#4471")));
}

}  // namespace
