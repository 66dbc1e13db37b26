/*
 * Runs the console spinner against a pseudo-terminal, because an ordinary file must stay untouched
 * and so cannot show what it draws. The test holds both ends: the spinner writes to the slave
 * stream and the test reads the bytes back from the master descriptor. Reads block, so something
 * must be written before each one.
 */
#include "base/console_spinner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A pseudo-terminal: the spinner writes to its slave side, the test reads the master side.
class PseudoTerminal {
public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // A failure here leaves slave_ null, and both tests check for that before they use the
    // terminal.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      return;
    }
    slave_ = std::fopen(ptsname(master_), "w");
  }
  ~PseudoTerminal() {
    if (slave_ != nullptr) {
      std::fclose(slave_);
    }
    if (master_ >= 0) {
      close(master_);
    }
  }
  std::FILE *slave() const { return slave_; }
  std::string read() const {
    char buffer[64];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

private:
  int master_ = -1;
  std::FILE *slave_ = nullptr;
};

TEST(ConsoleSpinner, TerminalSeesTheFourFacesInTurn) {
  PseudoTerminal terminal;
  if (terminal.slave() == nullptr) {
    GTEST_SKIP() << "no pseudo-terminal available";
  }
  std::string written;
  for (int i = 0; i < 4; ++i) {
    // The caller passes no position, so the cycle carries over from call to call. The test does
    // not flush, so the face and its backspace must be out before the read.
    base::spinConsole(terminal.slave(), false);
    written += terminal.read();
  }
  EXPECT_EQ(written, "|\b/\b-\b\\\b");
}

TEST(ConsoleSpinner, SilentOnDumbTerminalOrFile) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  base::spinConsole(file);
  base::spinConsole(file, false);
  EXPECT_EQ(std::ftell(file), 0L);
  std::fclose(file);

  PseudoTerminal terminal;
  if (terminal.slave() != nullptr) {
    base::spinConsole(terminal.slave(), true);
    std::fputc('x', terminal.slave()); // something to read, so the read does not block
    std::fflush(terminal.slave());
    EXPECT_EQ(terminal.read(), "x");
  }
}

} // namespace
