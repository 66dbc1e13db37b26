// Claims of the README that a session cannot show. The worked examples of its state and
// transition texts: every request and reply it shows is part of examples/stepping.txt or
// examples/branching.txt or of their replies in examples/stepping.out and examples/branching.out,
// which the session tests check against the server, so the README cannot show a text the server
// would refuse or no longer write. And the address space that the bit tables of the
// under-approximation take.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "server/fixture_text.h"
#include "tools/session_output.h"

namespace {

/// The README's section that starts at the heading `title`, up to the next heading.
std::string section(const std::string &readme, const std::string &title) {
  const std::size_t start = readme.find("\n### " + title + "\n");
  if (start == std::string::npos)
    return {};
  const std::size_t end = readme.find("\n#", start + 1);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

/// The indented blocks of `text`, each without its indent and with a final newline.
std::vector<std::string> indentedBlocks(const std::string &text) {
  std::vector<std::string> blocks;
  std::string block;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (!block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
    at = end + 1;
  }
  if (!block.empty())
    blocks.push_back(block);
  return blocks;
}

/// Whether `lines` (whole lines, each ending in a newline) stand in `text` as whole lines.
bool holdsLines(const std::string &text, const std::string &lines) {
  return ("\n" + text).find("\n" + lines) != std::string::npos;
}

TEST(ReadmeExamples, StateAndTransitionTextsComeFromTheExampleSessions) {
  const std::string readme = test_tools::fileText(KARVEL_SOURCE_DIR "/README.md");
  const std::string stepping = test_tools::fileText(KARVEL_SOURCE_DIR "/examples/stepping.txt");
  const std::string branching = test_tools::fileText(KARVEL_SOURCE_DIR "/examples/branching.txt");
  const std::string steppingOut = test_tools::fileText(KARVEL_SOURCE_DIR "/examples/stepping.out");
  const std::string branchingOut =
      test_tools::fileText(KARVEL_SOURCE_DIR "/examples/branching.out");
  ASSERT_FALSE(stepping.empty());
  ASSERT_FALSE(branching.empty());
  ASSERT_FALSE(steppingOut.empty());
  ASSERT_FALSE(branchingOut.empty());
  // Either example's requests, either example's replies; a block never spans the two.
  const std::string requests = stepping + "\n" + branching;
  const std::string replies = steppingOut + "\n" + branchingOut;
  const std::string texts = section(readme, "State and transition texts");
  ASSERT_FALSE(texts.empty()) << "the README has no section on state and transition texts";

  const std::vector<std::string> blocks = indentedBlocks(texts);
  EXPECT_GE(blocks.size(), 5u);
  for (const std::string &block : blocks)
    EXPECT_TRUE(holdsLines(requests, block) || holdsLines(replies, block)) << block;

  // The state and reply lines the text quotes inline.
  const std::regex numbers("`([-0-9.; inf]*[0-9][-0-9.; inf]* [-0-9.; inf]*)`");
  int quoted = 0;
  for (std::sregex_iterator it(texts.begin(), texts.end(), numbers), end; it != end; ++it) {
    const std::string quote = (*it)[1];
    ++quoted;
    EXPECT_TRUE(requests.find(quote) != std::string::npos ||
                replies.find(quote) != std::string::npos)
        << quote;
  }
  EXPECT_GE(quoted, 2);
}

/// The allocator of the sanitizer build lays memory out otherwise: the address space of a
/// sanitized server says nothing about its tables.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

/// The virtual size (kB) in the last progress line of `output`, written after the check; -1
/// when there is none.
long long lastVirtualSize(const std::string &output) {
  const std::size_t at = output.rfind("progress\n");
  if (at == std::string::npos)
    return -1;
  std::istringstream figures(output.substr(at + 9));
  long long load = 0;
  long long virtualKB = -1;
  figures >> load >> virtualKB;
  return virtualKB;
}

// Under the under-approximation a reachability check marks passed states in two tables of
// 2^hashsize bits: at 27, 32 MB of address space more than at 5, while the checker that holds
// them waits for the next check. The other representations leave the size unused.
TEST(ReadmeClaims, OnlyTheUnderApproximationReservesTwoTablesOfTheHashSize) {
  if (kSanitized)
    GTEST_SKIP() << "the address space of a sanitized server says nothing about its tables";
  const std::string model =
      "newXMLSystem3\n" + server::test::fixtureText("counting_clock.xml") + ".\n";
  auto virtualSize = [&model](int representation, int hashSize) {
    const std::string session =
        "getSystemInfo\nsetOptions\nrepresentation " + std::to_string(representation) +
        "\nhashsize " + std::to_string(hashSize) + "\n.\n" + model + "modelCheck\nE<> n == 3\n.\n";
    return lastVirtualSize(test_tools::sessionOutput(KARVEL_SERVER_BINARY, session));
  };
  constexpr long long kTableKB = (1LL << 27) / 8 / 1024; // 16 MB
  const long long small = virtualSize(2, 5);
  if (small <= 0)
    GTEST_SKIP() << "the machine's figures cannot be read";
  const long long large = virtualSize(2, 27);
  EXPECT_GE(large - small, 2 * kTableKB);
  EXPECT_LT(large - small, 2 * kTableKB + 1024);
  for (int representation : {0, 1}) {
    const long long difference = virtualSize(representation, 27) - virtualSize(representation, 5);
    EXPECT_LT(difference, 1024) << "representation " << representation;
    EXPECT_GT(difference, -1024) << "representation " << representation;
  }
}

} // namespace
