#include "data_module/UDatabase.h"

namespace shell {

BranchConnection::BranchConnection() { IBDatabase1.SetDialect(1); }

BranchConnection::~BranchConnection() { Abandon(); }

void BranchConnection::Finish() {
  // Both transactions end even when the first commit fails; the first
  // failure is the one reported.
  std::exception_ptr failed;
  IBQuery1.Close();
  try {
    if (IBTransaction2.InTransaction()) IBTransaction2.Commit();
  } catch (...) {
    failed = std::current_exception();
  }
  IBQuery2.Close();
  IBQuery3.Close();
  try {
    if (IBTransaction1.InTransaction()) IBTransaction1.Commit();
  } catch (...) {
    if (!failed) failed = std::current_exception();
  }
  Abandon();
  if (failed) std::rethrow_exception(failed);
  // A close the server did not answer in time is no clean end either.
  IBDatabase1.ThrowUntold();
}

void BranchConnection::Abandon() noexcept {
  IBQuery1.Close();
  IBQuery2.Close();
  IBQuery3.Close();
  IBTransaction2.Rollback();
  IBTransaction1.Rollback();
  IBDatabase1.Close();
}

TDados::TDados(const env::Settings& settings) {
  IBDatabase1.SetUserName(settings.Get("database", "user", "ROOT"));
  IBDatabase1.SetUserSetting("[database] user");
  IBDatabase1.SetServerLabel("da filial");
  IBDatabase1.SetPassword(settings.Get("database", "password", ""));
  IBDatabase1.SetCharset(settings.Get("database", "charset", "WIN1252"));
  IBDatabase1.SetConnectTimeout(db::ConnectTimeoutSeconds(settings));
  IBDatabase1.SetStatementTimeout(db::StatementTimeoutSeconds(settings));
  db::SetWireFromSettings(settings, IBDatabase1);
  DataModuleCreate();
}

TDados::~TDados() {
  Branch.Abandon();
  Database1.Close();
}

void TDados::DataModuleCreate() {
  Database1.SetAliasName("SISTEMA");
  Database1.SetServerLabel("da loja");
}

}  // namespace shell
