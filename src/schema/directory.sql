-- Central directory (SQLite behind the ODBC data source named by the alias
-- QuorinNet): every customer's branch stores and where their databases are.
CREATE TABLE ips_filiais (
  empresa  INTEGER NOT NULL,
  filial   INTEGER NOT NULL,
  ip       VARCHAR(100),
  porta    VARCHAR(10),
  arquivo  VARCHAR(150)
);

CREATE TABLE export_produtos_notas_filiais (
  empresa  INTEGER NOT NULL,
  filial   INTEGER NOT NULL,
  nome     VARCHAR(50)
);
