// Runs the real server executable on hostile input.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

// This reply has no closing "." line, so the tests find its end by its exact length.
const std::string kVersionReply =
    "ok\nKARVEL version 4..1..19 (rev.. 5649), September 2014 -- server...\n";

/// Bytes of every value, with extra newlines, overlong lines and lines near the length limit.
std::string hostileInput(std::mt19937 &random) {
  std::uniform_int_distribution<int> byte(0, 255);
  // Kinds 3 to 5 fall to the default case, so about half of the pieces are random bytes.
  std::uniform_int_distribution<int> kind(0, 5);
  std::string input;
  for (int piece = 0; piece < 200; ++piece) {
    switch (kind(random)) {
    case 0:
      // 5000 to 5000 + 255 * 40 = 15200 copies of one letter.
      input.append(5000 + byte(random) * 40, static_cast<char>('a' + byte(random) % 26));
      break;
    case 1:
      // 99, 100 or 101 characters.
      input.append(99 + byte(random) % 3, 'q');
      break;
    case 2:
      input += "\r\n.\n..\n\n";
      break;
    default:
      for (int i = byte(random); i > 0; --i)
        input.push_back(static_cast<char>(byte(random)));
      break;
    }
    // About half of the pieces get no newline and run on into the next one, which makes lines of
    // mixed content.
    if (byte(random) < 128)
      input.push_back('\n');
  }
  // The leading newline ends whatever line is still open, so that "version" stands on its own and
  // its reply closes the output.
  return input + "\nversion\n";
}

// A file that cannot be opened gives an empty string, which the caller's size check then reports.
std::string slurp(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The server as a child process on two pipes, as the front end runs it.
class Conversation {
public:
  Conversation() {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
      return;
    // If a pipe or the fork fails, pid_ stays or becomes -1 and started() answers false.
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      // The child must drop its copy of the request pipe's writing end, or it would never see the
      // end of its input.
      close(toChild[0]);
      close(toChild[1]);
      close(fromChild[0]);
      close(fromChild[1]);
      execl(KARVEL_SERVER_BINARY, KARVEL_SERVER_BINARY, static_cast<char *>(nullptr));
      // Reached when execl fails. _exit skips the exit handlers and stdio buffers copied from the
      // test process.
      _exit(127);
    }
    close(toChild[0]);
    // With the parent's copy closed, read() reports the end once the server has gone.
    close(fromChild[1]);
    requests_ = toChild[1];
    replies_ = fromChild[0];
  }
  ~Conversation() {
    if (requests_ >= 0)
      close(requests_);
    if (replies_ >= 0)
      close(replies_);
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0 && requests_ >= 0; }

  void send(const std::string &text) {
    // A fatal assertion returns from send() alone; the calling test goes on.
    ASSERT_EQ(write(requests_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void endInput() {
    close(requests_);
    // Keeps the destructor from closing the descriptor a second time.
    requests_ = -1;
  }

  /// What the server writes within `millis` milliseconds, stopping once `size` bytes came.
  std::string receive(std::size_t size, int millis = 20000) {
    std::string text;
    while (text.size() < size) {
      pollfd ready{replies_, POLLIN, 0};
      // The timeout starts afresh for each chunk, so it limits each silence and not the whole
      // call.
      if (poll(&ready, 1, millis) <= 0)
        break;
      char buffer[4096];
      // Never takes more than was asked for; the rest stays in the pipe for the next call.
      const ssize_t got = read(replies_, buffer, std::min(sizeof buffer, size - text.size()));
      if (got <= 0)
        break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

  /// The exit status, once the server has ended (-1 when it did not end normally).
  int exitStatus() {
    int status = 0;
    // Blocks until the server ends, so tell it to quit or end its input first.
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
  bool reaped_ = false;
};

TEST(ServerBinary, EveryReplyArrivesBeforeTheNextRequest) {
  Conversation server;
  ASSERT_TRUE(server.started());
  // The greeting comes before anything is sent.
  EXPECT_EQ(server.receive(5), "ok\n.\n");
  server.send("version\n");
  EXPECT_EQ(server.receive(kVersionReply.size()), kVersionReply);
  server.send("nonsense\n");
  EXPECT_EQ(server.receive(33), "error\nnonsense: Unknown command.\n");
  // An unfinished request gets no reply until its "." line.
  server.send("setOptions\norder 1\n");
  // Silence for 300 ms counts as no reply.
  EXPECT_EQ(server.receive(1, 300), "");
  server.send(".\n");
  EXPECT_EQ(server.receive(5), "ok\n.\n");
  server.send("quit\n");
  // An empty result here means the pipe closed without a further byte.
  EXPECT_EQ(server.receive(1), "");
  EXPECT_EQ(server.exitStatus(), 0);
}

TEST(ServerBinary, EndOfInputEndsWithStatusZero) {
  Conversation server;
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.receive(5), "ok\n.\n");
  server.send("setOptions\n");
  server.endInput();
  // 1000 is more than the reply holds, so this reads on to the end and also shows that nothing
  // follows it.
  EXPECT_EQ(server.receive(1000), "error\nProtocol violation when receiving options.\n");
  EXPECT_EQ(server.exitStatus(), 0);
}

TEST(ServerBinary, SurvivesRandomBytesAndOverlongLines) {
  // The process id keeps test runs side by side out of each other's files.
  const std::string dir = ::testing::TempDir() + "karvel_" + std::to_string(::getpid()) + "_";
  for (unsigned run = 0; run < 8; ++run) {
    const unsigned seed = 20261212 + run;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string input = hostileInput(random);
    const std::string in = dir + "hostile_" + std::to_string(seed) + ".in";
    const std::string out = dir + "hostile_" + std::to_string(seed) + ".out";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server reads it.
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        "timeout 60 '" KARVEL_SERVER_BINARY "' < '" + in + "' > '" + out + "'";
    // On a hang, timeout ends the server after 60 seconds and exits with 124, which fails the
    // status check below.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string output = slurp(out);
    // Guards the subtractions below, which would wrap round on a shorter output.
    ASSERT_GE(output.size(), 5 + kVersionReply.size());
    EXPECT_EQ(output.substr(0, 5), "ok\n.\n");
    EXPECT_EQ(output.substr(output.size() - kVersionReply.size()), kVersionReply);
    // Everything between greeting and version is a list of unknown-command replies.
    std::istringstream replies(output.substr(5, output.size() - 5 - kVersionReply.size()));
    std::string line;
    int count = 0;
    while (std::getline(replies, line)) {
      // Replies come in pairs of lines: "error", then the rejected text with the fixed ending.
      ASSERT_EQ(line, "error") << "reply " << count;
      ASSERT_TRUE(std::getline(replies, line));
      const std::string tail = ": Unknown command.";
      ASSERT_GE(line.size(), tail.size()) << line;
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
      ++count;
    }
    EXPECT_GT(count, 0);
    // A fatal assertion above skips the removal, so the files of a failing seed remain.
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

} // namespace
