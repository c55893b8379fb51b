// "Gerar Orçamento" (Button1Click).
#include "replenishment/UReposicao.h"

namespace replenishment {

void TSimulaVenda::Button1Click() {}

}  // namespace replenishment
