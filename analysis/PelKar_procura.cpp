// Bin search: a full ascending scan of the amplitude spectrum.
#include "PelKar_procura.h"

#include <xmmintrin.h>

#include <algorithm>

namespace PELKAR_PROCURA_MODULE {

void PELKAR_PROCURA(float VALOR, const float* XABS, int32_t N, int32_t& POS) {
  const int32_t H = N / 2;
  // Every element 1..H is compared (an integer count: a float32 one would
  // stop at 2^24).  The comparisons of a block are OR-ed together, sixteen
  // elements a step in four SSE registers (cmpeqps is the scalar ==: a NaN
  // equals nothing, +0.0 equals -0.0); the highest match lies in the last
  // block with any match, and only that block is looked at again, from its
  // end.
  constexpr int32_t kBlock = 2048;
  const __m128 value = _mm_set1_ps(VALOR);
  int32_t last = -1;
  for (int32_t b = 0; b < H; b += kBlock) {
    const int32_t e = std::min(H - b, kBlock);
    const float* x = XABS + b;
    __m128 m0 = _mm_setzero_ps(), m1 = m0, m2 = m0, m3 = m0;
    int32_t i = 0;
    for (; i + 16 <= e; i += 16) {
      m0 = _mm_or_ps(m0, _mm_cmpeq_ps(_mm_loadu_ps(x + i), value));
      m1 = _mm_or_ps(m1, _mm_cmpeq_ps(_mm_loadu_ps(x + i + 4), value));
      m2 = _mm_or_ps(m2, _mm_cmpeq_ps(_mm_loadu_ps(x + i + 8), value));
      m3 = _mm_or_ps(m3, _mm_cmpeq_ps(_mm_loadu_ps(x + i + 12), value));
    }
    int any = _mm_movemask_ps(_mm_or_ps(_mm_or_ps(m0, m1), _mm_or_ps(m2, m3)));
    for (; i < e; ++i) any |= x[i] == VALOR;
    if (any) last = b;
  }
  if (last < 0) return;
  int32_t i = std::min(H, last + kBlock);
  while (!(XABS[--i] == VALOR)) {
  }
  POS = i + 1;
}

}  // namespace PELKAR_PROCURA_MODULE
