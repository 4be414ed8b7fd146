// Calls that PelKAR refuses: the console line of each fault, their order, the
// -1 fill of the output vector, the halt at the console, vectors shorter than
// the call needs, and memory that cannot be had.  Every call runs in a child
// process whose standard input the test chooses, so no test waits on a console,
// and whose standard output comes back through a pipe.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "guarded_vector.h"
#include "refused_calls.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

using namespace refused;

const float kUntouched = from_bits(0x7fc0beefu);  // a NaN no call produces
const uint32_t kFillBits = 0xbf800000u;           // -1.0f

size_t extent(int64_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

std::vector<float> samples(int32_t n) {
  std::vector<float> x(extent(n));
  for (size_t j = 0; j < x.size(); ++j) x[j] = std::sin(0.9f * static_cast<float>(j)) + 0.3f;
  return x;
}

// One call of PelKAR whose two vectors each end against an unmapped page, in
// memory that the parent reads once the child has made the call.  The input
// vector holds exactly NENTRADA elements (none when NENTRADA <= 0) and is
// read-only; the output vector holds NSAIDA elements, all kUntouched before.
struct GuardedCall {
  GuardedCall(std::vector<float> values, int32_t nentrada, int32_t nsaida)
      : nentrada(nentrada), nsaida(nsaida), in(extent(nentrada)), out(extent(nsaida)) {
    values.resize(in.size(), 0.0f);
    std::copy(values.begin(), values.end(), in.begin());
    in.make_read_only();
    std::fill(out.begin(), out.end(), kUntouched);
    load_pelkar();  // loaded once, before any fork or address-space cap
  }

  void run() { load_pelkar()(&nentrada, &nsaida, in.data(), out.data()); }

  int32_t nentrada, nsaida;
  GuardedVector in, out;
};

ChildResult run_in_child(GuardedCall& call, ChildStdin in = ChildStdin::kDevNull) {
  Child child(
      [&] {
        call.run();
        return 0;
      },
      in);
  return child.wait(10s);
}

::testing::AssertionResult all_bits(const GuardedVector& v, size_t from, size_t to,
                                    uint32_t want) {
  for (size_t i = from; i < to; ++i)
    if (bits(v[i]) != want)
      return ::testing::AssertionFailure() << "element " << i << " is " << v[i];
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult filled(const GuardedVector& v) {
  return all_bits(v, 0, v.size(), kFillBits);
}

// ---------------------------------------------------------------------------
// The lines of each refused call, their order, and the fill.  The input vector
// ends at an unmapped page, so reading a count or sample the call may not read
// faults; the output vector ends at one too, so writing past NSAIDA faults.

TEST(RefusedCall, LinesInOrderAndFillOfExactlyNsaidaElements) {
  for (const CheckCase& c : check_cases()) {
    SCOPED_TRACE(c.name);
    const int32_t dim = count_of(c.dim), tr = count_of(c.tr), res = count_of(c.res);
    std::vector<float> values = {c.dim, c.tr, c.res};
    const std::vector<float> x = samples(dim <= 4096 ? dim : 0);
    values.insert(values.end(), x.begin(), x.end());
    const int64_t L = layout_length(dim, tr, res);
    if (!c.nsaida && (L < 0 || L > 4096)) {
      ADD_FAILURE() << "case needs an explicit NSAIDA";
      continue;
    }
    GuardedCall call(values, c.nentrada.value_or(static_cast<int32_t>(values.size())),
                     c.nsaida.value_or(static_cast<int32_t>(L)));

    const ChildResult r = run_in_child(call);
    if (r.timed_out) {
      // Most likely the halt holds every refused call; the rest would wait too.
      ADD_FAILURE() << r.describe() << "; later cases not run";
      break;
    }
    if (!r.ok()) {
      ADD_FAILURE() << r.describe();
      continue;
    }
    EXPECT_EQ(r.out, c.lines);
    EXPECT_EQ(r.err, "");  // no prompt: standard input is no terminal
    if (!c.lines.empty()) {
      EXPECT_TRUE(filled(call.out));
    } else {
      ASSERT_LE(L, call.nsaida);
      EXPECT_FALSE(all_bits(call.out, 0, static_cast<size_t>(L), kFillBits))
          << "an accepted call got the error fill";
      EXPECT_FALSE(all_bits(call.out, 0, static_cast<size_t>(L), bits(kUntouched)))
          << "an accepted call wrote nothing";
      EXPECT_TRUE(all_bits(call.out, static_cast<size_t>(L), call.out.size(), bits(kUntouched)));
    }
  }
}

// ---------------------------------------------------------------------------
// A refused call leaves nothing behind: a valid call before and after it gives
// the same bits, and those are the transform and synthesis of a cosine.

void expect_cosine_analysis(const GuardedVector& v) {
  // x = cos(2*pi*2*j/8): Y(2) = Y(6) = 4, every other bin 0.
  const float re[8] = {0, 0, 4, 0, 0, 0, 4, 0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[i], re[i], 1e-5) << "real part " << i;
  for (int i = 8; i < 12; ++i) EXPECT_NEAR(v[i], 0.0f, 1e-5) << "imaginary part " << i - 8;
  const float amp[4] = {0, 0, 1, 0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[12 + i], amp[i], 1e-6) << "amplitude " << i;
  const float sorted[4] = {1, 0, 0, 0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[16 + i], sorted[i], 1e-6) << "sorted " << i;
  EXPECT_NEAR(v[20], 1.0f, 1e-6);  // amplitude of the component
  EXPECT_EQ(v[21], 2.0f);          // its bin
  EXPECT_NEAR(v[22], 0.0f, 1e-6);  // its phase
  for (int j = 0; j < 8; ++j)
    EXPECT_NEAR(v[23 + j], std::cos(6.283 * 2 * j / 8), 1e-5) << "synthesised sample " << j;
}

TEST(RefusedCall, NextCallIsAnalysedNormally) {
  std::vector<float> valid = {8, 1, 8, 1, 0, -1, 0, 1, 0, -1, 0};
  GuardedCall before(valid, 11, 31), refused({0, 0, 0}, 3, 8), after(valid, 11, 31);
  Child child(
      [&] {
        before.run();
        refused.run();
        after.run();
        return 0;
      },
      ChildStdin::kDevNull);
  const ChildResult r = child.wait(10s);
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(r.out, kAllFour);
  EXPECT_TRUE(filled(refused.out));
  {
    SCOPED_TRACE("call after the refused one");
    expect_cosine_analysis(after.out);
  }
  for (size_t i = 0; i < 31; ++i)
    EXPECT_EQ(bits(after.out[i]), bits(before.out[i])) << "element " << i;
}

// ---------------------------------------------------------------------------
// The halt: it holds the call until a whole line arrives on standard input,
// returns at once without a console, shows no text, and never ends the process.

struct HaltCase {
  const char* name;
  std::vector<std::string> pieces;  // written one by one; all but the last keep it waiting
  bool close_after_last;
};

TEST(Halt, WaitsForALineThenTheCallReturns) {
  const std::vector<HaltCase> cases = {
      {"empty_line", {"\n"}, false},
      {"text_line", {"continue\n"}, false},
      {"q", {"q\n"}, false},
      {"exit", {"exit\n"}, false},
      {"control_bytes", {"\x03\x04\x1a\x1c\n"}, false},
      {"two_lines_at_once", {"first\nsecond\n"}, false},
      {"line_in_pieces", {"ab", "cd", "\n"}, false},
      {"partial_line_then_end_of_file", {"abc", ""}, true},
  };
  for (const HaltCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedCall call({0, 0, 0}, 3, 8);
    Child child(
        [&] {
          call.run();
          return 0;
        },
        ChildStdin::kPipe);
    EXPECT_TRUE(child.still_running_after(200ms)) << "the call did not wait at the halt";
    EXPECT_EQ(child.out(), kAllFour) << "the lines must reach stdout before the halt";
    EXPECT_TRUE(filled(call.out)) << "the fill must come before the halt";
    for (size_t i = 0; i + 1 < c.pieces.size(); ++i) {
      child.write_stdin(c.pieces[i]);
      EXPECT_TRUE(child.still_running_after(200ms)) << "released by piece " << i;
    }
    child.write_stdin(c.pieces.back());
    if (c.close_after_last) child.close_stdin();
    const ChildResult r = child.wait(10s);
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.out, kAllFour);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Halt, ReturnsAtOnceWithoutAConsole) {
  const struct {
    const char* name;
    ChildStdin in;
  } cases[] = {
      {"end_of_file", ChildStdin::kDevNull},
      {"closed", ChildStdin::kClosed},
      {"unreadable", ChildStdin::kWriteOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedCall call({-1, 0, 5}, 3, 8);
    Child child(
        [&] {
          call.run();
          return 0;
        },
        c.in);
    // Nothing is ever written to it: a halt that waited would be killed here.
    const ChildResult r = child.wait(10s);
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.out, kSmall + kTr + kDim + kClose);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(filled(call.out));
  }
}

// ---------------------------------------------------------------------------
// Memory that cannot be had.  The child caps its address space a little above
// what it uses, with the host's vectors already mapped and touched, so that
// one of the call's arrays cannot be obtained.

size_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct MemoryCase {
  const char* name;
  int32_t dim, tr, res;
  size_t headroom;  // address space allowed above current use
  bool refused;     // false: the call needs no more than the headroom
};

TEST(MissingMemory, ReportedAndReleasedWithTheFill) {
#ifdef PELKAR_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap allows";
#endif
  constexpr size_t MiB = size_t{1} << 20;
  constexpr int32_t kBigDim = 1 << 22;
  const std::vector<MemoryCase> cases = {
      // The entry point's FREQ alone needs 32 MiB.
      {"component_arrays", 4, 1 << 22, 1, 16 * MiB, true},
      // The samples' array (8 bytes per sample) and the driver's phase scratch
      // (4 per sample) fit; the transform's work array (16 per sample, 64 MiB)
      // does not.
      {"transform_work_array", kBigDim, 1, 1, size_t{16} * kBigDim + 16 * MiB, true},
      // The synthesis writes its samples into the output vector: 2^25 of them
      // take no memory of the library's own.
      {"synthesis_needs_no_array", 4, 1, 1 << 25, 16 * MiB, false},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> values = {static_cast<float>(c.dim), static_cast<float>(c.tr),
                                 static_cast<float>(c.res)};
    const std::vector<float> x = samples(c.dim);
    values.insert(values.end(), x.begin(), x.end());
    const int64_t L = layout_length(c.dim, c.tr, c.res);
    GuardedCall call(values, static_cast<int32_t>(values.size()), static_cast<int32_t>(L));

    Child child(
        [&] {
          // Large blocks each in their own mapping, given back to the system when
          // freed (a fixed threshold also stops malloc from raising it), so that
          // the address space shows whether the call released its arrays.
          mallopt(M_MMAP_THRESHOLD, 128 * 1024);
          const rlim_t cap = mapped_bytes() + c.headroom;
          const rlimit limit{cap, cap};
          if (setrlimit(RLIMIT_AS, &limit) != 0) {
            std::perror("setrlimit");
            return 2;
          }
          call.run();
          // Every array the call obtained has been given back: the room under
          // the cap is free again.
          const size_t room = c.headroom - 8 * MiB;
          void* p = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          if (p == MAP_FAILED) {
            std::fputs("the refused call kept memory\n", stderr);
            return 3;
          }
          munmap(p, room);
          return 0;
        },
        ChildStdin::kDevNull);
    const ChildResult r = child.wait(20s);
    if (!r.ok()) {
      ADD_FAILURE() << r.describe();
      continue;
    }
    if (c.refused) {
      EXPECT_EQ(r.out, kMem + kClose);
      EXPECT_TRUE(filled(call.out));
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(all_bits(call.out, call.out.size() - 1, call.out.size(), kFillBits));
    }
  }
}

}  // namespace
