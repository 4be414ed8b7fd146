// Bin search: a full ascending scan of the amplitude spectrum.
#include "PelKar_procura.h"

namespace PELKAR_PROCURA_MODULE {

void PELKAR_PROCURA(float VALOR, const float* XABS, int32_t N, int32_t& POS) {
  const int32_t H = N / 2;
  // An integer counter: a float32 one would stop at 2^24.  Every element is
  // compared and a later match overwrites an earlier one.
  int32_t found = 0;
  for (int32_t i = 1; i <= H; ++i) {
    if (XABS[i - 1] == VALOR) found = i;
  }
  if (found > 0) POS = found;
}

}  // namespace PELKAR_PROCURA_MODULE
