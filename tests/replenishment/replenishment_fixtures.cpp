/*
 * Supplies the replenishment tests with run choices, SQL insert scripts and two small helpers for
 * in-memory tables. Both databases start from one list of colours and products, to which the rows
 * of the store or of the branch are appended, so a code means the same on both sides. The run
 * choices fix the period around which both sets place their dates, so moving one means moving the
 * others. Quantities that must not count are mostly 50 or 100, so that one counted by mistake
 * stands out in a total.
 */
#include "replenishment_fixtures.h"

#include <charconv>

#include "platform/memtable/memtable.h"
#include "replenishment/run/computation.h"

namespace fixtures {

// Fields not set here keep the defaults of ProcessChoices; the three parameters are what a caller
// varies.
replenishment::ProcessChoices March(bool deduct, std::string sale_type, bool named) {
  replenishment::ProcessChoices c;
  c.branch_number = 3;
  c.branch_name_shown = "Filial Centro";
  // After a year the plain integers are taken as month and day. Both ends matter: the branch data
  // has sales on 1 March and on 31 March that belong to the period.
  c.start = std::chrono::year{2024} / 3 / 1;
  c.end = std::chrono::year{2024} / 3 / 31;
  c.deduct_shipped = deduct;
  c.sale_type_code = std::move(sale_type);
  c.sale_type_named = named;
  return c;
}

std::string Num(const memtable::Table& t, const char* field) {
  // An empty cell is told apart before the number is read, so that it cannot pass for a 0.
  if (t.IsNull(field)) return "-";
  char buf[32];
  // to_chars writes no terminating zero, so the string runs from buf to the end pointer it
  // returns. The shortest form may be scientific: 0.0004 gives 4e-04. A double needs at most 24
  // characters this way, so 32 are enough.
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, t.AsFloat(field)).ptr);
}

void AddBranch(memtable::Table& cds1, int number, const std::string& name, const std::string& ip,
               const std::string& port, const std::string& file) {
  // The values go in between Append and Post, which completes the row.
  cds1.Append();
  cds1.Set("NUMERO", number);
  cds1.Set("nome", name);
  cds1.Set("ip", ip);
  cds1.Set("porta", port);
  cds1.Set("arquivo", file);
  cds1.Post();
}

// C1 and c1 are two products that differ in letter case alone; the branch sells one and takes a
// return on the other. P4 is sold but has no stock row in the store. Colour 77 and product ZZ,
// which the branch data sells, must stay out of this list.
std::vector<std::string> Catalogue() {
  return {
      "insert into CORES values (3, 'AZ', 'Azul')",
      "insert into CORES values (5, 'VM', 'Vermelho')",
      "insert into CORES values (9, 'PT', 'Preto')",
      "insert into PRODUTOS (CODIGO, NOME) values ('P1', 'Camisa')",
      "insert into PRODUTOS (CODIGO, NOME) values ('P2', 'Calça')",
      "insert into PRODUTOS (CODIGO, NOME) values ('P3', 'Meia')",
      "insert into PRODUTOS (CODIGO, NOME) values ('P4', 'Boné')",
      "insert into PRODUTOS (CODIGO, NOME) values ('P5', 'Cinto')",
      "insert into PRODUTOS (CODIGO, NOME) values ('P9', 'Lenço')",
      "insert into PRODUTOS (CODIGO, NOME) values ('C1', 'Camiseta')",
      "insert into PRODUTOS (CODIGO, NOME) values ('c1', 'Camiseta')",
  };
}

// a is a copy, so the caller's list is not changed. Order is kept, which puts the catalogue before
// the rows that use its codes.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Head store: two customer records share the branch's CNPJ (shipments to
// either count), one has only its digits (never matches), one is another
// branch. Shipments in March 2024 of sale types 1 and 2.
std::vector<std::string> StoreData() {
  // Firebird reads a date with slashes month first, so 03/05/2024 is 5 March. The last two values
  // of NOTA_PUBL are the customer and the sale type. What counts for the branch is 4 of each P1
  // colour under type 1 and 0.25 of P5 under type 2.
  return With(
      Catalogue(),
      {
          "insert into CLIENTES (CODIGO, NOME, CNPJ_CPF) values (1, 'Filial', "
          "'11.111.111/0001-11')",
          "insert into CLIENTES (CODIGO, NOME, CNPJ_CPF) values (2, 'Filial 2', "
          "'11.111.111/0001-11')",
          "insert into CLIENTES (CODIGO, NOME, CNPJ_CPF) values (3, 'Outra', '22.222.222/0001-22')",
          "insert into CLIENTES (CODIGO, NOME, CNPJ_CPF) values (4, 'Digitos', '11111111000111')",
          "insert into TIPO_VENDA values (1, 'VAREJO')",
          "insert into TIPO_VENDA values (2, 'ATACADO')",
          // type 1 to customer 1: 4 of each P1 colour
          "insert into NOTA_PUBL values (100, 'NF', '03/05/2024', 'N', 1, 1)",
          "insert into ITENS_SAIDA_COR values (100, 'NF', 'P1', 'M', 3, 4)",
          "insert into ITENS_SAIDA_COR values (100, 'NF', 'P1', 'M', 5, 4)",
          "insert into ITENS_SAIDA_COR values (100, 'NF', 'P1', 'M', 9, 4)",
          // type 2 to customer 2
          "insert into NOTA_PUBL values (101, 'NF', '03/20/2024', 'N', 2, 2)",
          "insert into ITENS_SAIDA_COR values (101, 'NF', 'P5', 'U', 3, 0.25)",
          // never counted: another customer, cancelled, outside the period
          "insert into NOTA_PUBL values (102, 'NF', '03/20/2024', 'N', 3, 1)",
          "insert into ITENS_SAIDA_COR values (102, 'NF', 'P1', 'M', 3, 100)",
          "insert into NOTA_PUBL values (103, 'NF', '03/20/2024', 'S', 1, 1)",
          "insert into ITENS_SAIDA_COR values (103, 'NF', 'P1', 'M', 3, 100)",
          "insert into NOTA_PUBL values (104, 'NF', '04/01/2024', 'N', 1, 1)",
          "insert into ITENS_SAIDA_COR values (104, 'NF', 'P1', 'M', 3, 100)",
          "insert into NOTA_PUBL values (105, 'NF', '03/20/2024', 'N', 4, 1)",
          "insert into ITENS_SAIDA_COR values (105, 'NF', 'P1', 'M', 3, 100)",
          "insert into ESTOQUE_DETALHADO values ('P1', 'M', 3, 2)",
          "insert into ESTOQUE_DETALHADO values ('P1', 'M', 5, 5)",
          "insert into ESTOQUE_DETALHADO values ('P1', 'M', 9, 3)",
          "insert into ESTOQUE_DETALHADO values ('P1', 'M', 9, 50)",  // a second row is ignored
          "insert into ESTOQUE_DETALHADO values ('P2', 'G', 3, 10)",
          "insert into ESTOQUE_DETALHADO values ('P3', 'U', 3, -4)",
          "insert into ESTOQUE_DETALHADO values ('P5', 'U', 3, 100)",
          "insert into ESTOQUE_DETALHADO values ('C1', 'p', 3, 10)",
      });
}

// Branch: sales and returns of March 2024 with the cases that matter.
std::vector<std::string> BranchData() {
  // In the period P1 sells 10 of each colour, in colour 3 as 6 + 4 on two rows, and gets 3 of each
  // back. P2 sells 2 and gets 5 back, so its returns exceed its sales. Matched by number alone,
  // the 100 of note 2 'DV' would join note 2 'NF' and pass for March sales. A NULL flag equals
  // neither 'N' nor 'S' in SQL.
  return With(
      Catalogue(),
      {
          "insert into AGENTE (CNPJ, NUM_EMPR) values ('11.111.111/0001-11', 1)",
          // first day of the period: sold 10 of each P1 colour
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (1, 'NF', '03/01/2024', 'N')",
          "insert into ITENS_SAIDA_COR values (1, 'NF', 'P1', 'M', 3, 6)",
          "insert into ITENS_SAIDA_COR values (1, 'NF', 'P1', 'M', 3, 4)",
          "insert into ITENS_SAIDA_COR values (1, 'NF', 'P1', 'M', 5, 10)",
          "insert into ITENS_SAIDA_COR values (1, 'NF', 'P1', 'M', 9, 10)",
          // last day of the period
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (2, 'NF', '03/31/2024', 'N')",
          "insert into ITENS_SAIDA_COR values (2, 'NF', 'P2', 'G', 3, 2)",
          "insert into ITENS_SAIDA_COR values (2, 'NF', 'P3', 'U', 3, 6)",
          "insert into ITENS_SAIDA_COR values (2, 'NF', 'P4', 'U', 3, 1)",
          "insert into ITENS_SAIDA_COR values (2, 'NF', 'P5', 'U', 3, 2.5)",
          // same number, other kind: a document of its own
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (2, 'DV', '02/01/2024', 'N')",
          "insert into ITENS_SAIDA_COR values (2, 'DV', 'P5', 'U', 3, 100)",
          // outside the period, cancelled, no flag
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (3, 'NF', '02/29/2024', 'N')",
          "insert into ITENS_SAIDA_COR values (3, 'NF', 'P5', 'U', 3, 100)",
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (4, 'NF', '04/01/2024', 'N')",
          "insert into ITENS_SAIDA_COR values (4, 'NF', 'P5', 'U', 3, 100)",
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (5, 'NF', '03/15/2024', 'S')",
          "insert into ITENS_SAIDA_COR values (5, 'NF', 'P5', 'U', 3, 100)",
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (6, 'NF', '03/15/2024', NULL)",
          "insert into ITENS_SAIDA_COR values (6, 'NF', 'P5', 'U', 3, 100)",
          // letter case differs from the returns; a colour and a product unknown
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (7, 'NF', '03/15/2024', 'N')",
          "insert into ITENS_SAIDA_COR values (7, 'NF', 'C1', 'p', 3, 4)",
          "insert into ITENS_SAIDA_COR values (7, 'NF', 'P5', 'U', 77, 50)",
          "insert into ITENS_SAIDA_COR values (7, 'NF', 'ZZ', 'U', 3, 50)",
          // returns
          "insert into DEVOLUCAO values (1, '03/10/2024', 'N')",
          "insert into ITENS_DEV_COR values (1, 'P1', 'M', 3, 3)",
          "insert into ITENS_DEV_COR values (1, 'P1', 'M', 5, 3)",
          "insert into ITENS_DEV_COR values (1, 'P1', 'M', 9, 3)",
          "insert into ITENS_DEV_COR values (1, 'P2', 'G', 3, 5)",
          "insert into ITENS_DEV_COR values (1, 'P5', 'U', 3, 0.75)",
          "insert into ITENS_DEV_COR values (1, 'c1', 'P', 3, 1)",
          "insert into ITENS_DEV_COR values (1, 'P9', 'U', 3, 7)",  // not sold: ignored
          "insert into DEVOLUCAO values (2, '03/10/2024', 'S')",
          "insert into ITENS_DEV_COR values (2, 'P1', 'M', 3, 100)",
          "insert into DEVOLUCAO values (3, '03/10/2024', NULL)",
          "insert into ITENS_DEV_COR values (3, 'P1', 'M', 3, 100)",
      });
}

}  // namespace fixtures
