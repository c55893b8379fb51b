// ODBC client layer over the unixODBC driver manager: a connection to a data
// source (OdbcDatabase) and query objects (OdbcQuery) that follow the shared
// query pattern, with "?" parameters bound by SQLBindParameter.
//
// Texts cross this layer as UTF-8; the driver's bytes are in the
// connection's character set ("UTF8" unless set, the Linux drivers' norm;
// "WIN1252" converts). Errors are db::Error (error.h) carrying the driver
// manager's or driver's diagnostic texts, one line each, never the password,
// with the first record's SQLSTATE and native code.
// Statements run in the driver's autocommit mode.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection_settings.h"
#include "platform/db/cursor.h"
#include "platform/db/registry.h"
#include "platform/db/value.h"

namespace db {

class OdbcQuery;

class OdbcDatabase : public ConnectionSettings {
 public:
  OdbcDatabase();
  ~OdbcDatabase();
  OdbcDatabase(const OdbcDatabase&) = delete;
  OdbcDatabase& operator=(const OdbcDatabase&) = delete;

  // The data source name (DSN) declared in the ODBC configuration.
  void SetDataSource(std::string dsn);
  const std::string& DataSource() const { return dsn_; }
  // The user name is empty and the character set "UTF8" unless set. The
  // connect timeout is the login timeout (SQL_ATTR_LOGIN_TIMEOUT), for
  // drivers that reach a server; 0 leaves the driver's own. The statement
  // timeout is each statement's SQL_ATTR_QUERY_TIMEOUT, for drivers that
  // support it; 0 leaves none.

  // Connects (SQLConnect). Refused once db::CancelAll was asked (cancel.h),
  // as are executions and fetches. A failure throws the diagnostic text and leaves
  // the connection closed and ready for another attempt.
  void Open();
  // Closes the results of its queries, drops their statements, disconnects.
  void Close() noexcept;
  bool Connected() const;

  // "DSN QuorinNet (usuário X)": no password.
  std::string Description() const;

 private:
  // The queries reach the connection's handle and the settings.
  friend class OdbcQuery;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string dsn_;
  Members<OdbcDatabase> queries_;
};

class OdbcQuery : public CursorQuery {
 public:
  OdbcQuery();
  explicit OdbcQuery(OdbcDatabase& database);
  ~OdbcQuery() override;

  void SetDatabase(OdbcDatabase& database);

  bool Prepared() const override;
  // Fields are read as text by the driver and typed by the column's SQL
  // type (whole numbers, floating numbers, dates, text; a value that does
  // not parse stays text).

 protected:
  // The connection must be open.
  void Execute(bool want_result) override;
  bool FetchInto(std::vector<Value>& row) override;
  void CloseCursor() noexcept override;

 private:
  void Describe();
  void Prepare();
  void DropStatement() noexcept;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  Link<OdbcDatabase> database_;
};

}  // namespace db
