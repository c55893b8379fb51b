// A generated branch and head store for the measurements on databases: by
// default a branch of 200,000 sale lines giving kGridRows grid rows and
// 20,000 returns rows; a store with 20,000 shipment lines and one stock row
// per grid row, with or without the index on estoque_detalhado (cod_prod,
// tamanho, cor); the branch's own stock table empty, filled alike, or
// missing. Other sizes scale every part alike.
#pragma once

#include <algorithm>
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

// Products enough for the keys of `grid_rows` (four keys a product).
inline std::vector<std::string> Catalogue(int grid_rows) {
  return {
      "insert into CORES values (1, 'C1', 'Cor um')",
      "insert into CORES values (2, 'C2', 'Cor dois')",
      "execute block as declare i integer = 0; begin while (i < " +
          std::to_string(std::max(10000, grid_rows / 4)) +
          ") do begin "
          "insert into PRODUTOS (CODIGO, NOME) values ('G' || lpad(:i, 5, '0'), 'Produto ' || "
          ":i); i = i + 1; end end",
  };
}

// The branch's own estoque_detalhado: empty (as the schema makes it, with
// its index), one row per key with or without the index, or no table at all
// (an older branch).
enum class BranchStock { Empty, Indexed, NotIndexed, NoTable };

// One stock row per key of `grid_rows`, 0 to 29 of each.
inline std::string StockRows(int grid_rows) {
  return std::string(kDeclare) + "while (i < " + std::to_string(grid_rows) +
         ") do begin k = i; " + kKeyParts +
         "insert into ESTOQUE_DETALHADO values ('G' || lpad(:p, 5, '0'), :sz, :cr, "
         "mod(:k, 30)); i = i + 1; end end";
}

// Eight sale lines a grid row (200,000 for kGridRows) over the products,
// sizes and colours; returns of 0.8 keys a grid row.
inline std::vector<std::string> BranchData(int grid_rows = kGridRows,
                                           BranchStock stock = BranchStock::Empty) {
  auto data = Catalogue(grid_rows);
  data.push_back("insert into AGENTE (CNPJ) values ('" + std::string(kCnpj) + "')");
  // Documents of 10 lines (20,000 for kGridRows): every key sold on 8 lines.
  data.push_back(
      std::string(kDeclare) + "while (i < " + std::to_string(grid_rows * 8 / 10) +
      ") do begin "
      "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (:i, 'NF', '03/15/2024', 'N'); "
      "j = 0; while (j < 10) do begin k = mod(i * 10 + j, " +
      std::to_string(grid_rows) + "); " + kKeyParts +
      "insert into ITENS_SAIDA_COR values (:i, 'NF', 'G' || lpad(:p, 5, '0'), :sz, :cr, 1.5); "
      "j = j + 1; end i = i + 1; end end");
  // Returns of 10 lines (2,000 for kGridRows): 20,000 keys returned once.
  data.push_back(std::string(kDeclare) + "while (i < " + std::to_string(grid_rows * 8 / 100) +
                 ") do begin "
                 "insert into DEVOLUCAO values (:i, '03/16/2024', 'N'); "
                 "j = 0; while (j < 10) do begin k = i * 10 + j; " +
                 kKeyParts +
                 "insert into ITENS_DEV_COR values (:i, 'G' || lpad(:p, 5, '0'), :sz, :cr, 0.5); "
                 "j = j + 1; end i = i + 1; end end");
  if (stock == BranchStock::Indexed || stock == BranchStock::NotIndexed) {
    data.push_back(StockRows(grid_rows));
  }
  if (stock == BranchStock::NotIndexed) data.push_back("drop index IX_ESTOQUE_DETALHADO");
  if (stock == BranchStock::NoTable) data.push_back("drop table ESTOQUE_DETALHADO");
  return data;
}

inline std::vector<std::string> StoreData(bool with_index, int grid_rows = kGridRows) {
  auto data = Catalogue(grid_rows);
  data.push_back("insert into CLIENTES (CODIGO, CNPJ_CPF) values (1, '" + std::string(kCnpj) +
                 "')");
  // Shipments of 10 lines (2,000 for kGridRows): 20,000 keys shipped once.
  data.push_back(std::string(kDeclare) + "while (i < " + std::to_string(grid_rows * 8 / 100) +
                 ") do begin "
                 "insert into NOTA_PUBL values (:i, 'NF', '03/20/2024', 'N', 1, 1); "
                 "j = 0; while (j < 10) do begin k = i * 10 + j; " +
                 kKeyParts +
                 "insert into ITENS_SAIDA_COR values (:i, 'NF', 'G' || lpad(:p, 5, '0'), :sz, "
                 ":cr, 2); "
                 "j = j + 1; end i = i + 1; end end");
  // One stock row per key.
  data.push_back(StockRows(grid_rows));
  if (!with_index) data.push_back("drop index IX_ESTOQUE_DETALHADO");
  return data;
}

}  // namespace bench
