// How the link to a Firebird server is set up: the settings that choose
// compression and encryption, and that they reach the client, seen in the
// bytes a relay in between carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "db_fixtures.h"
#include "platform/db/alias.h"
#include "platform/db/error.h"
#include "platform/db/firebird.h"
#include "relay.h"

namespace {

using testing::HasSubstr;
using Crypt = db::FbDatabase::WireCrypt;

TEST(Wire, SettingsChooseCompressionAndEncryption) {
  struct Case {
    const char* compression;  // nullptr: not set
    const char* crypt;
    bool compressed;
    Crypt mode;
    const char* refused;  // the setting named, or nullptr
  };
  const Case cases[] = {
      {nullptr, nullptr, false, Crypt::Enabled, nullptr},
      {"false", "disabled", false, Crypt::Disabled, nullptr},
      {"TRUE", "Required", true, Crypt::Required, nullptr},
      {"sim", nullptr, false, Crypt::Enabled, "[database] wire_compression inválida: \"sim\""},
      {nullptr, "off", false, Crypt::Enabled, "[database] wire_crypt inválida: \"off\""},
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

}  // namespace
