#include "platform/env/system_reason.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace env {

std::string SystemReason(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "arquivo ou pasta inexistente";
    case EACCES:
    case EPERM:
      return "permissão negada";
    case ENOSPC:
      return "não há espaço livre no disco";
    case EDQUOT:
      return "cota de disco excedida";
    case EROFS:
      return "sistema de arquivos somente leitura";
    case ENOTDIR:
      return "não é uma pasta";
    case EISDIR:
      return "é uma pasta";
    case EEXIST:
      return "o arquivo já existe";
    case ENAMETOOLONG:
      return "nome de arquivo longo demais";
    case EMFILE:
    case ENFILE:
      return "arquivos abertos demais";
    case EIO:
      return "erro de entrada e saída";
    case EFBIG:
      return "arquivo grande demais";
    case ENOEXEC:
      return "o arquivo não é um programa executável";
    case EPIPE:
      return "a saída foi fechada";
    case EINVAL:
      return "nome ou valor inválido";
    case ELOOP:
      return "ligações simbólicas demais no caminho (um laço)";
    case EBUSY:
      return "o recurso está em uso (um ponto de montagem, por exemplo)";
    case EXDEV:
      return "o destino está em outro sistema de arquivos";
    case ENOTEMPTY:
      return "a pasta não está vazia";
    case ETXTBSY:
      return "o arquivo está em uso";
    case EAGAIN:
      return "recurso temporariamente indisponível";
    case ENXIO:
    case ENODEV:
      return "dispositivo inexistente";
    case EMLINK:
      return "ligações demais";
    case EOVERFLOW:
      return "valor grande demais para o sistema";
    default:
      return "erro do sistema número " + std::to_string(error_number);
  }
}

}  // namespace env
