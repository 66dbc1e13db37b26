#pragma once
// The server binary as a child process on three pipes, driven the way the front end drives it:
// a request is sent, then the test waits until the server has answered everything it could and
// sits waiting for more input. Test aid of the protocol robustness tests; Linux only (the
// waiting is observed through /proc).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace karvel::test {

class ServerChild {
public:
  /// What `settle` saw.
  enum class State {
    Waiting, // blocked reading standard input, with everything sent read and answered
    Exited,  // the process has ended; `exitStatus` and `signal` tell how
    Busy,    // still working (or blocked elsewhere) when the time ran out
  };

  /// Starts `binary` with no arguments. `addressLimit`, when not 0, is the child's RLIMIT_AS in
  /// bytes, set between fork and exec so that only the server is limited.
  explicit ServerChild(const std::string &binary, std::size_t addressLimit = 0) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        close(fd);
      if (addressLimit != 0) {
        const rlimit limit{addressLimit, addressLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
          _exit(126);
      }
      execl(binary.c_str(), binary.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    requests_ = in[1];
    replies_ = out[0];
    diagnostics_ = err[0];
    for (int fd : {requests_, replies_, diagnostics_})
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A server that ends while a request is being written must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
  }

  ~ServerChild() {
    for (int fd : {requests_, replies_, diagnostics_})
      if (fd >= 0)
        close(fd);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ServerChild(const ServerChild &) = delete;
  ServerChild &operator=(const ServerChild &) = delete;

  bool started() const { return pid_ > 0 && requests_ >= 0; }
  /// Whether this machine lets the test see where the server is blocked (/proc/PID/syscall);
  /// without it `settle` can only run out of time.
  bool waitingObservable() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
    std::string call;
    return static_cast<bool>(file >> call);
  }
  bool ended() const { return ended_; }
  /// The exit status once ended normally, else -1.
  int exitStatus() const { return exitStatus_; }
  /// The signal that ended the process, else 0.
  int signal() const { return signal_; }

  /// Everything the server wrote to standard output and standard error so far.
  const std::string &output() const { return output_; }
  const std::string &diagnostics() const { return diagnosticsText_; }
  /// Forgets the output collected so far, for a driver that sends more requests than their
  /// replies would fit in memory.
  void forgetOutput() { output_.clear(); }

  /// Writes `text` to the server's standard input while collecting what it writes (so that a
  /// server blocked on a full output pipe still takes its input). False when the server ended
  /// or did not read the text within `timeout`.
  bool send(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!text.empty()) {
      if (ended_ || requests_ < 0)
        return false;
      const ssize_t written = write(requests_, text.data(), text.size());
      if (written > 0) {
        text.remove_prefix(static_cast<std::size_t>(written));
        continue;
      }
      collect();
      reap();
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      pollfd ready[] = {{requests_, POLLOUT, 0}, {replies_, POLLIN, 0}};
      poll(ready, 2, 5);
    }
    return true;
  }

  /// Closes the server's standard input.
  void endInput() {
    if (requests_ >= 0)
      close(requests_);
    requests_ = -1;
  }

  /// Waits until the server waits for input with everything sent read, or has ended, or
  /// `timeout` has passed, collecting its output meanwhile.
  State settle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int quietChecks = 0;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
      collect();
      if (reap()) {
        collect();
        return State::Exited;
      }
      if (waitingForInput()) {
        // Seen twice in a row, so that a reply written just before is in the pipe too.
        if (++quietChecks >= 2) {
          collect();
          return State::Waiting;
        }
      } else {
        quietChecks = 0;
      }
      if (std::chrono::steady_clock::now() > deadline)
        return State::Busy;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
  }

  /// Closes standard input and waits up to `timeout` for the process to end.
  State finish(std::chrono::milliseconds timeout) {
    endInput();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap()) {
      collect();
      if (std::chrono::steady_clock::now() > deadline)
        return State::Busy;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    collect();
    return State::Exited;
  }

  /// A figure in kilobytes of the server's /proc status ("VmRSS", "VmSize"), or -1 once it has
  /// ended.
  long statusKilobytes(const std::string &field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field + ":", 0) == 0)
        return std::stol(line.substr(field.size() + 1));
    return -1;
  }

private:
  /// Blocked in read() on standard input, with nothing left in the pipe: every byte sent has
  /// been taken into the server's buffer and handled, and every reply flushed.
  bool waitingForInput() const {
    if (requests_ >= 0) {
      int pending = 0;
      if (ioctl(requests_, FIONREAD, &pending) != 0 || pending != 0)
        return false;
    }
    std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
    std::string call, fd;
    file >> call >> fd;
    return call == "0" && fd == "0x0";
  }

  void collect() {
    drain(replies_, output_);
    drain(diagnostics_, diagnosticsText_);
  }

  static void drain(int fd, std::string &into) {
    char buffer[8192];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0)
        return;
      into.append(buffer, static_cast<std::size_t>(got));
    }
  }

  bool reap() {
    if (ended_)
      return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
      return false;
    ended_ = true;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
  }

  pid_t pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
  int diagnostics_ = -1;
  bool ended_ = false;
  int exitStatus_ = -1;
  int signal_ = 0;
  std::string output_;
  std::string diagnosticsText_;
};

} // namespace karvel::test
