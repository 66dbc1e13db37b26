#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>

/// Where the parts of a translated model come from, so that a run of the translated model can
/// be read as a run of the model before translation.
struct ScenarioOrigins {
  /// The number of the process before translation, by the process's name in the translated
  /// model. The observer has none.
  std::map<std::string, std::int32_t> processes;
  /// For an edge the translation added, by its template's name and its number: the number of
  /// the model edge it does the work of (the first half of a split send), or -1 for an edge
  /// that only tells the observer (the second half). Any other edge keeps its number.
  std::map<std::pair<std::string, std::int32_t>, std::int32_t> edges;
};
