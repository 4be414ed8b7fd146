"""Calls PelKAR from Python with ctypes (standard library only).

    python3 pelkar_ctypes.py [LIBRARY]

LIBRARY is the library's file name or path; without it, $PELKAR_LIB, and
without that, libPELKAR_DLL.so found the way dlopen finds it
(LD_LIBRARY_PATH, the system library directories).
"""
import ctypes
import math
import os
import sys

path = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("PELKAR_LIB", "libPELKAR_DLL.so")
lib = ctypes.CDLL(path)
i32p, f32p = ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_float)
lib.PelKAR.argtypes = [i32p, i32p, f32p, f32p]
lib.PelKAR.restype = None


def pelkar(samples, tr, res):
    """Returns the output vector of one call, exactly as long as the layout."""
    dim = len(samples)
    n_in = dim + 3
    n_out = 2 * dim + dim // 2 + 3 * tr + res
    vin = (ctypes.c_float * n_in)(dim, tr, res, *samples)
    vout = (ctypes.c_float * n_out)()
    lib.PelKAR(ctypes.byref(ctypes.c_int32(n_in)), ctypes.byref(ctypes.c_int32(n_out)), vin, vout)
    return list(vout)


def check(ok, what, values):
    if not ok:
        sys.exit(f"pelkar_ctypes: FAIL {what}: {values}")


def close(got, want):
    return len(got) == len(want) and all(abs(g - w) <= 1e-5 for g, w in zip(got, want))


# 0 1 0 -1 is sin(2 pi j/4): Y(1) = -2i, so bin 1 has amplitude 1, phase -pi/2.
dim, h, B = 4, 2, 2 * 4 + 2
out = pelkar([0, 1, 0, -1], tr=1, res=4)
check(close(out[0:dim], [0, 0, 0, 0]), "real parts of Y(0..3)", out)
check(close(out[dim:dim + h], [0, -2]), "imaginary parts of Y(0), Y(1)", out)
check(close(out[dim + h:2 * dim], [0, 1]), "amplitudes 2|Y(k)|/dim", out)
check(close(out[B:B + 3], [1, 1, -math.pi / 2]), "component amplitude, frequency, phase", out)
check(close(out[B + 3:], [0, 1, 9.26536e-5, -1]), "cos(6.283*j/4 - pi/2), j = 0..3", out)

# A NaN sample reaches every bin: Y(0), the sum, and every amplitude are NaN.
out = pelkar([0, float("nan"), 0, -1], tr=1, res=4)
check(math.isnan(out[0]), "Y(0) of a NaN sample", out)
check(all(math.isnan(a) for a in out[dim + h:2 * dim]), "amplitudes of a NaN sample", out)

print("pelkar_ctypes: ok")
