// The data module TDados (unit UDatabase): owner of the store connection,
// the branch connection with its two transactions, and the query objects the
// screen's handlers fill and run. Example:
//   void ReadSaleTypes() {
//     shell::TDados dados;  // DataModuleCreate: alias "SISTEMA"
//     dados.QueCon.ClearSql();
//     dados.QueCon.AddSql("select DESCRICAO from TIPO_VENDA");
//     dados.QueCon.Open();  // connects Database1 on demand
//   }
//
// Database1 resolves its alias from the settings ([alias:SISTEMA]). The
// branch connection IBDatabase1 takes its user name, password and character
// set from [database] user (default "ROOT"), password (no default) and
// charset (default WIN1252), and waits at most [database] connect_timeout
// seconds (default 15) for a server to answer, as the store does; its
// database name is set before each opening.
#pragma once

#include <cstdint>

#include "platform/db/alias.h"
#include "platform/db/firebird.h"
#include "platform/env/settings.h"

namespace shell {

// The branch database of a run: the connection IBDatabase1, its two
// transactions and the queries, owned together so that how they end does not
// hang on the order of any declaration. The run's three queries (the sales,
// the returns, IBQuery3 the branch's stock) share IBTransaction2: one start
// and one commit, each a round trip to a branch that may be a city away,
// and one snapshot for all they read. IBTransaction1 is the data module's
// second, ended with the rest.
class BranchConnection {
 public:
  BranchConnection();
  // Abandon().
  ~BranchConnection();
  BranchConnection(const BranchConnection&) = delete;
  BranchConnection& operator=(const BranchConnection&) = delete;

  // A run's clean-up: closes the queries and commits IBTransaction2 and
  // IBTransaction1 (each when active), then closes the connection. A failed commit is thrown after the rest was still ended.
  void Finish();
  // After an error: closes the results, rolls back what is active and
  // closes the connection. Never throws.
  void Abandon() noexcept;

  db::FbDatabase IBDatabase1;
  db::FbTransaction IBTransaction2{IBDatabase1};
  db::FbTransaction IBTransaction1{IBDatabase1};
  db::FbQuery IBQuery1{IBDatabase1, IBTransaction2};
  db::FbQuery IBQuery2{IBDatabase1, IBTransaction2};
  db::FbQuery IBQuery3{IBDatabase1, IBTransaction2};
};

class TDados {
 public:
  // Builds the members and runs DataModuleCreate; branch credentials are
  // read from settings. Opens nothing.
  explicit TDados(const env::Settings& settings = env::CurrentSettings());
  // Rolls back and closes the branch connection, then closes the store's.
  ~TDados();
  TDados(const TDados&) = delete;
  TDados& operator=(const TDados&) = delete;

  // Sets the alias of Database1 to "SISTEMA", replacing whatever it had.
  void DataModuleCreate();

  db::AliasDatabase Database1{"dllsistema"};
  db::AliasQuery QueCon{Database1};
  db::AliasQuery QUECON2{Database1};
  db::AliasQuery QUECON5{Database1};
  BranchConnection Branch;
  // The branch objects under the names the handlers use.
  db::FbTransaction& IBTransaction2 = Branch.IBTransaction2;
  db::FbDatabase& IBDatabase1 = Branch.IBDatabase1;
  db::FbQuery& IBQuery1 = Branch.IBQuery1;
  db::FbQuery& IBQuery2 = Branch.IBQuery2;
  db::FbQuery& IBQuery3 = Branch.IBQuery3;
  db::FbTransaction& IBTransaction1 = Branch.IBTransaction1;
  std::int32_t HostValue = 0;
};

}  // namespace shell
