#ifndef PELKAR_SORT_FFT_H
#define PELKAR_SORT_FFT_H

#include <cstdint>

namespace PELKAR_SORT_FFT_MODULE {

// Y(1..N) = XAMP(1..N) in descending order, exactly as repeated extraction of
// the maximum (strict <, first index wins, extracted slots set to +0.0) gives
// it: for non-negative input a plain descending sort; a negative value or a
// NaN can only come out first.  XAMP is not written.  Nothing for N <= 0.
// Throws std::bad_alloc when the scratch arrays cannot be had.
void PELKAR_SORT_FFT(const float* XAMP, float* Y, int32_t N);

}  // namespace PELKAR_SORT_FFT_MODULE

#endif
