// Chart unfolding: the observer's locations are the cuts of the chart (the sets of regions
// already observed), found depth first from the empty cut, and each edge between them observes
// one more region.
#include <algorithm>
#include <stdexcept>

#include "compiler/scenario_translator.h"
#include "vexa/kind.h"
#include "vexa/system.h"

using VEXA::expression_t;
using VEXA::lsc_cut_t;
using VEXA::lsc_region_t;

namespace {

bool hasRegion(const std::vector<lsc_region_t> &list, std::int32_t number) {
  return std::any_of(list.begin(), list.end(),
                     [number](const lsc_region_t &r) { return r.nr == number; });
}

bool onLine(const VEXA::instance_line_t *a, const VEXA::instance_line_t &line) {
  return a != nullptr && a->instanceNr == line.instanceNr;
}

/// The regions of `list` that involve the line, along the line: by location, ties in list
/// order, as instance_line_t::getRegions orders them. Sorted in place by insertion (charts are
/// small), so that no scratch buffer is taken from the global allocator.
std::vector<lsc_region_t> regionsOnLine(const VEXA::instance_line_t &line,
                                        const std::vector<lsc_region_t> &list) {
  std::vector<lsc_region_t> selected;
  for (const lsc_region_t &r : list) {
    // Each `has...` test guards the dereference after it. A message between two lines puts its
    // region on both, which is how one region orders the two lines against each other.
    const bool involved =
        (r.hasMessage() && (onLine(r.message->src, line) || onLine(r.message->dst, line))) ||
        (r.hasUpdate() && onLine(r.update->anchor, line)) ||
        (r.hasCondition() &&
         std::any_of(r.condition->anchors.begin(), r.condition->anchors.end(),
                     [&](const VEXA::instance_line_t *a) { return onLine(a, line); }));
    if (!involved) {
      continue;
    }
    // The strict comparison stops the walk at an equal location, so ties stay in list order:
    // locations 3, 1, 3 come out as 1, first 3, second 3.
    auto at = selected.end();
    while (at != selected.begin() && r < *(at - 1)) {
      --at;
    }
    selected.insert(at, r);
  }
  return selected;
}

} // namespace

void Translator::beginEdge(const std::string &from, const std::string &to) {
  build([&] { procEdgeBegin(from.c_str(), to.c_str(), false, "SKIP"); });
}

void Translator::endEdge() {
  build([&] { procEdgeEnd(nullptr, nullptr); });
  // Cleared so that, if the next procEdgeBegin fails, addRegionLabels finds null and does not
  // relabel this finished edge.
  currentEdge = nullptr;
}

// Only the front of a line can be next, and it must lead all its other lines too. With r1, r2
// pending on line A and r2, r3 on line B, the candidates are r1 and r2, but r2 stands second on A,
// so only r1 is returned. Once r1 is in the cut, r2 leads both lines and is returned once.
std::vector<lsc_region_t> Translator::enabledRegions(const lsc_cut_t &cut) const {
  std::vector<lsc_region_t> pending;
  for (const lsc_region_t &r : regions) {
    if (!cut.contains(r)) {
      pending.push_back(r);
    }
  }
  std::vector<std::vector<lsc_region_t>> lines;
  for (const VEXA::instance_line_t &line : chart().instances) {
    lines.push_back(regionsOnLine(line, pending));
  }
  std::vector<lsc_region_t> candidates;
  for (const std::vector<lsc_region_t> &line : lines) {
    if (!line.empty() && !hasRegion(candidates, line.front().nr)) {
      candidates.push_back(line.front());
    }
  }
  // A region waits while another region comes before it on one of its lines.
  auto blocked = [&](const lsc_region_t &r) {
    for (const std::vector<lsc_region_t> &line : lines) {
      for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i].nr == r.nr) {
          return true;
        }
      }
    }
    return false;
  };
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(), blocked), candidates.end());
  // Main-chart regions are held back while a prechart region can be taken, so the result never
  // mixes the two.
  const bool prechart = std::any_of(candidates.begin(), candidates.end(),
                                    [](const lsc_region_t &r) { return r.isInPrechart(); });
  if (prechart) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const lsc_region_t &r) { return !r.isInPrechart(); }),
                     candidates.end());
  }
  // Regions without a message go before those with one. This runs on what the prechart step left,
  // so a silent main-chart region cannot push out a prechart message.
  const bool silent = std::any_of(candidates.begin(), candidates.end(),
                                  [](const lsc_region_t &r) { return !r.hasMessage(); });
  if (silent) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const lsc_region_t &r) { return r.hasMessage(); }),
                     candidates.end());
  }
  return candidates;
}

std::string Translator::initialLocationName() const {
  return chart().hasPrechart ? "lpmin" : "lmin";
}

std::string Translator::locationName(std::int32_t number) const {
  // Zero is tested first because minLocation and maxLocation are also 0 until their locations are
  // numbered.
  if (number == 0) {
    return initialLocationName();
  }
  if (number == minLocation) {
    return "lmin";
  }
  if (number == maxLocation) {
    return "lmax";
  }
  if (number == errLocation) {
    return "Err";
  }
  return "id" + std::to_string(number);
}

std::string Translator::newLocationName(bool atPrechartEnd, bool maximal, std::int32_t &number) {
  // Must be read before the location is added: the present count becomes its number. Storing it in
  // maxLocation or minLocation lets locationName give the same name again later.
  number = static_cast<std::int32_t>(currentTemplate->locations.size());
  if (maximal) {
    maxLocation = number;
    return "lmax";
  }
  if (atPrechartEnd) {
    minLocation = number;
    return "lmin";
  }
  return "id" + std::to_string(number);
}

void Translator::commitSource(const lsc_region_t &taken, std::int32_t source,
                              const std::vector<lsc_region_t> &enabled) {
  // Only the first enabled region can commit the source, so several silent regions leaving one
  // location do not repeat the request.
  if (!enabled.empty() && enabled.front().nr == taken.nr && !taken.hasMessage()) {
    const std::string name = locationName(source);
    build([&] { procStateCommit(name.c_str()); });
  }
}

void Translator::addRegionLabels(const lsc_region_t &region) {
  // A failed procEdgeBegin leaves no edge to label; the builder has reported why.
  if (currentEdge == nullptr) {
    return;
  }
  if (region.hasCondition()) {
    currentEdge->guard = region.condition->label;
  }
  if (region.hasUpdate()) {
    currentEdge->assign = region.update->label;
  }
  // The message part comes last because it extends the guard and update stored just above; done
  // earlier, those assignments would overwrite it.
  if (region.hasMessage()) {
    const VEXA::message_t &m = *region.message;
    const VEXA::frame_t scope = currentTemplate->frame;
    currentEdge->guard = rebind(conjoin(currentEdge->guard, makeMessageGuard(m)), scope);
    currentEdge->sync = rebind(m.label, scope);
    currentEdge->assign = rebind(appendUpdate(currentEdge->assign, makeIdReset()), scope);
  }
}

void Translator::unfoldChart() {
  // A region on no line is never enabled: the unfolding would stop short of the full cut with
  // no step to take, so such a chart is refused before anything is added.
  for (const lsc_region_t &r : regions) {
    const bool onSomeLine = std::any_of(
        chart().instances.begin(), chart().instances.end(),
        [&](const VEXA::instance_line_t &line) { return !regionsOnLine(line, {r}).empty(); });
    if (!onSomeLine) {
      throw std::runtime_error("The chart has a region on no instance line: " + r.toString());
    }
  }
  minLocation = 0;
  maxLocation = 0;
  const std::string initial = initialLocationName();
  build([&] { procState(initial.c_str(), false, false); });
  build([&] { procStateInit(initial.c_str()); });
  lsc_cut_t empty;
  empty.id = 0;
  cuts.emplace(empty, 0);
  unfoldCut(empty);
  // lmax gets its name during the unfolding, so the edge back to the initial location has to
  // follow it.
  beginEdge("lmax", initial);
  endEdge();
  build([&] { procStateCommit("lmax"); });
}

// Two independent message regions a and b show the walk: the empty cut leads to {a} (number 1),
// then to {a, b} (number 2, lmax). Back at the empty cut, b leads to {b} (number 3), whose step a
// reaches the known {a, b} and adds only an edge. `cut` is one shared working object, changed and
// restored around each step.
void Translator::unfoldCut(lsc_cut_t &cut) {
  if (cut.regions.size() == regions.size()) {
    return;
  }
  const std::vector<lsc_region_t> enabled = enabledRegions(cut);
  // The working cut keeps its starting id while its regions change, so entries are searched by
  // `equals` and not by id.
  auto find = [this](const lsc_cut_t &c) {
    return std::find_if(cuts.begin(), cuts.end(),
                        [&](const auto &entry) { return entry.first.equals(c); });
  };
  const auto sourceEntry = find(cut);
  if (sourceEntry == cuts.end()) {
    throw std::runtime_error("Source not found");
  }
  const std::int32_t source = sourceEntry->second;
  const std::string sourceName = locationName(source);
  for (const lsc_region_t &r : enabled) {
    cut.regions.push_back(r);
    std::string targetName;
    const auto known = find(cut);
    if (known != cuts.end()) {
      targetName = locationName(known->second);
    } else {
      commitSource(r, source, enabled);
      const bool maximal = cut.regions.size() == regions.size();
      bool atPrechartEnd = false;
      if (!maximal && cut.isInPrechart()) {
        const std::vector<lsc_region_t> next = enabledRegions(cut);
        // The front alone decides, since enabledRegions never returns prechart and main-chart
        // regions together.
        atPrechartEnd = !next.empty() && !next.front().isInPrechart();
      }
      std::int32_t number = 0;
      targetName = newLocationName(atPrechartEnd, maximal, number);
      build([&] { procState(targetName.c_str(), false, false); });
      lsc_cut_t entry = cut;
      entry.id = static_cast<std::int32_t>(cuts.size());
      // Entered before the recursion, which looks this cut up as its own source and throws if it
      // is absent.
      cuts.emplace(entry, number);
      unfoldCut(cut);
    }
    // Begun only after the recursion has returned, because the deeper steps use and clear the same
    // currentEdge.
    beginEdge(sourceName, targetName);
    addRegionLabels(r);
    endEdge();
    // Takes the region back out, so that the next one in `enabled` starts from the same source
    // cut.
    cut.erase(r);
  }
}
