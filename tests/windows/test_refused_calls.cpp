// Calls that PelKAR refuses, on Windows: the console lines of each fault and
// their order on standard output, the -1 fill of exactly NSAIDA elements, and
// the halt, which returns at once when standard input is NUL, an empty file
// or a pipe at end of file, and otherwise waits for a line.  Every call runs
// in its own process (pelkar_call_child) whose standard handles the test
// chooses, so that no test waits on a console.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "refused_calls.h"
#include "support.h"

namespace {

using namespace refused;

enum class Stdin {
  kNul,         // the NUL device
  kEmptyFile,   // a file with nothing in it
  kClosedPipe,  // a pipe whose writing end is closed before the child starts
  kPipe,        // a pipe the test writes to
  kNone,        // no handle at all, as for a GUI host
};

// Lines as written in text mode, "\r\n", taken back to "\n".
std::string lines_of(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
  return r;
}

std::string child_path() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (n == 0 || n == MAX_PATH) throw std::runtime_error("GetModuleFileName");
  std::string dir(self, n);
  return dir.substr(0, dir.find_last_of("\\/") + 1) + "pelkar_call_child.exe";
}

class ChildProcess {
 public:
  struct Result {
    bool timed_out = false;
    DWORD exit_code = 0;
    std::string out, err;
    std::string describe() const {
      return (timed_out ? "timed out" : "exit code " + std::to_string(exit_code)) + "; stderr: " + err;
    }
  };

  // With_stdout false gives the child no standard output handle.
  ChildProcess(float dim, float tr, float res, int32_t nentrada, int32_t nsaida, Stdin in,
               bool with_stdout = true) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = INVALID_HANDLE_VALUE, child_out = nullptr, child_err;
    if (with_stdout) make_pipe(&out_, &child_out, inherit);
    make_pipe(&err_, &child_err, inherit);
    switch (in) {
      case Stdin::kNone:
        child_in = nullptr;
        break;
      case Stdin::kNul:
        child_in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
        break;
      case Stdin::kEmptyFile: {
        char dir[MAX_PATH], file[MAX_PATH];
        if (!GetTempPathA(MAX_PATH, dir) || !GetTempFileNameA(dir, "pk", 0, file))
          throw std::runtime_error("temporary file");
        temp_file_ = file;
        child_in = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
        break;
      }
      case Stdin::kClosedPipe:
      case Stdin::kPipe: {
        HANDLE write_end;
        if (!CreatePipe(&child_in, &write_end, &inherit, 1 << 16)) throw std::runtime_error("CreatePipe");
        SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
        if (in == Stdin::kPipe) in_ = write_end;
        else CloseHandle(write_end);
        break;
      }
    }
    if (child_in == INVALID_HANDLE_VALUE) throw std::runtime_error("standard input of the child");

    char args[128];
    std::snprintf(args, sizeof args, " %08lx %08lx %08lx %ld %ld", static_cast<unsigned long>(bits(dim)),
                  static_cast<unsigned long>(bits(tr)), static_cast<unsigned long>(bits(res)),
                  static_cast<long>(nentrada), static_cast<long>(nsaida));
    const std::string path = child_path();
    std::string command = "\"" + path + "\"" + args;

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in;
    si.hStdOutput = child_out;
    si.hStdError = child_err;
    const BOOL started = CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi_);
    for (HANDLE h : {child_in, child_out, child_err})
      if (h) CloseHandle(h);
    if (!started) throw std::runtime_error("CreateProcess " + path + ": error " + std::to_string(GetLastError()));
    CloseHandle(pi_.hThread);
  }

  ~ChildProcess() {
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, 5000);
    CloseHandle(pi_.hProcess);
    for (HANDLE h : {in_, out_, err_})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!temp_file_.empty()) DeleteFileA(temp_file_.c_str());
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool still_running_after(DWORD ms) { return WaitForSingleObject(pi_.hProcess, ms) == WAIT_TIMEOUT; }

  void write_stdin(const std::string& s) {
    DWORD written = 0;
    if (!s.empty() && (!WriteFile(in_, s.data(), static_cast<DWORD>(s.size()), &written, nullptr) ||
                       written != s.size()))
      throw std::runtime_error("writing to the child's standard input");
  }

  void close_stdin() {
    CloseHandle(in_);
    in_ = INVALID_HANDLE_VALUE;
  }

  // What the child has written on standard output so far.
  std::string out_so_far() {
    drain(out_, out_text_, false);
    return out_text_;
  }

  Result wait(DWORD ms) {
    Result r;
    if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) {
      r.timed_out = true;
      TerminateProcess(pi_.hProcess, 99);
      WaitForSingleObject(pi_.hProcess, 5000);
    }
    GetExitCodeProcess(pi_.hProcess, &r.exit_code);
    drain(out_, out_text_, true);
    drain(err_, err_text_, true);
    r.out = out_text_;
    r.err = err_text_;
    return r;
  }

 private:
  static void make_pipe(HANDLE* parent_end, HANDLE* child_end, SECURITY_ATTRIBUTES& inherit) {
    if (!CreatePipe(parent_end, child_end, &inherit, 1 << 16)) throw std::runtime_error("CreatePipe");
    SetHandleInformation(*parent_end, HANDLE_FLAG_INHERIT, 0);
  }

  // Reads what the pipe holds; to its end of file once the child has ended.
  static void drain(HANDLE h, std::string& text, bool to_end) {
    char buffer[4096];
    for (;;) {
      DWORD available = 0, got = 0;
      if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return;  // writer gone, all read
      if (available == 0) {
        if (!to_end) return;
        Sleep(1);
        continue;
      }
      if (!ReadFile(h, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr)) return;
      text.append(buffer, got);
    }
  }

  PROCESS_INFORMATION pi_{};
  HANDLE in_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE, err_ = INVALID_HANDLE_VALUE;
  std::string out_text_, err_text_, temp_file_;
};


// The child's report: of n elements, `filled` are -1 and `untouched` as they
// were, and nothing past the n was written.
std::string summary(int64_t filled, int64_t untouched, int64_t n) {
  return "filled " + std::to_string(filled) + ", untouched " + std::to_string(untouched) + " of " +
         std::to_string(n) + ", guard kept\n";
}

TEST(RefusedCall, LinesInOrderAndFillOfExactlyNsaidaElements) {
  for (const CheckCase& c : check_cases()) {
    SCOPED_TRACE(c.name);
    const int32_t dim = count_of(c.dim);
    const int64_t L = layout_length(dim, count_of(c.tr), count_of(c.res));
    const int32_t nentrada = c.nentrada.value_or(dim > 0 ? dim + 3 : 3);
    const int32_t nsaida = c.nsaida.value_or(static_cast<int32_t>(L));
    ChildProcess child(c.dim, c.tr, c.res, nentrada, nsaida, Stdin::kNul);
    const ChildProcess::Result r = child.wait(20000);
    if (r.timed_out) {
      ADD_FAILURE() << r.describe() << "; later cases not run";
      break;
    }
    ASSERT_EQ(r.exit_code, 0u) << r.describe();
    EXPECT_EQ(lines_of(r.out), c.lines);
    const int64_t n = nsaida > 0 ? nsaida : 0;
    if (!c.lines.empty()) {
      // No prompt either: NUL is no console.
      EXPECT_EQ(lines_of(r.err), summary(n, 0, n));
    } else {
      // Exactly L elements written, none of them all -1.
      long filled = -1, untouched = -1, total = -1;
      char guard[16] = {};
      ASSERT_EQ(std::sscanf(r.err.c_str(), "filled %ld, untouched %ld of %ld, guard %15s", &filled,
                            &untouched, &total, guard),
                4)
          << r.err;
      EXPECT_LT(filled, L) << "an accepted call got the error fill";
      EXPECT_EQ(untouched, n - L);
      EXPECT_EQ(total, n);
      EXPECT_STREQ(guard, "kept");
    }
  }
}

// Without a console to read from, the halt returns at once.
TEST(Halt, ReturnsWithoutAConsole) {
  const struct {
    const char* name;
    Stdin in;
  } cases[] = {
      {"NUL", Stdin::kNul},
      {"empty_file", Stdin::kEmptyFile},
      {"pipe_at_end_of_file", Stdin::kClosedPipe},
      {"no_handle", Stdin::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child(0, 0, 0, 3, 8, c.in);
    const ChildProcess::Result r = child.wait(20000);
    ASSERT_FALSE(r.timed_out) << "the halt waited with no console";
    EXPECT_EQ(r.exit_code, 0u) << r.describe();
    EXPECT_EQ(lines_of(r.out), kAllFour);
    EXPECT_EQ(lines_of(r.err), summary(8, 0, 8));
  }
}

// A host with neither standard input nor standard output, as a GUI program
// has: the lines go nowhere, the fill is made and the call returns.
TEST(Halt, ReturnsWithoutStandardInputOrOutput) {
  ChildProcess child(0, 0, 0, 3, 8, Stdin::kNone, false);
  const ChildProcess::Result r = child.wait(20000);
  ASSERT_FALSE(r.timed_out) << "the call did not return";
  EXPECT_EQ(r.exit_code, 0u) << r.describe();
  EXPECT_EQ(lines_of(r.err), summary(8, 0, 8));
}

// With a pipe on standard input the halt holds the call until a whole line
// arrives (or the pipe ends); the lines and the fill come before it.
TEST(Halt, WaitsForALineThenTheCallReturns) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // all but the last keep it waiting
    bool close_after_last;
  } cases[] = {
      {"empty_line", {"\n"}, false},
      {"crlf_line", {"\r\n"}, false},
      {"text_line", {"continue\n"}, false},
      {"two_lines_at_once", {"first\nsecond\n"}, false},
      {"line_in_pieces", {"ab", "cd", "\n"}, false},
      {"partial_line_then_end_of_file", {"abc", ""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child(0, 0, 0, 3, 8, Stdin::kPipe);
    ASSERT_TRUE(child.still_running_after(1000)) << "the call did not wait at the halt";
    EXPECT_EQ(lines_of(child.out_so_far()), kAllFour) << "the lines must reach stdout before the halt";
    for (size_t i = 0; i + 1 < c.pieces.size(); ++i) {
      child.write_stdin(c.pieces[i]);
      EXPECT_TRUE(child.still_running_after(300)) << "returned before a whole line, after piece " << i;
    }
    child.write_stdin(c.pieces.back());
    if (c.close_after_last) child.close_stdin();
    const ChildProcess::Result r = child.wait(20000);
    ASSERT_FALSE(r.timed_out) << "the call did not return after the line";
    EXPECT_EQ(r.exit_code, 0u) << r.describe();
    EXPECT_EQ(lines_of(r.out), kAllFour);
    EXPECT_EQ(lines_of(r.err), summary(8, 0, 8));
  }
}

}  // namespace
