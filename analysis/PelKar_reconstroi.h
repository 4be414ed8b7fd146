#ifndef PELKAR_RECONSTROI_H
#define PELKAR_RECONSTROI_H

#include <cstdint>

#include "PelKar_types.h"

namespace PELKAR_RECONSTROI_MODULE {

// The tr strongest components of the spectrum and res samples synthesised
// from them.  X is the transform (elements 1..N/2 read), XABS the amplitude
// spectrum and XORD the same amplitudes largest first (N/2 elements each).
// Writes S(1..res), each sample summed in double and rounded to float32, and
// A, FREQ and FASE (1..tr); PHI (N/2 elements) is scratch
// for the phases, filled only at the elements the components use.
// Components k > N/2 have no amplitude: they are rows of zeros in A, FREQ
// and FASE and add nothing to S.
void PELKAR_RECONSTROI(const Complex32* X, const float* XABS, const float* XORD, float* S,
                       double* A, double* FREQ, double* PHI, double* FASE, int32_t N,
                       int32_t res, int32_t tr);

}  // namespace PELKAR_RECONSTROI_MODULE

#endif
