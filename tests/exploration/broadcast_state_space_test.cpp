// Whole searches of models with clock-guarded broadcast receivers against the same models written
// with binary channels, where the sender calls each receiver in turn from a committed loop and a
// receiver that cannot take part answers without moving. Outside the loop both move alike, so
// after a search the list must hold exactly the same zones for every discrete part: a piece the
// broadcast stage lost, a receiver it left out or let in where it must not, or a piece it cut
// back too far would show as a zone missing or too large.
//
// On CSMA/CD both searches take many more states from the list than it keeps: a station that
// goes on transmitting while the others collide and retry drifts away from their clocks by up to
// one bus round per round, and each round reaches a zone that covers the one before.

#include <gtest/gtest.h>

#if KARVEL_HAVE_MODEL_LOADER

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "explorer.h"
#include "generated_models.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

using namespace exploration_test;

/// Every zone the list holds after a search, as "locations zone", sorted; states with a process
/// in a committed location (the handshake loop) are left out, and so are the variables (the
/// loop's counter).
std::vector<std::string> storedZones(LoadedModel model, const ExploreOptions &options) {
  System &system = *model.system;
  Explorer explorer(model, options);
  explorer.run();
  std::vector<std::string> zones;
  std::unique_ptr<pipeline::Source<SymbolicStateReference *>> stored = explorer.list().enumerate();
  SymbolicState *state = system.newSymbolicState();
  SymbolicStateReference *reference = nullptr;
  while (stored->get(reference)) {
    reference->getState(state);
    if (state->isCommitted(-1)) {
      continue;
    }
    std::ostringstream locations;
    system.printLocations(*state, locations, nullptr);
    std::ostringstream printed;
    state->print(printed);
    const std::string text = printed.str();
    zones.push_back(locations.str() + " " + text.substr(text.find('\n') + 1));
  }
  state->recycle();
  std::sort(zones.begin(), zones.end());
  return zones;
}

TEST(BroadcastStateSpace, StoresTheZonesOfItsHandshakeTranslation) {
  struct Case {
    const char *broadcast;
    const char *handshake;
    Extrapolation extrapolation;
    SearchOrder order;
  };
  // Only extrapolations that widen both alike: the answering edges of a translation add upper
  // bounds of their own, which lower/upper extrapolation keeps apart, and local extrapolation
  // widens by the bounds of the current locations, which the translation's loop changes one
  // process at a time (on the choice model the two keep differently widened zones).
  const Case cases[] = {
      {"csmacd-broadcast 3", "fixtures/broadcast_csmacd_handshake", Extrapolation::LowerUpper,
       SearchOrder::BreadthFirst},
      {"csmacd-broadcast 3", "fixtures/broadcast_csmacd_handshake", Extrapolation::Local,
       SearchOrder::DepthFirst},
      {"star 3", "fixtures/broadcast_star_handshake", Extrapolation::None,
       SearchOrder::BreadthFirst},
      {"star 3", "fixtures/broadcast_star_handshake", Extrapolation::Local,
       SearchOrder::DepthFirst},
      {"fixtures/broadcast_choice", "fixtures/broadcast_choice_handshake",
       Extrapolation::Difference, SearchOrder::BreadthFirst},
      {"fixtures/broadcast_choice", "fixtures/broadcast_choice_handshake",
       Extrapolation::Difference, SearchOrder::DepthFirst},
  };
  for (const Case &c : cases) {
    ExploreOptions options;
    options.extrapolation = c.extrapolation;
    options.order = c.order;
    const std::vector<std::string> broadcast = storedZones(loadNamedModel(c.broadcast), options);
    const std::vector<std::string> handshake = storedZones(loadNamedModel(c.handshake), options);
    const std::string label = std::string(c.broadcast) + ", extrapolation " +
                              std::to_string(static_cast<int>(c.extrapolation)) + ", order " +
                              std::to_string(static_cast<int>(c.order));
    EXPECT_FALSE(broadcast.empty()) << label;
    EXPECT_EQ(broadcast, handshake) << label;
  }
}

} // namespace

#endif
