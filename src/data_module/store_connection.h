// The store database of work on a thread of its own (a "Processar" run's
// shipments and stock, read beside the branch's statements): a connection
// apart from the data module's Database1, to the same alias with the same
// parameters, and the two queries that run on it. Opened on demand by its
// queries, closed with the object; while open it answers db::CancelAll and
// db::AbortAll as every connection does.
//
//   shell::StoreConnection store(dados.Database1);  // on the caller's thread
//   // then on the other thread alone:
//   store.Stock.ClearSql();
//   store.Stock.AddSql("select quant from estoque_detalhado");
//   store.Stock.Open();
#pragma once

#include "platform/db/alias.h"

namespace shell {

class StoreConnection {
 public:
  // Set up like `like`; opens nothing.
  explicit StoreConnection(const db::AliasDatabase& like);
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  db::AliasDatabase Database;
  db::AliasQuery Shipments{Database};
  db::AliasQuery Stock{Database};
};

}  // namespace shell
