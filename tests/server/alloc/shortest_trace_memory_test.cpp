// A shortest trace's check has its answer once the first search has met its goal; the second
// search, which looks for a shallower goal, and all that follows (the trace of the goal it finds,
// the reply) may run out of memory without losing it. Here one allocation of the server fails,
// at every point of the check in turn, in place of an address-space limit (which makes the point
// depend on the machine's allocator): every failure after the first search's goal is answered
// with that goal's trace, and the server goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "server/server.h"
#include "server/stream_fixture.h"
#include "tools/reply_frames.h"

namespace {

/// P reaches G in `longWay` steps with p = 0 or in `shortWay` steps with p = 1. The progress
/// measure on p has the first search take the whole p = 0 part first, so its goal lies at the
/// end of the long way; only the second search finds the short one.
std::string twoWaysModel(int longWay, int shortWay) {
  std::string locations = R"(<location id="s"><name>S</name></location>)"
                          R"(<location id="g"><name>G</name></location>)";
  std::string edges;
  auto edge = [&](const std::string &from, const std::string &to, const std::string &labels) {
    edges += R"(<transition><source ref=")" + from + R"("/><target ref=")" + to + R"("/>)" +
             labels + "</transition>\n";
  };
  for (const auto &[prefix, steps] : {std::pair<std::string, int>{"a", longWay}, {"b", shortWay}}) {
    std::string from = "s";
    for (int i = 1; i < steps; ++i) {
      const std::string id = prefix + std::to_string(i);
      locations += R"(<location id=")" + id + R"("><name>)" + id + "</name></location>";
      edge(from, id,
           from == "s" && prefix == "b" ? R"(<label kind="assignment">p = 1</label>)" : "");
      from = id;
    }
    // A clock step on the way, so that the searches compare zones too.
    edge(from, "g", R"(<label kind="guard">x &gt;= 1</label>)");
  }
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>int[0,1] p = 0; clock x;</declaration>
<template><name>P</name>)" +
         locations + R"(<init ref="s"/>
)" + edges +
         R"(</template>
<system>system P;
progress { p; }</system></nta>
)";
}

/// The replies of one in-process server to `requests`, a "version" request after each marking
/// where its reply ends. The server first serves `setup` to the end of its input; then
/// `requests` follow on that input and its command loop runs again, with its allocation
/// `failing` failing (0: none), so that only what the requests do runs out of memory.
/// `allocations` receives the number of allocations of that second run.
std::vector<std::string> replies(const std::string &setup, const std::vector<std::string> &requests,
                                 long failing, long *allocations = nullptr) {
  std::string input;
  for (const std::string &request : requests)
    input += request + "version\n";
  server::test::Streams streams(setup);
  int status = -1;
  std::size_t setupOutput = 0;
  {
    server::Server server(streams.in, streams.out);
    if (server.run() != 0)
      return {"(the server ended on the setup)\n" + streams.output()};
    setupOutput = streams.output().size();
    const long read = std::ftell(streams.in);
    std::fwrite(input.data(), 1, input.size(), streams.in);
    std::fseek(streams.in, read, SEEK_SET);
    karvel::test::gFailingAllocation = failing;
    const long made = karvel::test::allocationsDuring([&] { status = server.run(); });
    karvel::test::gFailingAllocation = 0;
    if (allocations != nullptr)
      *allocations = made;
  }
  // The second run greets again.
  const std::string output = streams.output().substr(setupOutput);
  const std::string greeting = "ok\n.\n";
  if (status != 0 || output.compare(0, greeting.size(), greeting) != 0)
    return {"(the server ended with status " + std::to_string(status) + ")\n" + output};
  std::vector<std::string> out;
  const std::string separator(karvel::test::kVersionReply);
  for (std::size_t at = greeting.size(); at < output.size();) {
    const std::size_t end = output.find(separator, at);
    out.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos)
      break;
    at = end + separator.size();
  }
  return out;
}

struct Case {
  const char *label;
  const char *options;
};
const Case kCases[] = {
    {"difference-bound matrices", "representation 0\n"},
    {"compact zones", "representation 1\n"},
};

TEST(ShortestTraceMemory, AFailureAfterTheFirstGoalKeepsTheFirstAnswerAndItsTrace) {
  const std::string model = twoWaysModel(9, 3);
  const std::string upload = "newXMLSystem3\n" + model + ".\n";
  const std::string check = "modelCheck\nE<> P.G\n.\n";
  const std::string exhausted = "error\n$memory_exhausted\n.\n";
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.label);
    auto setup = [&](int trace) {
      return "setOptions\n" + std::string(c.options) + "trace " + std::to_string(trace) + "\n.\n" +
             upload;
    };
    // The first search's answer is what some trace gives: the long way.
    const std::vector<std::string> first = replies(setup(1), {check}, 0);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].substr(0, 9), "ok\nT\n.\n9 ") << first[0];
    long allocations = 0;
    const std::vector<std::string> shortest = replies(setup(2), {check}, 0, &allocations);
    ASSERT_EQ(shortest.size(), 1u);
    ASSERT_EQ(shortest[0].substr(0, 9), "ok\nT\n.\n3 ") << shortest[0];

    // Each allocation of the check fails in one run (the checker is built afresh for it, as
    // after any failed command); a second check follows in the same server.
    // What the check answered at each failing allocation: the memory reply, the first search's
    // answer, or the shortest trace.
    std::vector<long> exhaustedAt;
    std::vector<long> fallbackAt;
    for (long failing = 1; failing <= allocations; ++failing) {
      const std::vector<std::string> out = replies(setup(2), {check, check}, failing);
      const std::string what = "allocation " + std::to_string(failing) + " of " +
                               std::to_string(allocations) + " failing";
      if (out.size() != 2)
        continue; // it failed after the check, in the marker behind its reply
      if (out[0] == exhausted) {
        exhaustedAt.push_back(failing);
      } else if (out[0] == first[0]) {
        fallbackAt.push_back(failing);
      } else {
        // The failure went by unnoticed (an allocation that may fail) or came after the
        // check.
        EXPECT_EQ(out[0], shortest[0]) << what;
      }
      // Nothing of the failed check stays behind: the next one finds the short way.
      if (out[0] != shortest[0]) {
        EXPECT_EQ(out[1], shortest[0]) << what;
      }
    }
    // Failures before the first search's goal are answered with the memory reply; once one
    // falls back on that goal, every later one does, or goes by unnoticed.
    ASSERT_FALSE(exhaustedAt.empty());
    ASSERT_FALSE(fallbackAt.empty());
    std::string late;
    for (const long failing : exhaustedAt) {
      if (failing > fallbackAt.front())
        late += ' ' + std::to_string(failing);
    }
    EXPECT_EQ(late, "") << "these allocations failed with the memory reply after allocation "
                        << fallbackAt.front() << " fell back on the first answer";
  }
}

} // namespace
