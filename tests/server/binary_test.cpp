// Runs the real server executable on hostile input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

const std::string kVersionReply =
    "ok\nKARVEL version 4..1..19 (rev.. 5649), September 2014 -- server...\n";

/// Bytes of every value, with extra newlines, overlong lines and lines near the length limit.
std::string hostileInput(std::mt19937 &random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 5);
  std::string input;
  for (int piece = 0; piece < 200; ++piece) {
    switch (kind(random)) {
    case 0:
      input.append(5000 + byte(random) * 40, static_cast<char>('a' + byte(random) % 26));
      break;
    case 1:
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
    if (byte(random) < 128)
      input.push_back('\n');
  }
  return input + "\nversion\n";
}

std::string slurp(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ServerBinary, SurvivesRandomBytesAndOverlongLines) {
  const std::string dir = ::testing::TempDir();
  for (unsigned run = 0; run < 8; ++run) {
    const unsigned seed = 20261212 + run;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string input = hostileInput(random);
    const std::string in = dir + "karvel_hostile_" + std::to_string(seed) + ".in";
    const std::string out = dir + "karvel_hostile_" + std::to_string(seed) + ".out";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        "timeout 60 '" KARVEL_SERVER_BINARY "' < '" + in + "' > '" + out + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string output = slurp(out);
    ASSERT_GE(output.size(), 5 + kVersionReply.size());
    EXPECT_EQ(output.substr(0, 5), "ok\n.\n");
    EXPECT_EQ(output.substr(output.size() - kVersionReply.size()), kVersionReply);
    // Everything between greeting and version is a list of unknown-command replies.
    std::istringstream replies(output.substr(5, output.size() - 5 - kVersionReply.size()));
    std::string line;
    int count = 0;
    while (std::getline(replies, line)) {
      ASSERT_EQ(line, "error") << "reply " << count;
      ASSERT_TRUE(std::getline(replies, line));
      const std::string tail = ": Unknown command.";
      ASSERT_GE(line.size(), tail.size()) << line;
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
      ++count;
    }
    EXPECT_GT(count, 0);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

} // namespace
