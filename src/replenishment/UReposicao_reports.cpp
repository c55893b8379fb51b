// "Excel Resumido" (BitBtn3Click) and "Excel Completo" (BitBtn4Click).
#include "replenishment/UReposicao.h"

namespace replenishment {

void TSimulaVenda::BitBtn3Click() {}
void TSimulaVenda::BitBtn4Click() {}

}  // namespace replenishment
