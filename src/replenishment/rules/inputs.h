// What the rules judge: the choices as the screen's controls show them and
// what the override file of the working folder gave (its reading is the
// run's, run/local_address.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/env/datetime.h"

namespace replenishment {

// The choices as the screen's controls show them.
struct ProcessChoices {
  std::optional<std::int32_t> branch_number;  // cds2.empresa, as DBEdit1 shows it
  std::string branch_name_shown;              // text of DBLookupComboBox1
  env::Date start{};                          // dt1
  env::Date end{};                            // dt2
  bool deduct_shipped = false;                // CheckBox1
  std::string sale_type_code;                 // text of DBEdit2
  bool sale_type_named = false;               // DBLookupComboBox2 shows a name
  // "Repor para N dias": ENVIAR is what covers N days of the branch's sales
  // less its stock (CoverNeed, rules/branch_figures.h); none: what it sold
  // less what came back and what was shipped.
  std::optional<std::int32_t> cover_days;
  // "Descontar orçamentos pendentes", in either mode: what is still pending
  // of the branch's open proposals is taken from ENVIAR before the store's
  // stock is applied.
  bool deduct_pending = false;
};

// The override file "reposicao_ip_local.cfg" as it was found.
struct LocalAddress {
  bool present = false;  // something of that name is in the folder
  std::string address;   // its first line, when it can be used
  std::string refusal;   // why it cannot be (not a regular file, empty)
};

}  // namespace replenishment
