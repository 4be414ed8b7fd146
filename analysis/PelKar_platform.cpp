// Console, floating-point state and page mapping, for Linux and Windows.
#include "PelKar_platform.h"

#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <new>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

namespace PELKAR_PLATFORM {

namespace {

const char kPrompt[] = "Pressione Enter para continuar\n";

#if defined(_WIN32)

void write_stdout(const char* text, bool newline) {
  if (text) std::fputs(text, stdout);
  if (newline) std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A real console only: the C runtime's _isatty is also true for NUL.
bool input_is_console() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

int read_input_byte(char* c) { return _read(0, c, 1); }

#else

// Writes with SIGPIPE held back, so that a host whose output pipe has closed
// is not killed by our console line.
void write_stdout(const char* text, bool newline) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);

  if (text) std::fputs(text, stdout);
  if (newline) std::fputc('\n', stdout);
  std::fflush(stdout);

  if (!was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
}

bool input_is_console() { return isatty(STDIN_FILENO) == 1; }

int read_input_byte(char* c) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, c, 1);
    if (n >= 0 || errno != EINTR) return static_cast<int>(n);
  }
}

#endif

}  // namespace

void console_line(const char* text) { write_stdout(text, true); }

void console_halt() {
  write_stdout(nullptr, false);
  if (input_is_console()) {
    std::fputs(kPrompt, stderr);
    std::fflush(stderr);
  }
  // One byte at a time, so that nothing after the line is taken from the
  // host's standard input.
  for (;;) {
    char c;
    const int n = read_input_byte(&c);
    if (n != 1 || c == '\n') return;
  }
}

FloatingPointState::FloatingPointState() : mxcsr_(_mm_getcsr()) {
  // fnstenv stores the x87 environment (control, status and tag words) and
  // masks every x87 exception, so a pending one of the host's cannot trap.
  __asm__ volatile("fnstenv %0" : "=m"(x87_env_));
  const unsigned short control = 0x037F;
  __asm__ volatile("fldcw %0" : : "m"(control));
  _mm_setcsr(0x1F80);
}

FloatingPointState::~FloatingPointState() {
  __asm__ volatile("fldenv %0" : : "m"(x87_env_));
  _mm_setcsr(mxcsr_);
}

#if defined(_WIN32)

void* map_huge_pages(size_t) { return nullptr; }
void unmap_huge_pages(void*, size_t) {}

#else

void* map_huge_pages(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  // Map 2 MiB more than asked, then return the head and tail around the
  // aligned range.
  const size_t span = bytes + kHugePage;
  void* const m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t base = reinterpret_cast<uintptr_t>(m);
  const uintptr_t p = (base + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  if (p > base) munmap(m, p - base);
  const uintptr_t end = p + bytes;
  if (base + span > end) munmap(reinterpret_cast<void*>(end), base + span - end);
#ifdef MADV_HUGEPAGE
  (void)madvise(reinterpret_cast<void*>(p), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(p);
}

void unmap_huge_pages(void* p, size_t bytes) { munmap(p, bytes); }

#endif

}  // namespace PELKAR_PLATFORM
