// GoogleTest's own hook for port settings, found before the stock one when
// GoogleTest is built for Windows here.  The win32 thread model of
// mingw-w64's GCC 12 has no std::mutex, on which GoogleTest builds its
// Notification; this one waits on an atomic flag.  Only GoogleTest's own
// thread tests use it.
#ifndef PELKAR_GTEST_CUSTOM_PORT_H
#define PELKAR_GTEST_CUSTOM_PORT_H

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing

#endif
