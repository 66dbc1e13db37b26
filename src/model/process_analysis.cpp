/*
 * Derives from a process's edges the tables that later stages read: edge lists and channel bits
 * per location, loop entries, clock bounds, live variables, and finally clock bit sets for
 * locations and edges. Bounds and live variables are backward fixpoints: facts at an edge's target
 * flow to its source unless the edge writes the clock or variable, and passes repeat until nothing
 * grows. When clock copies are in use, the system then repeats the bound propagation across
 * processes, since a copy can carry a value into a clock another process compares. The clock bit
 * sets read the finished bounds, so they must be computed last.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "base/exceptions.h"
#include "model/channel_table.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/extrapolation_info.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

namespace {

// A bound below this is no bound: absent entries read as the DBM library's
// minus infinity.
constexpr std::int32_t kNoBound = -1073741823;
// One above kNoBound, so a clock with neither a lower nor an upper entry falls below it, while an
// entry at this value or higher counts as a bound.
constexpr std::int32_t kLowestBound = -1073741822;

// Rounds up to whole 32-bit words: 32 bits need one word, 33 need two, and 0 need none.
std::size_t wordsFor(std::int32_t bits) { return (static_cast<std::size_t>(bits) + 31) / 32; }

bool contains(const std::vector<EdgeRef> &edges, const Edge *edge) {
  return std::any_of(edges.begin(), edges.end(),
                     [edge](const EdgeRef &e) { return e.get() == edge; });
}

// The sign carries the direction and the magnitude is numbered from 1: channel 3 sets send bit 2,
// channel -3 sets receive bit 2. Zero would give bit -1, so callers must rule it out first.
void setChannelBit(ChannelBitPair &pair, std::int32_t signedChannel) {
  const std::int32_t bit = (signedChannel > 0 ? signedChannel : -signedChannel) - 1;
  if (signedChannel > 0) {
    pair.setSend(bit);
  } else {
    pair.setReceive(bit);
  }
}

/// Bits of the variables a location keeps live, for one-word membership tests;
/// variable numbers beyond the static ones (never read by static processes)
/// fall back to the set itself.
class LiveBits {
public:
  explicit LiveBits(std::int32_t variables) : bits_(wordsFor(variables), 0U) {}

  // Clears the words first, because one object is reused for location after location.
  void load(const std::set<std::int32_t> &live) {
    std::fill(bits_.begin(), bits_.end(), 0U);
    for (const std::int32_t v : live) {
      set(v);
    }
  }
  bool test(std::int32_t v, const std::set<std::int32_t> &live) const {
    const auto u = static_cast<std::uint32_t>(v);
    if (v < 0 || (u >> 5) >= bits_.size()) {
      return live.count(v) != 0;
    }
    return ((bits_[u >> 5] >> (u & 31)) & 1U) != 0;
  }
  // A number outside the words is silently dropped here, and test then looks in the set instead.
  // Callers therefore have to insert the variable into the set as well as set its bit. Variable 37
  // lands in word 1, bit 5.
  void set(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    if (v >= 0 && (u >> 5) < bits_.size()) {
      bits_[u >> 5] |= 1U << (u & 31);
    }
  }

private:
  std::vector<std::uint32_t> bits_;
};

/// The two mark arrays of the backward fixpoints: a pass visits the edges whose
/// target changed in this pass or the previous one.
struct PassMarks {
  // All locations start as changed in the previous pass, so the first pass looks at every edge.
  explicit PassMarks(std::size_t locations) : previous(locations, 1), current(locations, 0) {}
  bool marked(std::size_t location) const {
    return previous[location] != 0 || current[location] != 0;
  }
  // The marks just made become the previous ones, and the swapped-in array is cleared for reuse
  // without a new allocation.
  void nextPass() {
    previous.swap(current);
    std::fill(current.begin(), current.end(), 0);
  }
  std::vector<std::uint8_t> previous;
  std::vector<std::uint8_t> current;
};

std::size_t localIndex(const Location *location) {
  return static_cast<std::size_t>(location->getLocalIndex());
}

// Depth-first from the initial location, iteratively so that long chains of
// locations cannot exhaust the stack. An edge back to a location on the current
// path marks a loop entry.
void markLoopEntries(Process &process) {
  const std::vector<std::vector<EdgeRef>> &outgoing = process.getOutgoing();
  for (Location *location : process.getLocations()) {
    if (location != nullptr) {
      // Flags from an earlier analysis are cleared before the early return below, so a process
      // without an initial location ends up with no loop entries.
      location->setLoopEntry(false);
    }
  }
  Location *initial = process.getInitialLocation();
  if (initial == nullptr) {
    return;
  }
  enum : std::uint8_t { kUnseen, kOnPath, kDone };
  std::vector<std::uint8_t> marks(outgoing.size(), kUnseen);
  struct Frame {
    std::size_t location;
    std::size_t next;
  };
  std::vector<Frame> stack{{localIndex(initial), 0}};
  marks[localIndex(initial)] = kOnPath;
  while (!stack.empty()) {
    Frame &frame = stack.back();
    const std::vector<EdgeRef> &edges = outgoing[frame.location];
    if (frame.next == edges.size()) {
      marks[frame.location] = kDone;
      stack.pop_back();
      continue;
    }
    // The index advances before any push, because push_back may reallocate the stack and leave the
    // frame reference dangling. When the child is popped, the parent resumes at its next edge.
    Location *target = edges[frame.next++]->getTarget();
    const std::size_t t = localIndex(target);
    if (marks[t] == kUnseen) {
      marks[t] = kOnPath;
      stack.push_back({t, 0});
    } else if (marks[t] == kOnPath) {
      // Only a target still on the path closes a cycle; one already done was merely reached by
      // another route. For A to B to A the second edge marks A, and a self-loop marks its own
      // location.
      target->setLoopEntry(true);
    }
  }
}

} // namespace

void Process::analyse(System &system, bool propagateCopies, bool tablesOnly) {
  const std::vector<ChannelInfo> &channels = getChannels();
  const auto channelCount = static_cast<std::int32_t>(channels.size());
  for (Location *location : locations_) {
    if (location != nullptr) {
      // Fresh pairs sized to the channels registered now, so no bit of an earlier analysis
      // survives.
      location->getChannels() = ChannelBitPair(channelCount);
      location->getUrgentChannels() = ChannelBitPair(channelCount);
    }
  }
  // Rebuilt, not appended to: a second analysis must not list every edge twice.
  outgoing_.assign(locations_.size(), {});
  incoming_.assign(locations_.size(), {});
  for (const EdgeRef &edge : edges_) {
    edge->setProcess(this);
    Location *source = edge->getSource();
    outgoing_.at(localIndex(source)).push_back(edge);
    incoming_.at(localIndex(edge->getTarget())).push_back(edge);
    bool urgent = false;
    bool broadcast = false;
    for (const std::int32_t d : edge->getChannels()) {
      const std::int32_t c = d > 0 ? d : -d;
      // Also catches channel 0, which would otherwise index before the start of the channel table.
      if (c < 1 || c > channelCount) {
        throw Bug("Edge synchronises on a channel that is not registered");
      }
      const ChannelInfo &info = channels[static_cast<std::size_t>(c - 1)];
      urgent = urgent || info.urgent;
      broadcast = broadcast || info.broadcast;
      // Broadcast channels set no bits in either pair; an urgent one is handled through the edge
      // lists below.
      if (!info.broadcast) {
        if (info.urgent) {
          setChannelBit(source->getUrgentChannels(), d);
        }
        setChannelBit(source->getChannels(), d);
      }
    }
    if (!urgent) {
      continue;
    }
    // The location's urgent lists cannot be emptied from here; skipping edges
    // already listed keeps a repeated analysis from listing them twice.
    if (!broadcast) {
      if (!contains(source->getUrgentEdges(), edge.get())) {
        // Reached when at least one channel is urgent and none is broadcast. With a broadcast
        // channel, the edge is listed only if its first channel is positive, that is, a send.
        source->addUrgentEdge(edge.get());
      }
    } else if (!edge->getChannels().empty() && *edge->getChannels().begin() > 0 &&
               !contains(source->getUrgentBroadcastSends(), edge.get())) {
      source->addUrgentBroadcastSend(edge.get());
    }
  }
  for (Location *location : locations_) {
    if (location != nullptr) {
      location->markIdle(!outgoing_.at(localIndex(location)).empty());
    }
  }
  if (tablesOnly) {
    return;
  }

  markLoopEntries(*this);

  // Bounds only grow, so a repeated analysis reaches the same fixpoint from the old one.
  bounds_.resize(locations_.size());
  for (Location *location : locations_) {
    if (location != nullptr) {
      // Merging rather than assigning keeps what earlier propagation added to this location.
      bounds_[localIndex(location)].merge(localBoundsOf(*location));
    }
  }
  propagateBounds(system, propagateCopies, nullptr);

  std::vector<std::set<std::int32_t>> writes;
  writes.reserve(edges_.size());
  for (const EdgeRef &edge : edges_) {
    // Taken once per edge and stored in edge order, so the fixpoint below can look up an edge's
    // writes by its index in every pass.
    writes.push_back(edge->getWrites());
  }

  LiveBits live(static_cast<std::int32_t>(system.getVariables().size()));
  for (Location *location : locations_) {
    if (location == nullptr) {
      continue;
    }
    std::set<std::int32_t> &variables = location->getLiveVariables();
    live.load(variables);
    for (const EdgeRef &edge : outgoing_[localIndex(location)]) {
      for (const std::int32_t v : edge->getReads()) {
        // The seed of the fixpoint: a variable is live where some outgoing edge reads it, even if
        // that same edge also writes it.
        if (!live.test(v, variables)) {
          live.set(v);
          variables.insert(v);
        }
      }
    }
  }

  PassMarks liveMarks(locations_.size());
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t e = 0; e < edges_.size(); ++e) {
      Location *source = edges_[e]->getSource();
      const Location *target = edges_[e]->getTarget();
      if (!liveMarks.marked(localIndex(target))) {
        continue;
      }
      std::set<std::int32_t> &sourceLive = source->getLiveVariables();
      // The bits describe one location at a time, so they are reloaded for each edge's source.
      live.load(sourceLive);
      bool grew = false;
      for (const std::int32_t v : target->getLiveVariables()) {
        // On a self-loop both sets are the same object, yet the iteration stays valid: each
        // variable visited already tests as live, so nothing is inserted.
        if (writes[e].count(v) == 0 && !live.test(v, sourceLive)) {
          live.set(v);
          sourceLive.insert(v);
          grew = true;
        }
      }
      if (grew) {
        // Marking in the current pass lets edges later in the list use the growth at once; edges
        // already passed pick it up in the next pass.
        liveMarks.current[localIndex(source)] = 1;
        changed = true;
      }
    }
    if (changed) {
      liveMarks.nextPass();
    }
  }
}

// Visits the location and then its outgoing edges with one collector. It reads outgoing_, so the
// edge tables must have been built before.
ExtrapolationInfo Process::localBoundsOf(Location &location) {
  ExtrapolationInfo local;
  location.accept(local);
  for (const EdgeRef &edge : outgoing_[localIndex(&location)]) {
    edge->accept(local);
  }
  return local;
}

void Process::resetLocalBounds() {
  bounds_.assign(locations_.size(), ExtrapolationInfo());
  for (Location *location : locations_) {
    if (location != nullptr) {
      bounds_[localIndex(location)] = localBoundsOf(*location);
    }
  }
}

bool Process::propagateBounds(System &system, bool propagateCopies,
                              const ExtrapolationInfo *context) {
  // Per edge: the clocks it certainly resets stop the target's bounds; with copies, the clocks
  // it may write pass their bounds on to every clock it reads.
  std::vector<std::set<std::int32_t>> writtenClocks;
  std::vector<std::set<std::int32_t>> copiedClocks;
  std::vector<std::set<std::int32_t>> readClocks;
  writtenClocks.reserve(edges_.size());
  copiedClocks.reserve(edges_.size());
  readClocks.reserve(edges_.size());
  for (const EdgeRef &edge : edges_) {
    // Only certain writes may block a bound, since a write that might not happen leaves the old
    // value to be compared later. For copies the wider set of possible writes is used, because a
    // copy that may happen already needs the bound passed on.
    writtenClocks.push_back(system.collectClocks(edge->getWrites()));
    if (propagateCopies) {
      copiedClocks.push_back(system.collectClocks(edge->getMayWrites()));
      readClocks.push_back(system.collectClocks(edge->getReads()));
    } else {
      // Empty sets keep the three vectors aligned with the edge indices; an empty read set also
      // switches off the copy steps below, including the use of the context.
      copiedClocks.emplace_back();
      readClocks.emplace_back();
    }
  }

  bool grewAny = false;
  PassMarks marks(locations_.size());
  if (context != nullptr) {
    // What the other processes and the run compare a clock with holds at every target.
    for (std::size_t e = 0; e < edges_.size(); ++e) {
      if (readClocks[e].empty()) {
        continue;
      }
      const Location *source = edges_[e]->getSource();
      // Done once before the loop, as the context does not change during the call. The fixpoint
      // then carries the added bounds further back, since its first pass visits every edge.
      if (bounds_[localIndex(source)].merge(
              ExtrapolationInfo::transferBounds(*context, copiedClocks[e], readClocks[e]))) {
        grewAny = true;
      }
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t e = 0; e < edges_.size(); ++e) {
      Location *source = edges_[e]->getSource();
      const Location *target = edges_[e]->getTarget();
      if (!marks.marked(localIndex(target))) {
        continue;
      }
      ExtrapolationInfo &sourceBounds = bounds_[localIndex(source)];
      const ExtrapolationInfo &targetBounds = bounds_[localIndex(target)];
      // If the edge resets x and the target has bounds x 7 and y 3, the source receives y 3 but
      // not x 7. If the reset is the copy x := y, the step below also gives y the 7.
      bool grew = sourceBounds.mergeExcept(targetBounds, writtenClocks[e]);
      if (!readClocks[e].empty()) {
        const ExtrapolationInfo carried =
            ExtrapolationInfo::transferBounds(targetBounds, copiedClocks[e], readClocks[e]);
        // The merge stands first so that it runs even when grew is already true; with the operands
        // swapped, short-circuiting would lose the carried bounds.
        grew = sourceBounds.merge(carried) || grew;
      }
      if (grew) {
        marks.current[localIndex(source)] = 1;
        changed = true;
        grewAny = true;
      }
    }
    if (changed) {
      marks.nextPass();
    }
  }
  return grewAny;
}

const ExtrapolationInfo &Process::getBounds(std::int32_t localIndex) const {
  // Static, so the returned reference stays valid after the call.
  static const ExtrapolationInfo unanalysed;
  if (localIndex < 0 || static_cast<std::size_t>(localIndex) >= bounds_.size()) {
    return unanalysed;
  }
  return bounds_[static_cast<std::size_t>(localIndex)];
}

// Each process is analysed alone first, which builds the edge tables that the step across
// processes relies on. That step then starts the bounds afresh, here with no bounds from a run.
void System::analyseProcesses() {
  for (const ProcessRef &process : processes_) {
    process->analyse(*this, clockCopies_, false);
  }
  if (clockCopies_) {
    boundClockCopies(ExtrapolationInfo());
  }
}

// May be called again with other run bounds, but only after the processes were analysed. Without
// clock copies it leaves the bounds untouched.
void System::boundClockCopies(const ExtrapolationInfo &run) {
  if (!clockCopies_) {
    return;
  }
  for (const ProcessRef &process : processes_) {
    // Bounds only grow under merging, so without this reset those brought in by an earlier run
    // would remain.
    process->resetLocalBounds();
  }
  // A copy made by one process may carry a value into a clock that another process compares, at
  // whatever location that one is: each process sees the bounds of every location of the others
  // (and the run's) at the target of each of its copies. Rounds until no process's bounds grow.
  const std::size_t n = processes_.size();
  auto summaryOf = [](const Process &process) {
    ExtrapolationInfo summary;
    for (const Location *location : process.getLocations()) {
      if (location != nullptr) {
        summary.merge(process.getBounds(location->getLocalIndex()));
      }
    }
    return summary;
  };
  std::vector<ExtrapolationInfo> summaries;
  summaries.reserve(n);
  for (const ProcessRef &process : processes_) {
    // One merged summary per process saves walking all locations of the other processes every time
    // a context is built.
    summaries.push_back(summaryOf(*process));
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t p = 0; p < n; ++p) {
      ExtrapolationInfo context;
      context.merge(run);
      for (std::size_t q = 0; q < n; ++q) {
        if (q != p) {
          context.merge(summaries[q]);
        }
      }
      if (processes_[p]->propagateBounds(*this, true, &context)) {
        // Refreshed at once, so processes later in the same round already see the growth. If
        // process 0 copies y into x and process 1 compares x with 9, y gets the bound 9 in process
        // 0, and its new summary offers that to process 1.
        summaries[p] = summaryOf(*processes_[p]);
        grew = true;
      }
    }
  }
}

namespace {

std::int32_t boundOf(const std::map<std::int32_t, std::int32_t> &bounds, std::int32_t clock) {
  const auto found = bounds.find(clock);
  return found == bounds.end() ? kNoBound : found->second;
}

// Sets bit i for each clock with a lower or upper bound at this location. The bounds come from the
// process named by the location's process index, so they must be final by now.
void computeActiveClocks(const System &system, Location &location) {
  const std::int32_t clocks = system.getClockCount();
  std::vector<std::uint32_t> &active = location.getActiveClocks();
  active.assign(wordsFor(clocks), 0U);
  const Process &process =
      *system.getProcesses().at(static_cast<std::size_t>(location.getProcessIndex()));
  const ExtrapolationInfo &bounds = process.getBounds(location.getLocalIndex());
  for (std::int32_t i = 0; i < clocks; ++i) {
    const std::int32_t lower = boundOf(bounds.getLowerBounds(), i);
    const std::int32_t upper = boundOf(bounds.getUpperBounds(), i);
    // An upper bound of 5 with no lower one gives a maximum of 5 and the clock is active; with
    // both absent the maximum is kNoBound and it is skipped.
    if (std::max(lower, upper) < kLowestBound) {
      continue;
    }
    const Variable *variable = system.getVariable(system.getClocks()[static_cast<std::size_t>(i)]);
    // A hybrid clock with a bound here stops the computation with an exception instead of being
    // marked.
    if (variable != nullptr && variable->isHybrid()) {
      throw RuntimeException("Hybrid clock %s should not be active in %s",
                             variable->getName().c_str(), process.getName().c_str());
    }
    active[static_cast<std::size_t>(i) >> 5] |= 1U << (i & 31);
  }
}

void computeClockSet(const System &system, Edge &edge) {
  const std::int32_t clocks = system.getClockCount();
  std::vector<std::uint32_t> &set = edge.getClocks();
  set.assign(wordsFor(clocks), 0U);
  // The braces copy both sets into a temporary list that lives until the loop ends. Writes here
  // are the certain ones, not those the edge merely may make.
  for (const std::set<std::int32_t> &numbers : {edge.getReads(), edge.getWrites()}) {
    for (const std::int32_t clock : system.collectClocks(numbers)) {
      // Numbers outside the clock range have no bit in the set and are passed over.
      if (clock >= 0 && clock < clocks) {
        set[static_cast<std::size_t>(clock) >> 5] |= 1U << (clock & 31);
      }
    }
  }
}

} // namespace

// Needs the bounds left by the analysis: for a process not yet analysed, getBounds hands back the
// default ones. Both kinds of set are assigned from scratch, so calling this again after bounds
// change is enough to refresh them.
void System::computeClockUsage() {
  for (const ProcessRef &process : processes_) {
    for (Location *location : process->getLocations()) {
      if (location != nullptr) {
        computeActiveClocks(*this, *location);
      }
    }
    for (const EdgeRef &edge : process->getEdges()) {
      computeClockSet(*this, *edge);
    }
  }
}
