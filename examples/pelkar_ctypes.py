"""Calls PelKAR from Python with ctypes (standard library only).

    python3 pelkar_ctypes.py [LIBRARY]

LIBRARY is the library's file name or path; without it, $PELKAR_LIB, and
without that, libPELKAR_DLL.so found the way dlopen finds it
(LD_LIBRARY_PATH, the system library directories).
"""
import ctypes
import math
import numbers
import os
import sys

path = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("PELKAR_LIB", "libPELKAR_DLL.so")
lib = ctypes.CDLL(path)
i32p, f32p = ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_float)
lib.PelKAR.argtypes = [i32p, i32p, f32p, f32p]
lib.PelKAR.restype = None


def count(name, value):
    """A count as it travels: a whole number that float32 holds exactly."""
    if not (isinstance(value, numbers.Real) and float(value).is_integer()):
        raise ValueError(f"{name} must be a whole number, got {value!r}")
    n = int(value)
    if ctypes.c_float(n).value != n:
        raise ValueError(f"{name} = {n} is not exact in float32; the library would read {ctypes.c_float(n).value:.0f}")
    return n


def pelkar(samples, tr, res):
    """Returns the output vector of one call, exactly as long as the layout."""
    dim, tr, res = count("dim = len(samples)", len(samples)), count("tr", tr), count("res", res)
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

# Counts may be integral floats; others, and lengths float32 does not hold
# exactly (2**24 + 1 would arrive as 2**24), are refused before the call.
check(close(pelkar([0, 1, 0, -1], tr=1.0, res=4.0)[B:B + 3], [1, 1, -math.pi / 2]), "tr=1.0, res=4.0", out)
for name, value in [("tr", 1.5), ("res", float("nan")), ("tr", "1"), ("res", 2**24 + 1)]:
    try:
        count(name, value)
    except ValueError as e:
        check(name in str(e), f"error for {name} = {value!r} names it", str(e))
    else:
        check(False, f"{name} = {value!r} refused", value)
check(count("dim", 2**24) == 2**24 and count("dim", 2**24 + 2) == 2**24 + 2, "exact float32 counts above 2**24", None)


class Long:
    """A sequence of 2**24 + 1 samples that has only its length."""

    def __len__(self):
        return 2**24 + 1


try:
    pelkar(Long(), tr=1, res=4)
except ValueError as e:
    check("dim" in str(e), "error for 2**24 + 1 samples names dim", str(e))
else:
    check(False, "2**24 + 1 samples refused", None)

print("pelkar_ctypes: ok")
