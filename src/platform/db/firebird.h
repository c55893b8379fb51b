// Firebird client layer over the client library's object interface: a
// connection (FbDatabase), transactions (FbTransaction) and query objects
// (FbQuery) that follow the shared query pattern. Example:
//   std::string StoreCnpj(const std::string& password) {
//     db::FbDatabase base;
//     base.SetDatabaseName("127.0.0.1/3050:/dados/loja.fdb");  // or a local path
//     base.SetUserName("ROOT");
//     base.SetPassword(password);
//     base.Open();
//     db::FbTransaction tr(base);
//     db::FbQuery q(base, tr);
//     q.AddSql("select cnpj from agente");
//     q.Open();  // starts tr when it is not active
//     std::string cnpj = q.FieldByName("cnpj").AsString();
//     q.Close();
//     tr.Commit();
//     return cnpj;
//   }
//
// Texts cross this layer as UTF-8; on the wire they are in the connection's
// character set (lc_ctype, WIN1252 by default). Errors are db::Error
// (error.h): a Portuguese sentence, then the client's own status text as the
// detail (lines joined with "\n"), its first status code and its SQLSTATE; no error
// text, description or log line ever contains the password.
//
// Closing or destroying a connection closes the results of its queries,
// rolls back its active transactions (work is committed only by an explicit
// Commit) and drops prepared statements; queries and
// transactions stay usable for the next opening. Objects may be destroyed in
// any order; destructors never throw.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection_settings.h"
#include "platform/db/cursor.h"
#include "platform/db/registry.h"
#include "platform/db/value.h"

namespace Firebird {
class IMessageMetadata;
}

namespace db {

class FbTransaction;
class FbQuery;

class FbDatabase : public ConnectionSettings {
 public:
  FbDatabase();
  ~FbDatabase();
  FbDatabase(const FbDatabase&) = delete;
  FbDatabase& operator=(const FbDatabase&) = delete;

  // "host/port:file", "host:file" or a local path (opened without a server).
  void SetDatabaseName(std::string name);
  const std::string& DatabaseName() const { return name_; }
  // The user name is "ROOT" unless set. How messages name the setting it
  // comes from, such as "[database] user". A name longer than the server
  // takes (31 bytes on Firebird 3, 63 characters from Firebird 4 on, once
  // an attach told the server's version) is refused by Open before
  // connecting, naming it.
  void SetUserSetting(std::string setting) { user_setting_ = std::move(setting); }
  // The character set is the connection's lc_ctype; "WIN1252" unless set.
  // SQL dialect of the attachment and of prepared statements; 1 unless set.
  void SetDialect(int dialect) { dialect_ = dialect; }
  int Dialect() const { return dialect_; }
  // How messages name the server: "da loja", "da filial"; "de banco de
  // dados" unless set. Its address (the connection name's host/port) follows.
  void SetServerLabel(std::string label) { server_label_ = std::move(label); }
  const std::string& ServerLabel() const { return server_label_; }
  // Every wait on the server is bounded. The connect timeout bounds the
  // whole attach (the client's own wait for the first answer, then the
  // authentication and the attach, ended by shutting the attach's socket);
  // 0 leaves the client's own (180 s) for the first answer and no more.
  //
  // The statement timeout bounds each other call (prepare, execute, a
  // fetch, starting, committing or rolling back a transaction, closing a
  // result, freeing a statement, detaching); 0 (the default) waits for
  // ever. A call past it is cancelled, and when the server does not answer
  // the cancel within a second the client side of the connection is closed
  // (abandoned: every later call throws the same failure at once). The
  // failure is a db::Error (Statement, SQLSTATE HYT00; Connection for an
  // attach) naming the server, the moment and the setting: "O servidor da
  // loja (127.0.0.1/3050) não respondeu durante a leitura: tempo esgotado (2
  // s, configuração [database] statement_timeout).", the client's text as
  // its detail. A connection that breaks under a call says so the same way:
  // "A conexão com o servidor da loja (127.0.0.1/3050) caiu durante a
  // leitura.". Steps that cannot throw (closing, rolling back, detaching)
  // keep a bound that stopped them for Detach or ThrowUntold to tell.

  // How the link to the server is set up (the client's WireCompression and
  // WireCrypt, given in the attachment's configuration block). Compression,
  // when asked for, is used where the server offers it. Offered (the
  // default) asks for it, and an attach whose connection drops while it is
  // under way is made once more uncompressed, within the same
  // connect_timeout: the client of Firebird 3.0.11 fails a compressed
  // attach ("Error reading data from the connection") when the server's
  // reply comes in small pieces, as over a slow link. On asks for it with
  // no second attempt; Off never asks.
  // Encryption: Enabled (the default) encrypts whenever the server allows
  // it, so a server that requires it always gets it; Disabled sends in
  // clear (a server that requires encryption then refuses the attach);
  // Required refuses a server that does not encrypt.
  enum class Compression { Offered, On, Off };
  enum class WireCrypt { Enabled, Disabled, Required };
  void SetWireCompression(Compression mode) { wire_compression_ = mode; }
  void SetWireCompression(bool on) { wire_compression_ = on ? Compression::On : Compression::Off; }
  Compression WireCompression() const { return wire_compression_; }
  void SetWireCrypt(WireCrypt crypt) { wire_crypt_ = crypt; }
  WireCrypt WireCryptMode() const { return wire_crypt_; }
  // Hides ConnectionSettings::SetUserName: a name longer than Firebird 3
  // takes makes attaches learn their server's version (one question per
  // server and process); with short names no attach asks it.
  void SetUserName(std::string user);

  // An attachment opened beside another's reading (a second one to the
  // same database while the first reads): its attach is bounded by the
  // statement timeout and a timeout is told as a wait during the reading,
  // as one of the first's calls would be. A connect timeout of its own
  // still bounds it when no statement timeout is set.
  void SetAttachedInReading(bool on) { attached_in_reading_ = on; }

  // Takes the other connection's name and every setting (credentials,
  // character set, dialect, timeouts, link), so that Open makes a second
  // attachment to the same database. Closes this one first.
  void SetUpLike(const FbDatabase& other);
  // Whether the two have the same name and settings, as SetUpLike leaves them.
  bool SetUpAs(const FbDatabase& other) const;

  // Attaches. A failure throws the client's error text and leaves the
  // connection closed and ready for another attempt. Opening an open
  // connection does nothing. The name is UTF-8 whatever the process's
  // locale, so accented folders and files open. While open, the connection
  // answers db::CancelAll and db::AbortAll (cancel.h) from any thread.
  void Open();
  // Closes results, rolls back active transactions, drops prepared
  // statements and detaches. Never throws; a no-op when closed.
  void Close() noexcept;
  // Close, then ThrowUntold: the end of a piece of work that must not pass
  // for done when a bound stopped its closing.
  void Detach();
  // Throws, once, the failure of a bound that passed in a step that could
  // not throw it (a result closed, a rollback, a detach) since the opening;
  // a connection whose client side was closed is closed first.
  void ThrowUntold();
  bool Connected() const;
  // How long the open attachment's attach took: its round trips to the
  // server (about six) and the server's work, a measure of the link.
  std::chrono::steady_clock::duration AttachTime() const;

  // Takes over the other connection's open attachment, made with the same
  // settings (SetUpLike) and with no result or transaction of its own
  // active: this one is closed first and then is that attachment, named as
  // the other was; the other is left closed. Nothing goes to the server.
  void Adopt(FbDatabase& other);
  // From another thread, while this connection may be attaching or inside
  // a call: ends that wait at once, as db::AbortAll does for every
  // connection (the attach's socket shut, or the client side closed), and
  // every later Open of this object fails. For a connection made for one
  // piece of work that is no longer wanted.
  void Abort() noexcept;

  // "127.0.0.1/3050:/dados/loja.fdb (usuário ROOT, WIN1252)": no password.
  std::string Description() const;

 private:
  // The transactions and queries reach the attachment and the settings.
  friend class FbTransaction;
  friend class FbQuery;
  struct Impl;
  // An attach's bound, and whether its timeout is told as the reading's.
  bool AttachToldAsReading() const { return attached_in_reading_ && StatementTimeout() > 0; }
  int AttachSeconds() const {
    return AttachToldAsReading() ? StatementTimeout() : ConnectTimeout();
  }
  std::unique_ptr<Impl> impl_;
  std::string name_;
  std::string user_setting_ = "do nome de usuário";
  std::string server_label_ = "de banco de dados";
  int dialect_ = 1;
  Compression wire_compression_ = Compression::Offered;
  WireCrypt wire_crypt_ = WireCrypt::Enabled;
  bool attached_in_reading_ = false;
  Members<FbDatabase> queries_;
  Members<FbDatabase> transactions_;
};

class FbTransaction {
 public:
  enum class Mode {
    // The client's default: snapshot, read-write, wait.
    Default,
    // Read committed, read-only: sees each statement's latest committed data
    // and may stay open without holding back the server's clean-up.
    ReadCommittedReadOnly,
  };

  explicit FbTransaction(Mode mode = Mode::Default);
  explicit FbTransaction(FbDatabase& database, Mode mode = Mode::Default);
  ~FbTransaction();
  FbTransaction(const FbTransaction&) = delete;
  FbTransaction& operator=(const FbTransaction&) = delete;

  void SetDefaultDatabase(FbDatabase& database);
  FbDatabase* DefaultDatabase() const { return database_.get(); }

  // Throws when already active or when the connection is closed.
  void StartTransaction();
  // Closes the results of the queries that run on it, then commits. Throws
  // when not active.
  void Commit();
  // Closes results and rolls back; a no-op when not active. Never throws.
  void Rollback() noexcept;
  // Takes over the other's active transaction (its results closed first;
  // the other is left inactive), for a connection that adopts the other's
  // attachment (FbDatabase::Adopt). Nothing goes to the server.
  void Adopt(FbTransaction& other);
  bool InTransaction() const;

 private:
  // The queries reach the transaction's handle.
  friend class FbQuery;
  void DatabaseGone() noexcept;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  Mode mode_;
  Members<FbTransaction> queries_;
  Link<FbDatabase> database_;
};

class FbQuery : public CursorQuery {
 public:
  FbQuery();
  FbQuery(FbDatabase& database, FbTransaction& transaction);
  ~FbQuery() override;

  void SetDatabase(FbDatabase& database);
  void SetTransaction(FbTransaction& transaction);

  // Prepares the text when it is not prepared yet (Open does it on demand).
  void Prepare();
  bool Prepared() const override;

 protected:
  // The connection must be open; the transaction is started when inactive.
  void Execute(bool want_result) override;
  bool FetchInto(std::vector<Value>& row) override;
  void CloseCursor() noexcept override;

 private:
  // Opens the cursor or runs the statement with its input message.
  void Run(Firebird::IMessageMetadata* in_meta, unsigned char* in_data, bool want_result);
  bool ReadRow(std::vector<Value>& row);
  void RefuseUnknownColumnTypes();
  void DropStatement() noexcept;
  void DatabaseGone() noexcept;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  Link<FbDatabase> database_;
  Link<FbTransaction> transaction_;
};

// The text of a bound that passed in a step that could not throw it, on a
// connection that went (destroyed, or opened anew) without telling it: the
// first since the last call; empty when none. A command's exit code must not
// say all went well when a server stopped answering while it closed.
std::optional<std::string> TakeUntoldBoundFailure();

}  // namespace db
