// Start states that a front end should never send, each followed by every kind of query: the
// request gets one reply (a refusal, or the answer for a state that is odd but valid), the server
// goes on, and the request after it gets the reply a fresh server gives (the differential: byte
// for byte, trace included, under the options a front end sends).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "server/session_replies.h"
#include "test_seed.h"

namespace {

// P1 sends a and b in turn, each within 2 of the last; P2 hears both. y is no clock of any
// invariant or guard, so that a state may give it any value.
const char *const kModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int[0,2] v = 0;
clock x, y;
broadcast chan a, b;</declaration>
  <template>
    <name>P1</name>
    <location id="l0"><name>l0</name><label kind="invariant">x &lt;= 2</label></location>
    <location id="l1"><name>l1</name><label kind="invariant">x &lt;= 2</label></location>
    <init ref="l0"/>
    <transition><source ref="l0"/><target ref="l1"/><label kind="synchronisation">a!</label><label kind="assignment">v = 1, x = 0</label></transition>
    <transition><source ref="l1"/><target ref="l0"/><label kind="synchronisation">b!</label><label kind="assignment">v = 0, x = 0</label></transition>
  </template>
  <template>
    <name>P2</name>
    <location id="m0"><name>m0</name><label kind="exponentialrate">1</label></location>
    <init ref="m0"/>
    <transition><source ref="m0"/><target ref="m0"/><label kind="synchronisation">a?</label></transition>
    <transition><source ref="m0"/><target ref="m0"/><label kind="synchronisation">b?</label></transition>
  </template>
  <lsc>
    <name>BA</name>
    <type>Universal</type>
    <mode>iterative</mode>
    <instance id="i0"><name>P1</name></instance>
    <instance id="i1"><name>P2</name></instance>
    <message><source ref="i0"/><target ref="i1"/><lsclocation>0</lsclocation><label kind="message">b</label></message>
    <message><source ref="i0"/><target ref="i1"/><lsclocation>2</lsclocation><label kind="message">a</label></message>
  </lsc>
  <lsc>
    <name>AB</name>
    <type>existential</type>
    <instance id="j0"><name>P1</name></instance>
    <instance id="j1"><name>P2</name></instance>
    <message><source ref="j0"/><target ref="j1"/><lsclocation>0</lsclocation><label kind="message">a</label></message>
    <message><source ref="j0"/><target ref="j1"/><lsclocation>2</lsclocation><label kind="message">b</label></message>
  </lsc>
  <system>system P1, P2;</system>
</nta>
)";

struct Hostile {
  const char *what;
  const char *text;
};

// Texts as the front end sends them (see the README): locations, constraints (a line i, then
// j and the bound 2c or 2c + 1), values. P1 in l0 with 0 <= x <= 2 is a valid state.
const Hostile kStates[] = {
    // Malformed numbers.
    {"a letter for a location", "x 0\n.\n.\n0\n.\n"},
    {"a letter for a clock", "0 0\n.\nx\n1 0\n.\n.\n0\n.\n"},
    {"a letter for a bound", "0 0\n.\n1\n0 y\n.\n.\n0\n.\n"},
    {"a letter for a value", "0 0\n.\n.\nz\n.\n"},
    {"a fraction for a value", "0 0\n.\n.\n1.5\n.\n"},
    {"an exponent in a bound", "0 0\n.\n1\n0 1e3\n.\n.\n0\n.\n"},
    {"a lone sign", "0 -\n.\n.\n0\n.\n"},
    // Out of range.
    {"a location beyond the template", "5 0\n.\n.\n0\n.\n"},
    {"a negative location", "-1 0\n.\n.\n0\n.\n"},
    {"a clock beyond the model", "0 0\n.\n7\n0 4\n.\n.\n0\n.\n"},
    {"a negative clock", "0 0\n.\n1\n-1 4\n.\n.\n0\n.\n"},
    {"a bound at infinity", "0 0\n.\n2\n0 2147483646\n.\n.\n0\n.\n"},
    {"a bound at minus infinity", "0 0\n.\n0\n2 -2147483646\n.\n.\n0\n.\n"},
    {"a bound beyond 64 bits", "0 0\n.\n1\n0 99999999999999999999999\n.\n.\n0\n.\n"},
    {"a bound of 2^31", "0 0\n.\n0\n2 -4294967296\n.\n.\n0\n.\n"},
    {"a value above its range", "0 0\n.\n.\n3\n.\n"},
    {"a value below its range", "0 0\n.\n.\n-1\n.\n"},
    {"a value of 2^32", "0 0\n.\n.\n4294967296\n.\n"},
    // Zones.
    {"an empty zone", "0 0\n.\n1\n0 2\n.\n0\n1 -4\n.\n.\n0\n.\n"},
    {"a zone outside the invariant", "0 0\n.\n0\n1 -10\n.\n.\n0\n.\n"},
    {"x at 2^29, outside the invariant", "0 0\n.\n0\n1 -1073741824\n.\n.\n0\n.\n"},
    // Huge clock values where nothing bounds them.
    {"y at least 2^29", "0 0\n.\n0\n2 -1073741824\n.\n.\n0\n.\n"},
    {"y at the largest bound", "1 0\n.\n2\n0 2147483644\n.\n0\n2 -2147483644\n.\n.\n1\n.\n"},
    {"y above x by 2^29", "0 0\n.\n0\n2 -1073741824\n.\n1\n0 4\n.\n.\n0\n.\n"},
    {"x below y by the largest bound", "0 0\n.\n1\n2 2147483644\n.\n.\n0\n.\n"},
    // Wrong counts.
    {"too few locations", "0\n.\n.\n0\n.\n"},
    {"too many locations", "0 0 0\n.\n.\n0\n.\n"},
    {"no value", "0 0\n.\n.\n\n.\n"},
    {"too many values", "0 0\n.\n.\n0 1 2\n.\n"},
    // Missing parts: the reader takes the property, or the next request, for the part.
    {"no values part", "0 0\n.\n.\n"},
    {"no end of the constraints", "0 0\n.\n0\n1 0\n.\n0\n.\n"},
    {"a constraint without its bound", "0 0\n.\n1\n.\n.\n0\n.\n"},
    {"only the locations", "0 0\n.\n"},
    {"no state at all", ""},
    // Extra lines.
    {"blank lines between the parts", "0 0\n\n.\n\n.\n\n0\n\n.\n"},
    {"an extra line of locations", "0 0\n7 7\n.\n.\n0\n.\n"},
    {"an extra line of values", "0 0\n.\n.\n0\n9\n.\n"},
    // A valid state, for contrast.
    {"a valid state", "0 0\n.\n0\n1 0\n.\n1\n0 4\n.\n.\n0\n.\n"},
};

const char *const kQueries[] = {
    "E<> P1.l1",
    "A[] v < 2",
    "E<> deadlock",
    "E[] P1.l0",
    "A<> P1.l1",
    "P1.l0 --> P1.l1",
    "sup: x, y",
    "inf{P1.l1}: x",
    "sat: AB",
    "sat: BA",
    "Pr[<=2] (<> P1.l1)",
    "Pr[<=2] (<> P1.l1) >= 0.5",
    "Pr[<=2] (<> P1.l1) >= Pr[<=1] (<> P1.l0)",
    "E[<=2; 20] (max: x)",
    "simulate 2 [<=2] {x, y}",
    "simulate 2 [<=2] {x} : P1.l1",
    "Pr (<>[0,2] P1.l1)",
};

/// The options a front end sends at its start (every option of the options document with its
/// default), a trace asked for.
const char *const kFrontEndOptions =
    "setOptions\norder 0\nreduction 1\nrepresentation 0\ntrace 1\nextrapolation 0\nhashsize 27\n"
    "reuse 1\nsmcparametric 1\nmodest 0\n"
    "statistical 0.01 0.01 0.05 0.05 0.05 0.9 1.1 0 0 1280 0.01\n.\n";

/// Whether `reply` is one reply: an error reply (the line "error" and one escaped text), or "ok"
/// and a check result in which no further reply begins.
bool oneReply(std::string_view reply) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < reply.size();) {
    const std::size_t end = reply.find('\n', at);
    if (end == std::string_view::npos)
      return false;
    lines.push_back(reply.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() == 2 && lines[0] == "error")
    return lines[1].size() >= 1 && lines[1].back() == '.';
  if (lines.empty() || lines[0] != "ok")
    return false;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i] == "ok" || lines[i] == "error")
      return false;
  return true;
}

TEST(HostileStartState, OneReplyAndTheNextRequestAsOnAFreshServer) {
  const std::string upload = std::string(kFrontEndOptions) + "newXMLSystem3\n" + kModel + ".\n";
  // Asks for a trace, which a kept search or a changed model would show.
  const std::string next = "modelCheck\nE<> P1.l1 && v == 1 && x >= 1\n.\n";
  const std::vector<std::string> fresh = server::test::replies({upload, next});
  ASSERT_EQ(fresh.size(), 2u);
  ASSERT_EQ(fresh[1].rfind("ok\nT\n", 0), 0u) << fresh[1];
  // Under the address sanitizer each state meets every third kind of query, in turn.
  const std::size_t stride = karvel::test::plainOrSanitized(1, 3);
  std::size_t turn = 0;
  for (const Hostile &state : kStates) {
    for (std::size_t q = turn++ % stride; q < std::size(kQueries); q += stride) {
      const std::string request =
          "modelCheckFromState\n" + std::string(state.text) + kQueries[q] + "\n.\n";
      const std::vector<std::string> out = server::test::replies({upload, request, next});
      ASSERT_EQ(out.size(), 3u) << state.what << ", " << kQueries[q];
      EXPECT_TRUE(oneReply(out[1])) << state.what << ", " << kQueries[q] << ":\n" << out[1];
      EXPECT_EQ(out[2], fresh[1]) << state.what << ", " << kQueries[q];
    }
  }
}

} // namespace
