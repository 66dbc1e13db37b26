#pragma once
// Runs requests through one in-process server and splits its output into the reply of each.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "server/server.h"
#include "server/stream_fixture.h"
#include "tools/reply_frames.h"

namespace server::test {

/// The reply to each request of `requests`, run in one new server; a "version" request after
/// each one marks where its reply ends. A server that ends on an internal fault (some are known
/// and come from elsewhere; a fresh server must then end on it as well) answers no further
/// request: its last reply is cut where it ended and says so.
inline std::vector<std::string> replies(const std::vector<std::string> &requests) {
  std::string input;
  for (const std::string &request : requests) {
    input += request + "version\n";
  }
  Streams streams(input);
  Server server(streams.in, streams.out);
  const int status = server.run();
  std::string output = streams.output();
  const std::string greeting = "ok\n.\n";
  EXPECT_EQ(output.substr(0, greeting.size()), greeting);
  output.erase(0, greeting.size());
  std::vector<std::string> out;
  const std::string_view separator = karvel::test::kVersionReply;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find(separator, at);
    if (end == std::string::npos) {
      out.push_back(output.substr(at));
      break;
    }
    out.push_back(output.substr(at, end - at));
    at = end + separator.size();
  }
  if (status != 0 && !out.empty()) {
    out.back() += "(the server ended with status " + std::to_string(status) + ")\n";
  }
  return out;
}

/// The reply a server gives to the last command of `prefix` followed by `last`.
inline std::string lastReply(const std::string &prefix, const std::string &last) {
  // The prefix's requests are read as one, with one "version" marker behind them all.
  const std::vector<std::string> out = replies({prefix, last});
  return out.size() == 2 ? out[1] : "(no reply)";
}

} // namespace server::test
