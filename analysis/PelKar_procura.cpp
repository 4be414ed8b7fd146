// Bin search: a full ascending scan of the amplitude spectrum.
#include "PelKar_procura.h"

#include <algorithm>

namespace PELKAR_PROCURA_MODULE {

void PELKAR_PROCURA(float VALOR, const float* XABS, int32_t N, int32_t& POS) {
  const int32_t H = N / 2;
  // Every element 1..H is compared (an integer count: a float32 one would
  // stop at 2^24).  The comparisons of a block are OR-ed together, which
  // vectorises; the highest match lies in the last block with any match, and
  // only that block is looked at again, from its end.
  constexpr int32_t kBlock = 2048;
  int32_t last = -1;
  for (int32_t b = 0; b < H; b += kBlock) {
    const int32_t e = std::min(H - b, kBlock);
    const float* x = XABS + b;
    int any = 0;
    for (int32_t i = 0; i < e; ++i) any |= x[i] == VALOR;
    if (any) last = b;
  }
  if (last < 0) return;
  int32_t i = std::min(H, last + kBlock);
  while (!(XABS[--i] == VALOR)) {
  }
  POS = i + 1;
}

}  // namespace PELKAR_PROCURA_MODULE
