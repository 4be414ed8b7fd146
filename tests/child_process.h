// A piece of test code run in a forked child: its standard input is chosen by
// the test, its standard output and error come back through pipes, and the
// parent learns whether the code returned or the process ended inside it.
#ifndef PELKAR_TEST_CHILD_PROCESS_H
#define PELKAR_TEST_CHILD_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

enum class ChildStdin {
  kDevNull,    // at end of file from the start
  kClosed,     // descriptor 0 not open
  kWriteOnly,  // open, but reading it fails
  kPipe,       // the parent writes to it (write_stdin, close_stdin)
};

struct ChildResult {
  bool timed_out = false;      // killed by the parent after the time limit
  bool exited = false;         // ended through exit, with `status`
  int status = -1;
  int signal = 0;              // the signal that ended it, if one did
  bool body_returned = false;  // the code came back and the child ended normally
  std::string out, err;

  std::string describe() const {
    std::string d = timed_out ? "timed out; " : "";
    if (exited) d += "exit status " + std::to_string(status);
    else if (signal) d += "killed by signal " + std::to_string(signal);
    d += body_returned ? ", code returned" : ", code did not return";
    if (!err.empty()) d += "; stderr: " + err;
    return d;
  }

  // The code returned, the child exited with status 0, and the parent did not kill it.
  bool ok() const { return !timed_out && exited && status == 0 && body_returned; }
};

class Child {
 public:
  // Forks and runs `body` in the child; its return value is the exit status.
  Child(const std::function<int()>& body, ChildStdin in) {
    occupy_standard_descriptors();
    int out[2], err[2], done[2], input[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(done) != 0) throw std::runtime_error("pipe");
    if (in == ChildStdin::kPipe && pipe(input) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);  // nothing buffered in the parent may be written twice
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      switch (in) {
        case ChildStdin::kDevNull: redirect(open("/dev/null", O_RDONLY), 0); break;
        case ChildStdin::kClosed: close(0); break;
        case ChildStdin::kWriteOnly: redirect(open("/dev/null", O_WRONLY), 0); break;
        case ChildStdin::kPipe:
          close(input[1]);
          redirect(input[0], 0);
          break;
      }
      close(out[0]);
      close(err[0]);
      close(done[0]);
      redirect(out[1], 1);
      redirect(err[1], 2);
      int status = 125;
      try {
        status = body();
      } catch (...) {
        std::fputs("exception escaped the child's code\n", stderr);
      }
      std::fflush(nullptr);
      if (status == 0 && write(done[1], "R", 1) != 1) status = 124;
      _exit(status);
    }
    close(out[1]);
    close(err[1]);
    close(done[1]);
    if (input[0] >= 0) close(input[0]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    done_fd_ = done[0];
    in_fd_ = input[1];
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  ~Child() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      int status;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    for (int fd : {in_fd_, out_fd_, err_fd_, done_fd_})
      if (fd >= 0) close(fd);
  }

  // Writes to the child's standard input (ChildStdin::kPipe).  A child that has
  // gone away makes the write fail; it does not kill the test with SIGPIPE.
  void write_stdin(std::string_view text) {
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    while (!text.empty() && in_fd_ >= 0) {
      const ssize_t n = write(in_fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
        break;
      }
      text.remove_prefix(static_cast<size_t>(n));
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void close_stdin() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
  }

  // Collects the child's output for `period`; true if it is still running then.
  bool still_running_after(std::chrono::milliseconds period) {
    pump(std::chrono::steady_clock::now() + period);
    return !try_reap();
  }

  // Standard output received so far.
  const std::string& out() const { return result_.out; }

  // Waits for the child to end; kills it when `limit` has passed.
  ChildResult wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pump(deadline);
    while (!try_reap()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        result_.timed_out = true;
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        record(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pump(std::chrono::steady_clock::now());  // whatever is still in the pipes
    return result_;
  }

 private:
  // A test run with descriptor 0, 1 or 2 closed would otherwise get a pipe end
  // there, which the child's redirections would then clobber.
  static void occupy_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) continue;
      const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (got >= 0 && got != fd) {
        dup2(got, fd);
        close(got);
      }
    }
  }

  static void redirect(int from, int to) {
    if (from < 0) _exit(126);
    if (from != to) {
      if (dup2(from, to) < 0) _exit(126);
      close(from);
    }
  }

  // Reads output until `deadline`, or until the child has closed every pipe.
  void pump(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      pollfd fds[3];
      std::string* sinks[3];
      int* owners[3];
      nfds_t n = 0;
      auto add = [&](int& fd, std::string* sink) {
        if (fd < 0) return;
        fds[n] = {fd, POLLIN, 0};
        sinks[n] = sink;
        owners[n] = &fd;
        ++n;
      };
      add(out_fd_, &result_.out);
      add(err_fd_, &result_.err);
      add(done_fd_, &done_);
      if (n == 0) return;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int r = poll(fds, n, left.count() > 0 ? static_cast<int>(left.count()) : 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
      for (nfds_t i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t got = read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
          sinks[i]->append(buf, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(*owners[i]);
          *owners[i] = -1;
        }
      }
    }
  }

  bool try_reap() {
    if (reaped_) return true;
    int status;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return false;
    record(status);
    return true;
  }

  void record(int status) {
    reaped_ = true;
    result_.exited = WIFEXITED(status);
    result_.status = result_.exited ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    pump(std::chrono::steady_clock::now());
    result_.body_returned = done_ == "R";
  }

  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1, done_fd_ = -1;
  bool reaped_ = false;
  std::string done_;
  ChildResult result_;
};

#endif
