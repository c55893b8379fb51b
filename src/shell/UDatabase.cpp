/*
 * Sets up one connection from the settings, with built-in defaults, and ties two transactions and
 * two queries to it.
 */
#include "shell/UDatabase.h"

namespace shell {

TDados::TDados(const env::Settings& settings) {
  IBTransaction2.SetDefaultDatabase(IBDatabase1);
  IBTransaction1.SetDefaultDatabase(IBDatabase1);
  // In dialect 1, double quotes delimit strings and DATE also holds a time.
  IBDatabase1.SetDialect(1);
  IBDatabase1.SetUserName(settings.Get("database", "user", "ROOT"));
  IBDatabase1.SetPassword(settings.Get("database", "password", ""));
  IBDatabase1.SetCharset(settings.Get("database", "charset", "WIN1252"));
  IBDatabase1.SetConnectTimeout(db::ConnectTimeoutSeconds(settings));
  IBQuery1.SetDatabase(IBDatabase1);
  // The numbers cross: IBQuery1 uses IBTransaction2, IBQuery2 uses IBTransaction1.
  IBQuery1.SetTransaction(IBTransaction2);
  IBQuery2.SetDatabase(IBDatabase1);
  IBQuery2.SetTransaction(IBTransaction1);
  DataModuleCreate();
}

void TDados::DataModuleCreate() { Database1.SetAliasName("SISTEMA"); }

}  // namespace shell
