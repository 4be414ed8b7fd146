#!/usr/bin/env python3
"""Corpus and comparison for scripts/compare_platforms.sh (standard library only).

  compare_platforms.py corpus DIR           writes DIR/corpus.bin and DIR/corpus.names
  compare_platforms.py compare DIR A.bin B.bin
  compare_platforms.py plant DIR A.bin OUT.bin   A's vectors, one bit flipped

The comparison is bitwise: two elements agree when their 32 bits are equal, so
+0.0 and -0.0 differ and two NaNs agree only with the same bits.  Distances
are float32 ulps, counted in the ordered integer representation in which every
pair of neighbouring floats, +0.0 and -0.0 included, is one apart.

Allowed differences, counted apart from the failures:
  (a) rounding residue of an exact zero: a transform element (real or
      imaginary part) below 1e-12 * sum|x| on both sides (sum over the case's
      samples; only when that sum is finite); then the phase of a component
      in that bin, and, when such a phase belongs to a bin other than 0, the
      synthesised samples of the case.
  (b) cosine only: a case whose amplitudes, frequencies and phases agree bit
      for bit, but a synthesised sample differs.
  (c) NaN bits: an element that is a NaN on both sides, with another sign or
      payload.  Which NaN an operation returns when both of its operands are
      NaNs follows their order, which the compiler chooses inside FFTW's
      codelets.
Every other difference fails (exit 1).
"""
import array
import math
import os
import struct
import sys

BLOCKS = [
    (1, "real parts"),
    (2, "imaginary parts"),
    (3, "amplitudes"),
    (4, "sorted amplitudes"),
    (5, "A"),
    (6, "FREQ"),
    (7, "FASE"),
    (8, "S"),
]
RESIDUE = 1e-12


# ---------------------------------------------------------------- corpus


class Rng:
    """xorshift64*: the same stream on every Python and platform."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFFFFFFFFFF or 1

    def next(self):
        s = self.s
        s ^= s >> 12
        s ^= (s << 25) & 0xFFFFFFFFFFFFFFFF
        s ^= s >> 27
        self.s = s
        return (s * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF

    def uniform(self):  # [-1, 1)
        return (self.next() >> 11) / float(1 << 52) - 1.0


def f32bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


NAN_BITS = 0x7FC00000
QNAN_PAYLOAD = 0x7FC01234
NEG_QNAN = 0xFFC00000
INF = 0x7F800000
NINF = 0xFF800000


def noise(n, seed, scale=1.0):
    r = Rng(seed)
    return [f32bits(scale * r.uniform()) for _ in range(n)]


def cosines(n, comps, even=False, noise_seed=None, noise_scale=0.0):
    """Sum of a*cos(2 pi k j/n + p).  even: the samples are taken at
    min(j, n-j), so that x(j) == x(n-j) bit for bit and the imaginary parts
    are exact zeros."""
    r = Rng(noise_seed) if noise_seed else None
    out = []
    for j in range(n):
        m = min(j, n - j) if even else j
        v = 0.0
        for a, k, p in comps:
            v += a * math.cos(2.0 * math.pi * k * m / n + (0.0 if even else p))
        if r:
            v += noise_scale * r.uniform()
        out.append(f32bits(v))
    return out


def const(n, v):
    return [f32bits(v)] * n


def impulse(n, at=0, v=1.0):
    x = [0] * n
    x[at] = f32bits(v)
    return x


def alternating(n):
    return [f32bits(1.0 if j % 2 == 0 else -1.0) for j in range(n)]


def planted(x, where, bits):
    x = list(x)
    for j, b in zip(where, bits):
        x[j] = b
    return x


def corpus():
    """(name, dim, tr, res, sample bits)."""
    c = []
    for e in range(2, 17):
        n = 1 << e
        res = n if n <= 4096 else (65536 if n == 65536 else 1000)
        tr = 8 if n == 65536 else min(3, n // 2)
        c.append((f"noise {n}", n, tr, res, noise(n, 1000 + e)))
    for n, tr, res in [(3, 1, 7), (5, 2, 5), (7, 3, 100), (9, 4, 9), (15, 5, 64),
                       (101, 5, 1000), (1009, 6, 2000), (4099, 5, 5000), (65537, 4, 20000)]:
        c.append((f"noise {n}", n, tr, res, noise(n, 2000 + n)))
    # Lengths with a large prime factor (FFTW's generic and Bluestein paths).
    for n, tr, res in [(10007, 4, 3000), (12297, 3, 2000), (5045, 3, 1500)]:
        c.append((f"noise {n}", n, tr, res, noise(n, 3000 + n)))
    # Whole-bin cosines: even ones (exact-zero imaginary parts), shifted ones,
    # and one under noise.
    c.append(("cos even 1024 bins 3,7,12", 1024, 4, 1024,
              cosines(1024, [(1.0, 3, 0), (0.5, 7, 0), (0.25, 12, 0)], even=True)))
    c.append(("cos even 1000 bins 10,100", 1000, 3, 1000,
              cosines(1000, [(2.0, 10, 0), (1.0, 100, 0)], even=True)))
    c.append(("cos even 10007 bins 37,1000", 10007, 3, 10007,
              cosines(10007, [(1.0, 37, 0), (0.75, 1000, 0)], even=True)))
    c.append(("cos even 4099 bin 5", 4099, 2, 4099, cosines(4099, [(1.0, 5, 0)], even=True)))
    c.append(("cos even 16411 bins 1,4000", 16411, 3, 16411,
              cosines(16411, [(1.0, 1, 0), (3.0, 4000, 0)], even=True)))
    c.append(("cos 4096 bins 5,300 shifted", 4096, 3, 4096,
              cosines(4096, [(1.0, 5, 0.3), (0.4, 300, -1.1)])))
    c.append(("cos 1009 bins 2,50 shifted", 1009, 3, 1009,
              cosines(1009, [(1.0, 2, 2.0), (0.6, 50, 0.7)])))
    c.append(("cos 2048 bin 20 + noise", 2048, 5, 2048,
              cosines(2048, [(1.0, 20, 0.5)], noise_seed=77, noise_scale=0.1)))
    # Ties.
    for n in (64, 1009, 4096):
        c.append((f"impulse {n}", n, 5, n, impulse(n)))
    c.append(("impulse at 1, 256", 256, 4, 256, impulse(256, 1)))
    c.append(("impulse at 5, 10007", 10007, 3, 1000, impulse(10007, 5)))
    for n in (256, 101, 10007):
        c.append((f"constant {n}", n, 3, n, const(n, 0.75)))
    c.append(("alternating 512", 512, 3, 512, alternating(512)))
    c.append(("alternating 1001", 1001, 3, 1001, alternating(1001)))
    # Zeros, tiny and huge samples.
    c.append(("zeros 16", 16, 3, 16, [0] * 16))
    c.append(("zeros 4099", 4099, 2, 100, [0] * 4099))
    c.append(("subnormals 256", 256, 3, 256, [b & 0x807FFFFF for b in noise(256, 55)]))
    c.append(("near FLT_MAX 64", 64, 3, 64, noise(64, 56, 3.0e38)))
    # NaN and infinities.
    base = noise(128, 57)
    c.append(("one NaN 128", 128, 3, 128, planted(base, [17], [NAN_BITS])))
    c.append(("NaN payload 1009", 1009, 3, 500, planted(noise(1009, 58), [3], [QNAN_PAYLOAD])))
    c.append(("negative NaN 64", 64, 2, 64, planted(noise(64, 59), [0], [NEG_QNAN])))
    c.append(("+inf 128", 128, 3, 128, planted(base, [40], [INF])))
    c.append(("+inf -inf 128", 128, 3, 128, planted(base, [40, 41], [INF, NINF])))
    c.append(("-inf 101", 101, 3, 101, planted(noise(101, 60), [100], [NINF])))
    # More components than bins, and res small and large.
    c.append(("tr > dim/2, 9", 9, 7, 9, noise(9, 61)))
    c.append(("tr > dim/2, 16", 16, 12, 20, noise(16, 62)))
    c.append(("tr > dim/2, 3", 3, 2, 3, noise(3, 63)))
    c.append(("res 1", 512, 3, 1, noise(512, 64)))
    c.append(("res 2", 100, 3, 2, noise(100, 65)))
    c.append(("res 3", 4099, 2, 3, noise(4099, 66)))
    c.append(("res 60000", 1024, 3, 60000,
              cosines(1024, [(1.0, 9, 0.2), (0.3, 40, 1.0)], noise_seed=67, noise_scale=0.01)))
    return c


def write_corpus(d):
    cases = corpus()
    with open(os.path.join(d, "corpus.bin"), "wb") as f:
        f.write(b"PKC1" + struct.pack("<I", len(cases)))
        for _, dim, tr, res, x in cases:
            f.write(struct.pack("<iii", dim, tr, res))
            f.write(struct.pack(f"<{dim}I", *x))
    with open(os.path.join(d, "corpus.names"), "w") as f:
        for name, *_ in cases:
            f.write(name + "\n")


# ---------------------------------------------------------------- reading


def u32s(data):
    a = array.array("I")
    a.frombytes(data)
    if sys.byteorder != "little":
        a.byteswap()
    return a


def floats(a):
    f = array.array("f")
    f.frombytes(a.tobytes())
    return f


def read_corpus(d):
    with open(os.path.join(d, "corpus.bin"), "rb") as f:
        data = f.read()
    with open(os.path.join(d, "corpus.names")) as f:
        names = f.read().splitlines()
    assert data[:4] == b"PKC1"
    (n,) = struct.unpack_from("<I", data, 4)
    pos, cases = 8, []
    for i in range(n):
        dim, tr, res = struct.unpack_from("<iii", data, pos)
        pos += 12
        x = floats(u32s(data[pos:pos + 4 * dim]))
        pos += 4 * dim
        cases.append((names[i], dim, tr, res, x))
    return cases


def read_vectors(path, cases):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"PKO1" or struct.unpack_from("<I", data, 4)[0] != len(cases):
        raise SystemExit(f"compare_platforms: {path} is not an output file of this corpus")
    pos, out = 8, []
    for name, dim, tr, res, _ in cases:
        (L,) = struct.unpack_from("<I", data, pos)
        pos += 4
        if L != 2 * dim + dim // 2 + 3 * tr + res:
            raise SystemExit(f"compare_platforms: {path}: case {name}: wrong length {L}")
        out.append(u32s(data[pos:pos + 4 * L]))
        pos += 4 * L
    return out


# ---------------------------------------------------------------- comparison


def ordered(b):
    return b ^ 0x80000000 if b < 0x80000000 else 0xFFFFFFFF - b


def is_nan(b):
    return (b & 0x7F800000) == 0x7F800000 and (b & 0x007FFFFF) != 0


def ulps(a, b):
    if is_nan(a) or is_nan(b):
        return math.inf
    return abs(ordered(a) - ordered(b))


def bounds(dim, tr, res):
    h = dim // 2
    B = 2 * dim + h
    e = [0, dim, dim + h, 2 * dim, B, B + tr, B + 2 * tr, B + 3 * tr, B + 3 * tr + res]
    return [(e[i], e[i + 1]) for i in range(8)]


def new_tally():
    return {blk: {"elements": 0, "differ": 0, "a": 0, "b": 0, "c": 0, "fail": 0, "ulps": 0,
                  "fail_ulps": 0} for blk, _ in BLOCKS}


def compare_case(case, va, vb, tally, notes):
    """Adds the case's counts to tally; notes gets (kind, text) lines."""
    name, dim, tr, res, x = case
    bnd = bounds(dim, tr, res)
    for blk, (lo, hi) in zip(range(1, 9), bnd):
        tally[blk]["elements"] += hi - lo
    if va == vb:
        return
    fa, fb = floats(va), floats(vb)
    total = math.fsum(abs(v) for v in x)
    thr = RESIDUE * total if math.isfinite(total) else None

    def diffs(blk):
        """The block's differences other than NaN bits."""
        lo, hi = bnd[blk - 1]
        return [i for i in range(lo, hi)
                if va[i] != vb[i] and not (is_nan(va[i]) and is_nan(vb[i]))]

    def record(blk, i, kind):
        t = tally[blk]
        u = ulps(va[i], vb[i])
        t["differ"] += 1
        t["ulps"] = max(t["ulps"], u)
        t[kind] += 1
        if kind == "fail":
            t["fail_ulps"] = max(t["fail_ulps"], u)
        notes.append((kind, f"{name}: block {blk} element {i - bnd[blk - 1][0]}: "
                            f"{fa[i]!r} (0x{va[i]:08x}) vs {fb[i]!r} (0x{vb[i]:08x}), "
                            f"{u} ulps"))

    for blk in range(1, 9):
        lo, hi = bnd[blk - 1]
        for i in range(lo, hi):
            if va[i] != vb[i] and is_nan(va[i]) and is_nan(vb[i]):
                record(blk, i, "c")

    residue_bins = set()
    for blk, off in ((1, 0), (2, dim)):
        for i in diffs(blk):
            if thr is not None and abs(fa[i]) < thr and abs(fb[i]) < thr:
                residue_bins.add(i - off)
                record(blk, i, "a")
            else:
                record(blk, i, "fail")
    components_fail = False
    for blk in (3, 4, 5, 6):
        for i in diffs(blk):
            record(blk, i, "fail")
            components_fail |= blk >= 5
    synth_residue = False
    B = bnd[4][0]
    for i in diffs(7):
        k = i - bnd[6][0]
        f_idx = B + tr + k
        same_bin = va[f_idx] == vb[f_idx]
        b = fa[f_idx]
        if same_bin and math.isfinite(b) and b == int(b) and int(b) in residue_bins:
            record(7, i, "a")
            synth_residue |= int(b) != 0
        else:
            record(7, i, "fail")
            components_fail = True
    s = diffs(8)
    if s:
        phases_same = not diffs(7)
        if not components_fail and phases_same:
            kind = "b"
        elif not components_fail and synth_residue:
            kind = "a"
        else:
            kind = "fail"
        for i in s:
            record(8, i, kind)


def compare(cases, va, vb):
    """The whole tally, the notes, and one line per case that differs."""
    tally, notes, per_case = new_tally(), [], []
    for case, a, b in zip(cases, va, vb):
        t = new_tally()
        compare_case(case, a, b, t, notes)
        for blk in tally:
            for key in ("elements", "differ", "a", "b", "c", "fail"):
                tally[blk][key] += t[blk][key]
            for key in ("ulps", "fail_ulps"):
                tally[blk][key] = max(tally[blk][key], t[blk][key])
        parts = []
        for blk in t:
            if t[blk]["differ"]:
                kinds = [f"{t[blk][k]} {label}" for k, label in
                         (("fail", "failing"), ("a", "(a)"), ("b", "(b)"), ("c", "(c)"))
                         if t[blk][k]]
                parts.append(f"block {blk}: " + ", ".join(kinds))
        if parts:
            per_case.append(f"{case[0]}: " + "; ".join(parts))
    return tally, notes, per_case


def fmt_ulps(u):
    return "NaN" if u == math.inf else str(u)


def report(tally, notes, per_case, cases):
    print("| block | holds | elements | differ | residue of a zero (a) | cosine only (b) "
          "| NaN bits (c) | failing | largest ulps |")
    print("|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    for blk, holds in BLOCKS:
        t = tally[blk]
        print(f"| {blk} | {holds} | {t['elements']} | {t['differ']} | {t['a']} | {t['b']} "
              f"| {t['c']} | {t['fail']} | {fmt_ulps(t['ulps'])} |")
    if per_case:
        print(f"\ncases that differ: {len(per_case)} of {len(cases)}")
        for t in per_case:
            print("  " + t)
    for kind, title, limit in (("a", "residues of exact zeros (a)", 60),
                               ("b", "cosine-only differences (b)", 20),
                               ("c", "NaNs with other bits (c)", 20),
                               ("fail", "failing differences", 40)):
        lines = [t for k, t in notes if k == kind]
        if lines:
            print(f"\n{title}: {len(lines)}")
            for t in lines[:limit]:
                print("  " + t)
            if len(lines) > limit:
                print(f"  ... {len(lines) - limit} more")
    elements = sum(t["elements"] for t in tally.values())
    differ = sum(t["differ"] for t in tally.values())
    fail = sum(t["fail"] for t in tally.values())
    a = sum(t["a"] for t in tally.values())
    c = sum(t["c"] for t in tally.values())
    synth = tally[8]["elements"]
    b_ppm = 1e6 * tally[8]["b"] / synth if synth else 0.0
    verdict = "FAIL" if fail else "PASS"
    print(f"\ncompare_platforms: {verdict}: {len(cases)} cases, {elements} elements, "
          f"{differ} differ: {fail} failing, {a} residues of exact zeros (a), "
          f"{tally[8]['b']} cosine-only samples (b) = {b_ppm:.1f} per million of "
          f"{synth} synthesised, {c} NaNs with other bits (c)")
    return 1 if fail else 0


# ---------------------------------------------------------------- planted differences


def self_check(cases, va):
    """Plants differences into copies of one side's vectors and checks that
    the comparison sorts them as it must.  Returns a list of faults."""
    faults = []
    checked = [0]

    def run(i, mutate):
        vb = array.array("I", va[i])
        mutate(vb)
        tally = new_tally()
        compare_case(cases[i], va[i], vb, tally, [])
        return ({blk: t["fail"] for blk, t in tally.items()},
                {blk: t["a"] for blk, t in tally.items()},
                {blk: t["b"] for blk, t in tally.items()},
                {blk: t["c"] for blk, t in tally.items()})

    def expect(label, got, fail=None, a=None, b=None, c=None):
        want = ({k: 0 for k in range(1, 9)} | (fail or {}),
                {k: 0 for k in range(1, 9)} | (a or {}),
                {k: 0 for k in range(1, 9)} | (b or {}),
                {k: 0 for k in range(1, 9)} | (c or {}))
        checked[0] += 1
        if got != want:
            faults.append(f"{label}: got {got}, want {want}")

    idx = {c[0]: i for i, c in enumerate(cases)}
    i = idx["noise 1024"]
    _, dim, tr, res, _ = cases[i]
    bnd = bounds(dim, tr, res)

    def flip(pos):
        return lambda v: v.__setitem__(pos, v[pos] ^ 1)

    expect("last bit of a real part", run(i, flip(bnd[0][0] + 100)), fail={1: 1})
    expect("last bit of a sorted amplitude", run(i, flip(bnd[3][0] + 3)), fail={4: 1})
    expect("last bit of a frequency", run(i, flip(bnd[5][0])), fail={6: 1})
    expect("last bit of a phase", run(i, flip(bnd[6][0] + 1)), fail={7: 1})
    expect("a synthesised sample alone", run(i, flip(bnd[7][0] + 5)), b={8: 1})

    def phase_and_sample(v):
        v[bnd[6][0]] ^= 1
        v[bnd[7][0]] ^= 1
    expect("a phase and a sample", run(i, phase_and_sample), fail={7: 1, 8: 1})

    # Residue of a zero: the first component's bin of an even cosine, whose
    # imaginary part is an exact zero up to rounding.
    i = idx["cos even 1024 bins 3,7,12"]
    _, dim, tr, res, x = cases[i]
    bnd = bounds(dim, tr, res)
    fl = floats(va[i])
    k = int(fl[bnd[5][0]])
    thr = RESIDUE * math.fsum(abs(v) for v in x)
    if k == 0:
        faults.append("even cosine: first component in bin 0")

    def residue(size):
        def m(v):
            v[bnd[1][0] + k] = f32bits(size if fl[bnd[1][0] + k] != size else -size)
            v[bnd[6][0]] ^= 1
            v[bnd[7][0] + 7] ^= 1
            v[bnd[7][0] + 8] ^= 1
        return m
    expect("residue of a zero", run(i, residue(thr / 4)), a={2: 1, 7: 1, 8: 2})
    expect("imaginary part above the residue bound", run(i, residue(thr * 4)),
           fail={2: 1, 7: 1, 8: 2})

    def residue_and_amplitude(v):
        residue(thr / 4)(v)
        v[bnd[4][0]] ^= 1
    expect("residue with a changed amplitude", run(i, residue_and_amplitude),
           a={2: 1, 7: 1}, fail={5: 1, 8: 2})

    # A residue in bin 0 excuses the phase, but not the samples: bin 0 adds
    # its amplitude with no cosine.
    i = idx["constant 256"]
    _, dim, tr, res, x = cases[i]
    bnd = bounds(dim, tr, res)
    thr = RESIDUE * math.fsum(abs(v) for v in x)
    if floats(va[i])[bnd[5][0]] != 0.0:
        faults.append("constant 256: first component not in bin 0")

    def residue_bin0(v):
        v[bnd[1][0]] = f32bits(thr / 4)
        v[bnd[6][0]] ^= 1
        v[bnd[7][0] + 3] ^= 1
    expect("residue in bin 0", run(i, residue_bin0), a={2: 1, 7: 1}, fail={8: 1})

    j = idx["one NaN 128"]
    _, dim, tr, res, _ = cases[j]
    nb = bounds(dim, tr, res)
    # Every bin is NaN here: another NaN's sign or payload is (c); a number
    # where the other side has a NaN fails.
    if not is_nan(va[j][nb[0][0] + 1]):
        faults.append("one NaN 128: the transform is not NaN")
    expect("NaN sign", run(j, lambda v: v.__setitem__(nb[0][0] + 1, v[nb[0][0] + 1] ^ 0x80000000)),
           c={1: 1})
    expect("NaN payload", run(j, lambda v: v.__setitem__(nb[1][0] + 2, v[nb[1][0] + 2] ^ 0x1)),
           c={2: 1})
    expect("a number for a NaN", run(j, lambda v: v.__setitem__(nb[0][0] + 1, f32bits(1.0))),
           fail={1: 1})
    return faults, checked[0]


def plant(d, src, dst):
    """Copies the vectors of src to dst with the last bit of one transform
    element of the case "noise 1024" flipped."""
    cases = read_corpus(d)
    with open(src, "rb") as f:
        data = bytearray(f.read())
    pos = 8
    for name, dim, tr, res, _ in cases:
        if name == "noise 1024":
            data[pos + 4 + 4 * 100] ^= 1
            break
        pos += 4 + 4 * (2 * dim + dim // 2 + 3 * tr + res)
    with open(dst, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "corpus":
        write_corpus(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == "plant":
        plant(argv[2], argv[3], argv[4])
        return 0
    if len(argv) == 5 and argv[1] == "compare":
        cases = read_corpus(argv[2])
        va = read_vectors(argv[3], cases)
        vb = read_vectors(argv[4], cases)
        faults, checked = self_check(cases, va)
        if faults:
            print("compare_platforms: the comparison's own check failed:")
            for f in faults:
                print("  " + f)
            return 2
        print(f"own check: {checked} planted differences sorted as they must be\n")
        return report(*compare(cases, va, vb), cases)
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
