#ifndef PELKAR_PROCURA_H
#define PELKAR_PROCURA_H

#include <cstdint>

namespace PELKAR_PROCURA_MODULE {

// POS = the highest element number i in 1..N/2 with XABS(i) == VALOR (exact
// float32 equality: NaN matches nothing, +0.0 matches -0.0).  POS is left as
// it was when nothing matches.
void PELKAR_PROCURA(float VALOR, const float* XABS, int32_t N, int32_t& POS);

}  // namespace PELKAR_PROCURA_MODULE

#endif
