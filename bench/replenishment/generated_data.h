// A generated branch and head store for the measurements on databases: a
// branch of 200,000 sale lines giving kGridRows grid rows and 20,000 returns
// rows; a store with 20,000 shipment lines and one stock row per grid row,
// with or without the index on estoque_detalhado (cod_prod, tamanho, cor).
#pragma once

#include <string>
#include <vector>

namespace bench {

inline constexpr const char* kCnpj = "11.111.111/0001-11";
inline constexpr int kGridRows = 25000;

// Product of key k: k / 4 products x 2 sizes x 2 colours.
inline constexpr const char* kKeyParts =
    "p = (k - mod(k, 4)) / 4; "
    "sz = iif(mod(k, 2) = 0, 'P', 'M'); "
    "cr = iif(mod(k, 4) < 2, 1, 2); ";
inline constexpr const char* kDeclare =
    "execute block as declare i integer = 0; declare j integer; declare k integer; "
    "declare p integer; declare sz varchar(2); declare cr integer; begin ";

inline std::vector<std::string> Catalogue() {
  return {
      "insert into CORES values (1, 'C1', 'Cor um')",
      "insert into CORES values (2, 'C2', 'Cor dois')",
      "execute block as declare i integer = 0; begin while (i < 10000) do begin "
      "insert into PRODUTOS (CODIGO, NOME) values ('G' || lpad(:i, 5, '0'), 'Produto ' || :i); "
      "i = i + 1; end end",
  };
}

// 200,000 sale lines over kGridRows products, sizes and colours.
inline std::vector<std::string> BranchData() {
  auto data = Catalogue();
  data.push_back("insert into AGENTE (CNPJ) values ('" + std::string(kCnpj) + "')");
  // 20,000 documents of 10 lines: every key sold on 8 lines.
  data.push_back(
      std::string(kDeclare) +
      "while (i < 20000) do begin "
      "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (:i, 'NF', '03/15/2024', 'N'); "
      "j = 0; while (j < 10) do begin k = mod(i * 10 + j, " +
      std::to_string(kGridRows) + "); " + kKeyParts +
      "insert into ITENS_SAIDA_COR values (:i, 'NF', 'G' || lpad(:p, 5, '0'), :sz, :cr, 1.5); "
      "j = j + 1; end i = i + 1; end end");
  // 2,000 returns of 10 lines: 20,000 keys returned once.
  data.push_back(std::string(kDeclare) +
                 "while (i < 2000) do begin "
                 "insert into DEVOLUCAO values (:i, '03/16/2024', 'N'); "
                 "j = 0; while (j < 10) do begin k = i * 10 + j; " +
                 kKeyParts +
                 "insert into ITENS_DEV_COR values (:i, 'G' || lpad(:p, 5, '0'), :sz, :cr, 0.5); "
                 "j = j + 1; end i = i + 1; end end");
  return data;
}

inline std::vector<std::string> StoreData(bool with_index) {
  auto data = Catalogue();
  data.push_back("insert into CLIENTES (CODIGO, CNPJ_CPF) values (1, '" + std::string(kCnpj) +
                 "')");
  // 2,000 shipments of 10 lines: 20,000 keys shipped once.
  data.push_back(std::string(kDeclare) +
                 "while (i < 2000) do begin "
                 "insert into NOTA_PUBL values (:i, 'NF', '03/20/2024', 'N', 1, 1); "
                 "j = 0; while (j < 10) do begin k = i * 10 + j; " +
                 kKeyParts +
                 "insert into ITENS_SAIDA_COR values (:i, 'NF', 'G' || lpad(:p, 5, '0'), :sz, "
                 ":cr, 2); "
                 "j = j + 1; end i = i + 1; end end");
  // One stock row per key.
  data.push_back(std::string(kDeclare) + "while (i < " + std::to_string(kGridRows) +
                 ") do begin k = i; " + kKeyParts +
                 "insert into ESTOQUE_DETALHADO values ('G' || lpad(:p, 5, '0'), :sz, :cr, "
                 "mod(:k, 30)); i = i + 1; end end");
  if (!with_index) data.push_back("drop index IX_ESTOQUE_DETALHADO");
  return data;
}

}  // namespace bench
