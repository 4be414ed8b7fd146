#ifndef PELKAR_PLATFORM_H
#define PELKAR_PLATFORM_H

// What differs between Linux and Windows: the console, the floating-point
// state of the calling thread, and pages mapped for large arrays.  The
// analysis routines use none of it directly.
#include <cstddef>

namespace PELKAR_PLATFORM {

// Writes one line on standard output and flushes it.
void console_line(const char* text);

// Flushes standard output, then waits until the operator enters a line on
// standard input, or until standard input is at end of file, closed or
// unreadable.  Shows no text on standard output; a prompt goes to standard
// error when standard input is an interactive console.
void console_halt();

// For the lifetime of the object the calling thread runs with the
// floating-point state that the arithmetic is defined with: MXCSR 0x1F80
// (round to nearest, no flush-to-zero, no denormals-are-zero, exceptions
// masked) and the x87 control word 0x037F (the same, at 64-bit precision;
// the x87 unit computes the long double arithmetic and, on 32-bit x86, the C
// library's transcendental functions).  The host's complete state, flags
// included, is restored on destruction.
class FloatingPointState {
 public:
  FloatingPointState();
  ~FloatingPointState();
  FloatingPointState(const FloatingPointState&) = delete;
  FloatingPointState& operator=(const FloatingPointState&) = delete;

 private:
  unsigned int mxcsr_;
  unsigned char x87_env_[28];  // fnstenv's 32-bit protected-mode image
};

// Fresh pages of `bytes` (a multiple of 2 MiB) on a 2 MiB boundary, advised
// as transparent huge pages, that go back to the system with
// unmap_huge_pages; nullptr where the platform does not offer them.  Throws
// std::bad_alloc when the pages cannot be had.
void* map_huge_pages(size_t bytes);
void unmap_huge_pages(void* p, size_t bytes);

}  // namespace PELKAR_PLATFORM

#endif
