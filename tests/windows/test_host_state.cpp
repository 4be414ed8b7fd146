// The state a 32-bit Windows host calls in: whatever its x87 control word and
// MXCSR, a call gives the bits of a call made in the default state (x87 0x037F,
// MXCSR 0x1F80) and hands the host its own control word and MXCSR back; with
// the stack at any 4-byte offset from 16-byte alignment, it gives the same
// bits too, and it returns as a cdecl function, leaving its arguments on the
// stack.  Calls from threads the host starts give the same bits as well.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support.h"

#if !defined(__i386__)
#error "these tests are for 32-bit x86"
#endif

namespace {

uint16_t x87_control_word() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw) : : "memory");
  return cw;
}
void set_x87_control_word(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw) : "memory"); }
uint32_t mxcsr() {
  uint32_t m;
  __asm__ __volatile__("stmxcsr %0" : "=m"(m) : : "memory");
  return m;
}
void set_mxcsr(uint32_t m) { __asm__ __volatile__("ldmxcsr %0" : : "m"(m) : "memory"); }

const uint16_t kDefaultCw = 0x037F;   // all exceptions masked, 64-bit precision, to nearest
const uint32_t kDefaultCsr = 0x1F80;  // all exceptions masked, to nearest, no FTZ/DAZ

struct Call {
  std::vector<float> in;
  int32_t nentrada, nsaida;
  std::vector<float> out;
};

Call make_call(const char* kind, int32_t dim, int32_t tr, int32_t res) {
  std::mt19937 rng(static_cast<unsigned>(dim * 31 + tr));
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> x(dim);
  const std::string k = kind;
  for (int32_t j = 0; j < dim; ++j) {
    if (k == "noise") x[j] = noise(rng);
    else if (k == "cosines") x[j] = static_cast<float>(3.0 * std::cos(2 * M_PI * 5 * j / dim + 0.3) +
                                                       std::cos(2 * M_PI * 17.5 * j / dim) + 0.01 * noise(rng));
    else if (k == "subnormals") x[j] = noise(rng) * 1.0e-39f;
    else x[j] = noise(rng) * 1.0e30f;  // large
  }
  Call c{input_vector(static_cast<float>(dim), static_cast<float>(tr), static_cast<float>(res), x), 0, 0, {}};
  c.nentrada = static_cast<int32_t>(c.in.size());
  c.nsaida = static_cast<int32_t>(layout_length(dim, tr, res));
  c.out.assign(static_cast<size_t>(c.nsaida), from_bits(0x7fc0beefu));
  return c;
}

std::vector<Call> calls() {
  std::vector<Call> v;
  v.push_back(make_call("noise", 1000, 10, 1000));
  v.push_back(make_call("cosines", 1024, 4, 777));
  v.push_back(make_call("noise", 999, 600, 64));  // odd, tr > dim/2
  v.push_back(make_call("subnormals", 512, 8, 100));
  v.push_back(make_call("large", 4096, 3, 4096));
  return v;
}

struct FpState {
  uint16_t cw;
  uint32_t csr;
};

struct After {
  FpState state;
  uint16_t x87_status;  // the x87 status word the call left
};

// Sets the host's state (with no x87 exception pending), calls, and reads the
// state back before anything else runs; the test's own code then goes on in
// the default state.  An x87 exception the call leaves pending is cleared
// before it can trap here; the caller looks at x87_status.
__attribute__((noinline)) After call_in_state(PelkarFn fn, Call& c, FpState host) {
  __asm__ __volatile__("fnclex" : : : "memory");
  set_x87_control_word(host.cw);
  set_mxcsr(host.csr);
  fn(&c.nentrada, &c.nsaida, c.in.data(), c.out.data());
  After after{{x87_control_word(), mxcsr()}, 0};
  __asm__ __volatile__("fnstsw %0" : "=m"(after.x87_status) : : "memory");
  __asm__ __volatile__("fnclex" : : : "memory");
  set_x87_control_word(kDefaultCw);
  set_mxcsr(kDefaultCsr);
  return after;
}

::testing::AssertionResult same_bits(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "lengths differ";
  for (size_t i = 0; i < got.size(); ++i)
    if (bits(got[i]) != bits(want[i]))
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " (0x" << std::hex
                                           << bits(got[i]) << "), default state gives " << want[i] << " (0x"
                                           << bits(want[i]) << ")";
  return ::testing::AssertionSuccess();
}

TEST(HostState, HostilePrecisionRoundingAndFlushGiveTheDefaultBitsAndComeBack) {
  const struct {
    const char* name;
    FpState state;
  } cases[] = {
      {"default", {kDefaultCw, kDefaultCsr}},
      {"x87_toward_zero_24_bit", {0x0C7F, kDefaultCsr}},
      {"x87_toward_zero_64_bit", {0x0F7F, kDefaultCsr}},
      {"x87_nearest_24_bit", {0x007F, kDefaultCsr}},
      {"x87_53_bit_as_msvc_sets_it", {0x027F, kDefaultCsr}},
      {"x87_upward", {0x0B7F, kDefaultCsr}},
      {"x87_downward_exceptions_unmasked", {0x0740, kDefaultCsr}},
      {"mxcsr_toward_zero", {kDefaultCw, 0x7F80}},
      {"mxcsr_ftz_daz", {kDefaultCw, 0x9FC0}},
      {"mxcsr_toward_zero_ftz_daz", {kDefaultCw, 0xFFC0}},
      {"mxcsr_upward_flags_set", {kDefaultCw, 0x5FBF}},
      {"mxcsr_exceptions_unmasked", {kDefaultCw, 0x0000}},
      {"both_toward_zero_ftz_daz", {0x0C7F, 0xFFC0}},
  };
  const PelkarFn fn = load_pelkar();
  std::vector<Call> reference = calls();
  for (Call& c : reference) {
    const After after = call_in_state(fn, c, {kDefaultCw, kDefaultCsr});
    ASSERT_EQ(after.state.cw, kDefaultCw);
    ASSERT_EQ(after.state.csr, kDefaultCsr);
  }
  for (const auto& hc : cases) {
    SCOPED_TRACE(hc.name);
    std::vector<Call> v = calls();
    for (size_t i = 0; i < v.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i));
      const After after = call_in_state(fn, v[i], hc.state);
      EXPECT_EQ(after.state.cw, hc.state.cw) << "x87 control word not given back";
      EXPECT_EQ(after.state.csr, hc.state.csr) << "MXCSR not given back";
      // A flag the host's control word unmasks would trap at the host's next
      // x87 instruction.
      EXPECT_EQ(after.x87_status & ~hc.state.cw & 0x3F, 0)
          << "x87 exception flags left pending: status word 0x" << std::hex << after.x87_status;
      EXPECT_TRUE(same_bits(v[i].out, reference[i].out));
    }
  }
}

// Threads of the host's, each started by CreateThread in the state Windows
// gives a new thread, call one after another: each call gives the bits of the
// same call on the main thread.
struct ThreadCall {
  PelkarFn fn;
  Call* call;
};

DWORD WINAPI call_on_thread(void* arg) {
  ThreadCall* t = static_cast<ThreadCall*>(arg);
  t->fn(&t->call->nentrada, &t->call->nsaida, t->call->in.data(), t->call->out.data());
  return 0;
}

TEST(HostThreads, CallsFromOtherThreadsOneAtATimeGiveTheMainThreadsBits) {
  const PelkarFn fn = load_pelkar();
  std::vector<Call> reference = calls();
  for (Call& c : reference) fn(&c.nentrada, &c.nsaida, c.in.data(), c.out.data());
  for (int round = 0; round < 2; ++round) {
    std::vector<Call> v = calls();
    for (size_t i = 0; i < v.size(); ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", call " + std::to_string(i));
      ThreadCall t{fn, &v[i]};
      HANDLE thread = CreateThread(nullptr, 0, call_on_thread, &t, 0, nullptr);
      ASSERT_NE(thread, nullptr);
      ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
      CloseHandle(thread);
      EXPECT_TRUE(same_bits(v[i].out, reference[i].out));
    }
  }
}

// Calls fn(a, b, c, d) with the stack pointer `offset` bytes below a 16-byte
// boundary at the call instruction, and returns how far the stack pointer
// moved across the call: 0 for a cdecl callee, 16 for one that pops its
// arguments.
extern "C" int pelkar_call_at_offset(PelkarFn fn, const int32_t* a, const int32_t* b, const float* c,
                                     float* d, int offset);
__asm__(
    ".text\n"
    ".globl _pelkar_call_at_offset\n"
    "_pelkar_call_at_offset:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  movl 28(%ebp), %ecx\n"  // offset
    "  andl $-16, %esp\n"
    "  subl $16, %esp\n"
    "  subl %ecx, %esp\n"
    "  movl 12(%ebp), %eax\n"
    "  movl %eax, 0(%esp)\n"
    "  movl 16(%ebp), %eax\n"
    "  movl %eax, 4(%esp)\n"
    "  movl 20(%ebp), %eax\n"
    "  movl %eax, 8(%esp)\n"
    "  movl 24(%ebp), %eax\n"
    "  movl %eax, 12(%esp)\n"
    "  movl %esp, %ebx\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %eax\n"
    "  subl %ebx, %eax\n"
    "  movl -4(%ebp), %ebx\n"
    "  leave\n"
    "  ret\n");

// Where the stack pointer stood at the call that reached probe().
uintptr_t probe_sp_at_call = 0;
extern "C" __attribute__((noinline)) void probe(const int32_t*, const int32_t*, const float*, float*) {
  // The frame pointer sits below the return address, which sits below the
  // caller's stack pointer.
  probe_sp_at_call = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 8;
}

TEST(StackAlignment, AnyOffsetGivesTheBitsOfAnAlignedCallAndTheCalleeLeavesTheArguments) {
  const PelkarFn fn = load_pelkar();
  std::vector<Call> reference = calls();
  for (Call& c : reference) fn(&c.nentrada, &c.nsaida, c.in.data(), c.out.data());
  for (int offset : {0, 4, 8, 12}) {
    SCOPED_TRACE("stack " + std::to_string(offset) + " bytes off");
    int32_t n = 0;
    float f = 0;
    ASSERT_EQ(pelkar_call_at_offset(probe, &n, &n, &f, &f, offset), 0);
    ASSERT_EQ((16 - probe_sp_at_call % 16) % 16, static_cast<uintptr_t>(offset)) << "the thunk misplaced the stack";
    std::vector<Call> v = calls();
    for (size_t i = 0; i < v.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i));
      Call& c = v[i];
      EXPECT_EQ(pelkar_call_at_offset(fn, &c.nentrada, &c.nsaida, c.in.data(), c.out.data(), offset), 0)
          << "PelKAR popped its arguments: not cdecl";
      EXPECT_TRUE(same_bits(c.out, reference[i].out));
    }
  }
}

}  // namespace
