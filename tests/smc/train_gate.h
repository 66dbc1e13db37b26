#pragma once
// A train-gate model for the concrete steps: `trains` trains arrive after exponentially
// distributed times, approach, cross and leave, announcing both on broadcast channels to a gate
// that counts the trains on the line. Every step of a run is an ordinary race: no committed or
// urgent locations, so it exercises the drawn delays, the pending delays and the receivers.

#include <string>

#include "concrete_run.h"

namespace smc_test {

inline std::string trainGate(int trains) {
  const std::string n = std::to_string(trains);
  const std::string train =
      automaton("Train", {{"Safe", "", "1"}, {"Appr", "x <= 20"}, {"Cross", "x <= 5"}},
                {{"Safe", "Appr", "", "appr!", "x = 0"},
                 {"Appr", "Cross", "x >= 10", "", "x = 0"},
                 {"Cross", "Safe", "x >= 3", "leave!"}},
                "clock x;");
  const std::string gate =
      automaton("Gate", {{"Free"}, {"Occ"}},
                {{"Free", "Occ", "", "appr?", "count = count + 1"},
                 {"Occ", "Occ", "", "appr?", "count = count + 1"},
                 {"Occ", "Occ", "count > 1", "leave?", "count = count - 1"},
                 {"Occ", "Free", "count == 1", "leave?", "count = count - 1"}});
  std::string instances;
  std::string names;
  for (int k = 0; k < trains; ++k) {
    instances += "T" + std::to_string(k) + " = Train(); ";
    names += "T" + std::to_string(k) + ", ";
  }
  return document("broadcast chan appr, leave; int[0," + n + "] count;", train + gate,
                  instances + "system " + names + "Gate;");
}

} // namespace smc_test
