#ifndef PELKAR_PAGES_H
#define PELKAR_PAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace PELKAR_PAGES {

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
// transparent huge pages.  Large arrays of a call are fresh memory every call,
// and first touching them one 4 KiB page at a time costs more than the
// arithmetic on them.  Only pages wholly inside the array are advised, so no
// neighbouring allocation is affected.  Purely a hint: contents and results do
// not change, and where the kernel declines nothing happens.
inline void advise_huge_pages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (!p || bytes < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
#ifdef MADV_HUGEPAGE
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace PELKAR_PAGES

#endif
