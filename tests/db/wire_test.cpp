// How the link to a Firebird server is set up: the settings that choose
// compression and encryption, and that they reach the client, seen in the
// bytes a relay in between carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "db_fixtures.h"
#include "platform/db/alias.h"
#include "platform/db/error.h"
#include "platform/db/firebird.h"
#include "relay.h"

namespace {

using testing::HasSubstr;
using Compression = db::FbDatabase::Compression;
using Crypt = db::FbDatabase::WireCrypt;
using std::chrono::steady_clock;

TEST(Wire, SettingsChooseCompressionAndEncryption) {
  struct Case {
    const char* compression;  // nullptr: not set
    const char* crypt;
    Compression compressed;
    Crypt mode;
    const char* refused;  // the setting named, or nullptr
  };
  const Case cases[] = {
      {nullptr, nullptr, Compression::Offered, Crypt::Enabled, nullptr},
      {"Auto", nullptr, Compression::Offered, Crypt::Enabled, nullptr},
      {"false", "disabled", Compression::Off, Crypt::Disabled, nullptr},
      {"TRUE", "Required", Compression::On, Crypt::Required, nullptr},
      {"sim", nullptr, Compression::Offered, Crypt::Enabled,
       "[database] wire_compression inválida: \"sim\" (use auto, true ou false)"},
      {nullptr, "off", Compression::Offered, Crypt::Enabled, "[database] wire_crypt inválida: \"off\""},
  };
  for (const Case& c : cases) {
    env::Settings s;
    if (c.compression) s.Set("database", "wire_compression", c.compression);
    if (c.crypt) s.Set("database", "wire_crypt", c.crypt);
    db::FbDatabase base;
    try {
      db::SetWireFromSettings(s, base);
      EXPECT_EQ(c.refused, nullptr);
      EXPECT_EQ(base.WireCompression(), c.compressed);
      EXPECT_EQ(base.WireCryptMode(), c.mode);
    } catch (const db::Error& e) {
      ASSERT_NE(c.refused, nullptr) << e.what();
      EXPECT_EQ(e.GetKind(), db::Error::Kind::Configuration);
      EXPECT_THAT(e.what(), HasSubstr(c.refused));
    }
  }
}

// The same rows read through a relay with each setting: compression cuts
// the bytes, and every encryption mode the test server allows attaches.
TEST(Wire, CompressionAndEncryptionReachTheClient) {
  const auto branch = testsupport::CreateDatabase(
      "wire", {"execute block as declare i integer = 0; begin while (i < 2000) do begin "
               "insert into PRODUTOS (CODIGO, NOME) values ('W' || :i, 'Produto de nome longo "
               "e repetido ' || :i); i = i + 1; end end"});
  struct Case {
    bool compressed;
    Crypt mode;
  };
  std::uint64_t bytes[2] = {0, 0};  // without and with compression
  for (const Case& c : {Case{false, Crypt::Disabled}, Case{true, Crypt::Enabled},
                        Case{true, Crypt::Required}, Case{false, Crypt::Enabled}}) {
    test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
    db::FbDatabase base;
    std::string name = branch.connection;
    name.replace(0, name.find(':'), "127.0.0.1/" + std::to_string(relay.Port()));
    base.SetDatabaseName(name);
    base.SetUserName(testsupport::FirebirdUser());
    base.SetPassword(testsupport::FirebirdPassword());
    base.SetWireCompression(c.compressed);
    base.SetWireCrypt(c.mode);
    base.Open();
    db::FbTransaction tr(base);
    db::FbQuery q(base, tr);
    q.AddSql("select codigo, nome from produtos");
    int rows = 0;
    for (q.Open(); !q.Eof(); q.Next()) ++rows;
    EXPECT_EQ(rows, 2000);
    base.Close();
    bytes[c.compressed] = relay.Count().bytes_to_client;
  }
  EXPECT_LT(bytes[1] * 3, bytes[0]) << bytes[1] << " compressed, " << bytes[0] << " not";
}

// Offered compression and a link that breaks the attach: a reply in single
// bytes (which Firebird 3.0.11's client fails compressed) attaches on the
// one uncompressed attempt more; a link that drops, a closed port and a
// stalled server are tried once and told within connect_timeout.
TEST(Wire, AnAttachThatDropsCompressedIsMadeOnceMoreWithoutCompression) {
  const auto branch = testsupport::CreateDatabase(
      "wire_retry", {"insert into PRODUTOS (CODIGO, NOME) values ('W1', 'Produto')"});
  const std::string path = branch.connection.substr(branch.connection.find(':'));
  struct Case {
    const char* name;
    test_relay::Fault fault;  // kNone: nothing listens on the port
    std::uint64_t after;      // server bytes passed before the fault
    bool attaches;
    std::uint64_t connections;  // the relay accepted, at most
    const char* told;
  };
  const Case cases[] = {
      {"trickled", test_relay::Fault::kTrickle, 0, true, 2, nullptr},
      {"dropped", test_relay::Fault::kDrop, 100, false, 1, "recusou a conexão"},
      {"closed port", test_relay::Fault::kNone, 0, false, 0, "servidor"},
      {"stalled", test_relay::Fault::kStall, 100, false, 1,
       "tempo esgotado (1 s, configuração [database] connect_timeout)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_relay::Options link;
    link.fault = c.fault;
    link.fault_after = c.after;
    link.trickle_gap = std::chrono::milliseconds(0);
    std::optional<test_relay::Relay> relay;
    if (c.fault != test_relay::Fault::kNone) relay.emplace("127.0.0.1", testsupport::FirebirdPort(), link);
    const int port = relay ? relay->Port() : testsupport::UnusedPort();
    db::FbDatabase base;
    base.SetDatabaseName("127.0.0.1/" + std::to_string(port) + path);
    base.SetUserName(testsupport::FirebirdUser());
    base.SetPassword(testsupport::FirebirdPassword());
    base.SetConnectTimeout(1);
    const auto start = steady_clock::now();
    try {
      base.Open();
      EXPECT_TRUE(c.attaches);
      db::FbTransaction tr(base);
      db::FbQuery q(base, tr);
      q.AddSql("select nome from produtos");
      q.Open();
      EXPECT_EQ(q.FieldByName("nome").AsString(), "Produto");
    } catch (const db::Error& e) {
      EXPECT_FALSE(c.attaches) << e.what();
      if (c.told) {
        EXPECT_THAT(e.what(), HasSubstr(c.told));
      }
    }
    // Twice the bound would be 2 s.
    EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(1800));
    if (relay) {
      EXPECT_GE(relay->Count().connections, 1u);
      EXPECT_LE(relay->Count().connections, c.connections);
    }
  }
}

}  // namespace
