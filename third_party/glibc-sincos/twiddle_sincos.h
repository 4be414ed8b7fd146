/* glibc's double sin and cos for FFTW's twiddle angles; see twiddle_sincos.c.
   LGPL-2.1-or-later, from the IBM Accurate Mathematical Library in glibc.  */
#ifndef PELKAR_TWIDDLE_SINCOS_H
#define PELKAR_TWIDDLE_SINCOS_H

#ifdef __cplusplus
extern "C" {
#endif

double pelkar_twiddle_sin (double x);
double pelkar_twiddle_cos (double x);

/* The two arithmetic variants, each on any processor that has it.  */
double pelkar_twiddle_sin_sse2 (double x);
double pelkar_twiddle_cos_sse2 (double x);
double pelkar_twiddle_sin_fma (double x);
double pelkar_twiddle_cos_fma (double x);

#ifdef __cplusplus
}
#endif

#endif
