/*
 * Builds a second store connection from an existing one's alias and setup.
 */
#include "data_module/store_connection.h"

namespace shell {

StoreConnection::StoreConnection(const db::AliasDatabase& like) : Database(like.DatabaseName()) {
  Database.SetUpLike(like);
}

// The body runs before members are destroyed, so both queries still exist here.
StoreConnection::~StoreConnection() { Database.Close(); }

}  // namespace shell
