// The central directory link: the customer number kept in the store
// database's catalogue, the connection holder and the branch list.
#pragma once

#include <string>
#include <vector>

#include "platform/db/alias.h"
#include "platform/memtable/memtable.h"

namespace env {
class Settings;
}
namespace db {
class Query;
}
namespace ui {
class Dialogs;
}

namespace directory {

// Holds the central directory's connection (alias "QuorinNet", connection
// name "Sistema_my") and its query. The user name and password are settings
// in scrambled form ([directory] user, password), decoded on creation.
class Tquorin_param {
 public:
  explicit Tquorin_param(const env::Settings& settings);

  db::AliasDatabase Database1;
  db::AliasQuery Query1;
};

// cds1, the branch list the screen offers and the computation reaches the
// branch through: NUMERO, nome (50), ip (100), arquivo (150), porta (10).
std::vector<memtable::FieldDef> BranchListFields();

// Reads the customer number through the store query: the catalogue comment
// of AGENTE.NUM_EMPR, unscrambled, first 6 characters; "" when the comment is
// missing or blank. A text that does not unscramble is kept as read.
std::string ReadCustomerNumber(db::Query& quecon, int factor);

struct BranchListOutcome {
  enum class Kind {
    Loaded,                // cds1 holds the customer's branches
    NoCustomerNumber,      // message shown; the screen closes itself
    DirectoryUnreachable,  // the connection failed: message shown; the screen closes itself
    Failed,  // any other error (settings naming no directory, a bad row's read, a failed
             // statement): its own text; cds1 kept as far as it got
  };
  Kind kind = Kind::Loaded;
  std::string message;
};

inline constexpr const char* kNoCustomerNumber = "Número de aluguel não configurado.";
inline constexpr const char* kDirectoryUnreachable =
    "Não foi possível conectar na base de dados da Internet para ter acesso as filiais.";

// Reads the customer number (into customer_number), connects the central
// directory, fills cds1 with the customer's branches in the order returned
// and disconnects. Errors come back as outcomes with their messages; the
// caller shows them. A directory row whose filial is not a whole number is
// left out of cds1, the other branches staying usable; which rows were left
// out and why is shown once, in one warning on dialogs, after the list is
// read.
BranchListOutcome LoadBranchList(db::Query& quecon, Tquorin_param& holder, memtable::Table& cds1,
                                 int factor, std::string& customer_number, ui::Dialogs& dialogs);

inline constexpr const char* kBranchListCaption = "Lista de filiais";

}  // namespace directory
