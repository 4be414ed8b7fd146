/*
 * IBM Accurate Mathematical Library
 * written by International Business Machines Corp.
 * Copyright (C) 2001-2022 Free Software Foundation, Inc.
 *
 * This program is free software; you can redistribute it and/or modify
 * it under the terms of the GNU Lesser General Public License as published by
 * the Free Software Foundation; either version 2.1 of the License, or
 * (at your option) any later version.
 *
 * This program is distributed in the hope that it will be useful,
 * but WITHOUT ANY WARRANTY; without even the implied warranty of
 * MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the
 * GNU Lesser General Public License for more details.
 *
 * You should have received a copy of the GNU Lesser General Public License
 * along with this program; if not, see <https://www.gnu.org/licenses/>.
 */
/* glibc 2.36's double sin and cos (sysdeps/ieee754/dbl-64/s_sin.c) for
   |x| < 0.855469, the range of FFTW's twiddle angles, written once for each
   of the two arithmetic variants that glibc's x86-64 libm selects between.
   Included by twiddle_sincos.c with VARIANT(name) defined.  */

static inline __attribute__ ((always_inline)) double
VARIANT (do_cos) (double x, double dx)
{
  mynumber u;

  if (x < 0)
    dx = -dx;

  u.x = big + fabs (x);
  x = fabs (x) - (u.x - big) + dx;

  double xx, s, sn, ssn, c, cs, ccs, cor;
  xx = x * x;
  s = x + x * xx * (sn3 + xx * sn5);
  c = xx * (cs2 + xx * (cs4 + xx * cs6));
  SINCOS_TABLE_LOOKUP (u, sn, ssn, cs, ccs);
  cor = (ccs - s * ssn - cs * c) - sn * s;
  return cs + cor;
}

static inline __attribute__ ((always_inline)) double
VARIANT (do_sin) (double x, double dx)
{
  double xold = x;
  if (fabs (x) < 0.126)
    return TAYLOR_SIN (x * x, x, dx);

  mynumber u;

  if (x <= 0)
    dx = -dx;
  u.x = big + fabs (x);
  x = fabs (x) - (u.x - big);

  double xx, s, sn, ssn, c, cs, ccs, cor;
  xx = x * x;
  s = x + (dx + x * xx * (sn3 + xx * sn5));
  c = x * dx + xx * (cs2 + xx * (cs4 + xx * cs6));
  SINCOS_TABLE_LOOKUP (u, sn, ssn, cs, ccs);
  cor = (ssn + s * ccs - sn * c) + cs * s;
  return copysign (sn + cor, xold);
}

double
VARIANT (pelkar_twiddle_sin) (double x)
{
  mynumber u;
  int32_t k;
  double retval = 0;

  u.x = x;
  k = 0x7fffffff & u.i[HIGH_HALF];
  if (k < 0x3e500000)
    retval = x;
  else if (k < 0x3feb6000)
    retval = VARIANT (do_sin) (x, 0);
  else
    retval = sin (x);
  return retval;
}

double
VARIANT (pelkar_twiddle_cos) (double x)
{
  mynumber u;
  int32_t k;
  double retval = 0;

  u.x = x;
  k = 0x7fffffff & u.i[HIGH_HALF];
  if (k < 0x3e400000)
    retval = 1.0;
  else if (k < 0x3feb6000)
    retval = VARIANT (do_cos) (x, 0);
  else
    retval = cos (x);
  return retval;
}
