// The replies of the concrete listing for a generated model of many processes, whose listings
// once computed a successor for every edge of the network; the listing itself leaves out the
// transitions no delay takes before computing their successors (tests/smc/concrete_listing_test).
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "server/many_process_model.h"
#include "server/session_replies.h"

namespace {

/// A concrete state as the numbers of its request text: a location per process slot, then the
/// values (the integers, then the clocks).
struct StateText {
  std::vector<std::string> locations;
  std::vector<std::string> values;

  /// From the text the server writes: the numbers without the running flags and the bound.
  explicit StateText(const std::string &written) {
    std::istringstream in(written);
    std::size_t count = 0;
    in >> count;
    locations.resize(count);
    for (std::string &location : locations)
      in >> location;
    in >> count;
    values.resize(count);
    std::string flag;
    for (std::string &value : values)
      in >> value >> flag;
  }
  /// The request that lists the state, or takes `transition` from it.
  std::string request(const std::string &transition = "0\n") const {
    std::string text = "concreteGetSuccessor\n0 " + std::to_string(locations.size());
    for (const std::string &location : locations)
      text += " " + location;
    text += " " + std::to_string(values.size());
    for (const std::string &value : values)
      text += " " + value;
    return text + "\n" + transition + ".\n";
  }
};

/// The listing part of a "concreteGetSuccessor" reply: what follows the state text.
std::string listingOf(const std::string &reply) {
  const std::size_t at = reply.find(" ok\n");
  return reply.rfind("ok\n", 0) == 0 && at != std::string::npos ? reply.substr(at + 4) : reply;
}

// Slots and clocks of the many-process model: the person, the rules' first rule and first
// Rule4 instance; clocks are the reference, time, temperature, Rule1..3's and the Rule4s' t.
constexpr std::size_t kRule1 = 67;
constexpr std::size_t kRule4 = 70;
constexpr std::size_t kRules = 60;
constexpr std::size_t kClocks = 6 + kRules + 1;

TEST(ListingSelection, ManyProcessesListTheMovesTheirStatesHave) {
  const std::string upload =
      "newXMLSystem3\n" + server_test::manyProcessModel(static_cast<int>(kRules)) + ".\n";
  const std::vector<std::string> first = server::test::replies({upload, "concreteGetInitial\n"});
  ASSERT_EQ(first.size(), 2U);
  ASSERT_EQ(first[1].rfind("ok\n", 0), 0U) << first[1];
  const StateText initial(first[1].substr(3));
  ASSERT_EQ(initial.locations.size(), kRule4 + kRules + 1);

  // After the person's move: at home (location 1), position 2.
  StateText home = initial;
  home.locations[0] = "1";
  home.values[0] = "2";
  // Rule1 and the first Rule4 wake after 0.2, which every invariant allows; the third Rule4
  // would after 0.25, past the 0.2 that their own invariants leave.
  StateText waking = home;
  const std::size_t clocks = waking.values.size() - kClocks;
  waking.values[clocks + 3] = "0.8";
  waking.values[clocks + 6] = "0.8";
  waking.values[clocks + 7] = "0.5";
  waking.values[clocks + 8] = "0.75";

  // The person's move alone from the committed start (time may not pass); then the
  // environment's first step alone, whose successor runs a clock at a rate no text carries.
  const std::string person = "0 0.000000 0 0.250000 0 0.000000 0 0.000000 0 0 1 0 0 ; \n.\n ";
  const std::string environment =
      "0 0.000000 0 0.250000 0 0.000000 1 -1.000000 0 0 1 66 0 ; \n.\n ";
  const std::string end = "\n.\n0 \n.\n";
  const std::string rule = " 0 ; \n.\n ";
  const struct {
    const char *name;
    std::string request;
    std::string listing;
  } cases[] = {
      {"the start", initial.request(), person + end},
      {"the person's move", initial.request("1\n0 0 0\n"), environment + end},
      {"the state it leads to", home.request(), environment + end},
      {"two rules waking within the delays", waking.request(),
       "0 0.000000 0 0.200000 0 0.000000 1 -1.000000 0 0 1 66 0 ; \n.\n "
       "0 0.200000 0 0.200000 0 0.200000 0 0.200000 0 0 1 " +
           std::to_string(kRule1) + rule + "0 0.200000 0 0.200000 0 0.200000 0 0.200000 0 0 1 " +
           std::to_string(kRule4) + rule + end},
  };
  std::vector<std::string> requests{upload};
  for (const auto &c : cases)
    requests.push_back(c.request);
  const std::vector<std::string> out = server::test::replies(requests);
  ASSERT_EQ(out.size(), requests.size());
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(listingOf(out[k + 1]), cases[k].listing) << cases[k].name;
}

} // namespace
