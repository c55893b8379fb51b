// The subcommands of the batch command; each returns the exit code.
#pragma once

namespace cli {

int Processar(int argc, char** argv);
int Orcamento(int argc, char** argv);
int Embaralhar(int argc, char** argv);
int Excel(int argc, char** argv);
int Grade(int argc, char** argv);
int Documentos(int argc, char** argv);
int Filiais(int argc, char** argv);
int Distribuir(int argc, char** argv);
int Historico(int argc, char** argv);

}  // namespace cli
