/*
 * Estimates how far the edges and locations of the static processes lie from what a query reads,
 * working backwards through the model. The constructor numbers the edges, files them under the
 * variables and channels they touch, and finds by a fixpoint which locations can be reached; the
 * later steps index these tables. setTarget clears the old distances and starts from edges that
 * enter a queried location or write a queried variable. Each improvement becomes a frame on an
 * explicit stack, which makes offers to preceding edges, writers and synchronisation partners.
 * writeMap draws the distances left by the last run as a Graphviz graph.
 */
#include "exploration/distance_analysis.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <set>
#include <string>

#include "model/channel_table.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/variable.h"

using distance::kInfinite;
using distance::kSaturated;

// An unset variable gives the default. A value outside 32 bits ends the whole program with status
// 1, so callers have no error to handle.
std::int32_t readEnvironmentInt(const char *name, std::int32_t defaultValue) {
  const char *text = std::getenv(name);
  if (text == nullptr) {
    return defaultValue;
  }
  // strtol sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise be taken for a failure of this call.
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);
  // `long` is wider than 32 bits here, so ERANGE alone would let 2^31 and beyond through.
  if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    std::fprintf(stderr, "Error reading \"%s\" variable\n", name);
    std::exit(1);
  }
  return static_cast<std::int32_t>(value);
}

// Adds a weight to a distance, giving kSaturated when the sum wraps below acc or lands on
// kInfinite. That keeps an edge that was reached, however far away, distinct from one that was
// not. For example, 2147483647 + 1 wraps to -2147483648, which is below acc, so the result is
// kSaturated.
std::int32_t addSaturated(std::int32_t acc, std::int32_t weight) {
  // The sum wraps in unsigned arithmetic: a signed overflow would be undefined.
  const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(acc) +
                                             static_cast<std::uint32_t>(weight));
  return sum < acc || sum == kInfinite ? kSaturated : sum;
}

namespace {

/// weight × count wrapped to 32 bits.
std::int32_t wrappedProduct(std::int32_t weight, std::size_t count) {
  // Unsigned arithmetic makes the wrap well defined: 65536 × 65536 gives 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(weight) *
                                   static_cast<std::uint32_t>(count));
}

// Channel numbers start at 1 while the table starts at 0, so channel 3 is entry 2. A number
// outside the table counts as not broadcast.
bool isBroadcast(std::int32_t channel) {
  const std::vector<ChannelInfo> &channels = getChannels();
  return channel >= 1 && static_cast<std::size_t>(channel) <= channels.size() &&
         channels[static_cast<std::size_t>(channel) - 1].broadcast;
}

std::string channelName(std::int32_t channel) {
  const std::vector<ChannelInfo> &channels = getChannels();
  if (channel >= 1 && static_cast<std::size_t>(channel) <= channels.size()) {
    return channels[static_cast<std::size_t>(channel) - 1].name;
  }
  return std::string();
}

} // namespace

// The order of the steps matters: edges are numbered and filed first, indexEdges then makes
// indexOf usable, the location lists need indexOf, and computeReachability needs the location
// lists and the filed senders and receivers.
DistanceAnalysis::DistanceAnalysis(System &system)
    : edgeWeight_(readEnvironmentInt("KARVEL_DIST_EDGE", 3)),
      processWeight_(readEnvironmentInt("KARVEL_DIST_PROC", 1)),
      processLocationWeight_(readEnvironmentInt("KARVEL_DIST_PROCL", 0)),
      processEdgeWeight_(readEnvironmentInt("KARVEL_DIST_PROCE", 0)),
      analyseClocks_(std::getenv("KARVEL_DIST_CLOCKS") != nullptr), system_(&system),
      processCount_(static_cast<std::uint32_t>(system.getProcessCount())) {
  const std::size_t variableCount =
      system.getVariables().size() + system.getDynamicVariables().size();
  clockVariables_.assign(variableCount, 0);
  for (std::size_t v = 0; v < variableCount; ++v) {
    // dynamic_cast of a null pointer yields null, so a number without a variable is simply
    // recorded as no clock.
    clockVariables_[v] = dynamic_cast<const ClockVariable *>(
                             system.getVariable(static_cast<std::int32_t>(v))) != nullptr;
  }
  writers_.resize(variableCount);
  readers_.resize(variableCount);

  const std::vector<ProcessRef> &processes = system.getProcesses();
  std::size_t locationCount = 0;
  for (std::uint32_t p = 0; p < processCount_; ++p) {
    for (const Location *l : processes[p]->getLocations()) {
      if (l != nullptr) {
        // The table is indexed by location number, so its size follows the highest number, not the
        // count. Numbers 0, 1 and 5 give six nodes, and the unused ones keep a null location.
        locationCount = std::max(locationCount, static_cast<std::size_t>(l->getNumber()) + 1);
      }
    }
  }
  locations_.assign(locationCount, LocationNode{nullptr, -1, 0, 0, 0, 0});
  std::size_t edgeCount = 0;
  for (std::uint32_t p = 0; p < processCount_; ++p) {
    edgeCount += processes[p]->getEdges().size();
  }
  edges_.reserve(edgeCount);
  incoming_.reserve(edgeCount);
  outgoing_.reserve(edgeCount);
  writerReads_.reserve(2 * edgeCount);

  // Number the edges by process and edge order, and file each under what it reads, writes and
  // synchronises on.
  for (std::uint32_t p = 0; p < processCount_; ++p) {
    for (const EdgeRef &e : processes[p]->getEdges()) {
      const auto index = static_cast<std::uint32_t>(edges_.size());
      Edge &edge = *e;
      // The position in edges_ is the edge's index everywhere else. The four zeros are the channel
      // and read ranges, filled in once the edge's entries have been appended.
      edges_.push_back(EdgeNode{&edge, static_cast<std::int32_t>(p),
                                static_cast<std::uint32_t>(edge.getSource()->getNumber()),
                                static_cast<std::uint32_t>(edge.getTarget()->getNumber()), 0, 0, 0,
                                0});
      fileEdge(index, edge.getGuard(), analyseClocks_);
      if (analyseClocks_) {
        // The guard constraint is filed only when clocks are analysed, and the other expressions
        // then keep their clocks too.
        fileEdge(index, edge.getGuardConstraint(), true);
      }
      fileEdge(index, edge.getSync(), analyseClocks_);
      fileEdge(index, edge.getUpdate(), analyseClocks_);
      EdgeNode &node = edges_.back();
      // Each edge owns a half-open range of the shared channelEntries_ array. The sign carries the
      // direction: a positive entry sends on that channel, a negative one receives on its absolute
      // value, and 0 is filed under neither.
      node.channelsBegin = static_cast<std::uint32_t>(channelEntries_.size());
      for (const std::int32_t c : edge.getChannels()) {
        channelEntries_.push_back(c);
        if (c > 0) {
          addTo(senders_, c, index);
        } else if (c < 0) {
          addTo(receivers_, -c, index);
        }
      }
      node.channelsEnd = static_cast<std::uint32_t>(channelEntries_.size());
    }
  }

  indexEdges();

  // What an improvement of each edge passes on to writers: the reads of its four expressions and
  // of its target's invariant.
  for (EdgeNode &node : edges_) {
    node.readsBegin = static_cast<std::uint32_t>(writerReads_.size());
    const Expression *expressions[] = {node.edge->getGuard(), node.edge->getGuardConstraint(),
                                       node.edge->getSync(), node.edge->getUpdate(),
                                       node.edge->getTarget()->getInvariant()};
    for (const Expression *x : expressions) {
      if (x == nullptr) {
        continue;
      }
      for (const std::int32_t v : x->reads) {
        if (analyseClocks_ || !isClock(v)) {
          // Repeated reads are kept. They only repeat an offer, which enter refuses because it is
          // no longer an improvement.
          writerReads_.push_back(v);
        }
      }
    }
    node.readsEnd = static_cast<std::uint32_t>(writerReads_.size());
  }

  // Entering and leaving edges of each location, in the process's list order.
  for (std::uint32_t p = 0; p < processCount_; ++p) {
    const Process &process = *processes[p];
    for (Location *l : process.getLocations()) {
      if (l == nullptr) {
        continue;
      }
      LocationNode &node = locations_[static_cast<std::size_t>(l->getNumber())];
      node.location = l;
      node.process = static_cast<std::int32_t>(p);
      // The process's edge lists are indexed by the local index, whereas locations_ uses the
      // system-wide number; the two must not be mixed. A local index past the end of a list leaves
      // an empty range.
      const auto local = static_cast<std::size_t>(l->getLocalIndex());
      node.incomingBegin = static_cast<std::uint32_t>(incoming_.size());
      if (local < process.getIncoming().size()) {
        for (const EdgeRef &e : process.getIncoming()[local]) {
          incoming_.push_back(indexOf(*e));
        }
      }
      node.incomingEnd = static_cast<std::uint32_t>(incoming_.size());
      node.outgoingBegin = static_cast<std::uint32_t>(outgoing_.size());
      if (local < process.getOutgoing().size()) {
        for (const EdgeRef &e : process.getOutgoing()[local]) {
          outgoing_.push_back(indexOf(*e));
        }
      }
      node.outgoingEnd = static_cast<std::uint32_t>(outgoing_.size());
      // Clears any earlier mark, since computeReachability only ever sets marks to true.
      l->setReachable(false);
    }
  }
  edgeDistance_.assign(edges_.size(), kInfinite);
  computeReachability();
}

// Files the edge under the variables that the expression writes and reads. A null expression adds
// nothing, numbers unknown to the system are skipped, and clocks are left out unless withClocks is
// set.
void DistanceAnalysis::fileEdge(std::uint32_t index, const Expression *expression,
                                bool withClocks) {
  if (expression == nullptr) {
    return;
  }
  for (const std::int32_t v : expression->writes) {
    if (system_->getVariable(v) != nullptr && (withClocks || !isClock(v))) {
      addTo(writers_, v, index);
    }
  }
  for (const std::int32_t v : expression->reads) {
    if (system_->getVariable(v) != nullptr && (withClocks || !isClock(v))) {
      addTo(readers_, v, index);
    }
  }
}

// Grows the table on demand so that key is a valid index. The key must not be negative: the cast
// would turn it into a huge size. Callers therefore negate receive entries first.
void DistanceAnalysis::addTo(std::vector<EdgeList> &lists, std::int32_t key, std::uint32_t edge) {
  const auto k = static_cast<std::size_t>(key);
  if (k >= lists.size()) {
    lists.resize(k + 1);
  }
  // Edges are filed in index order, so a repeat can only be the last one filed.
  EdgeList &list = lists[k];
  if (list.empty() || list.back() != edge) {
    list.push_back(edge);
  }
}

bool DistanceAnalysis::isClock(std::int32_t variable) const {
  return variable >= 0 && static_cast<std::size_t>(variable) < clockVariables_.size() &&
         clockVariables_[static_cast<std::size_t>(variable)] != 0;
}

namespace {
// Returns null both for a key outside the table and for an empty list, so callers need a single
// test before they iterate.
const std::vector<std::uint32_t> *entry(const std::vector<std::vector<std::uint32_t>> &lists,
                                        std::int32_t key) {
  if (key < 0 || static_cast<std::size_t>(key) >= lists.size() ||
      lists[static_cast<std::size_t>(key)].empty()) {
    return nullptr;
  }
  return &lists[static_cast<std::size_t>(key)];
}
} // namespace

const DistanceAnalysis::EdgeList *DistanceAnalysis::writersOf(std::int32_t variable) const {
  return entry(writers_, variable);
}

const DistanceAnalysis::EdgeList *DistanceAnalysis::readersOf(std::int32_t variable) const {
  return entry(readers_, variable);
}

// Gives the edges at the other end of a channel entry: the senders for a receive, the receivers
// for a send. A broadcast send gets none, because it can fire without a receiver, so its distance
// is not passed on to them. A receiver of a broadcast still passes its distance to the senders.
const DistanceAnalysis::EdgeList *DistanceAnalysis::partnersOf(std::int32_t channelEntry) const {
  if (channelEntry < 0) {
    return entry(senders_, -channelEntry);
  }
  if (channelEntry > 0 && !isBroadcast(channelEntry)) {
    return entry(receivers_, channelEntry);
  }
  return nullptr;
}

// Builds an open-addressing table from edge address to index. The capacity is a power of two, as
// the mask in slotOf requires, and at least twice the number of edges, so a free slot remains and
// probing ends. With 20 edges it grows from 16 through 32 to 64.
void DistanceAnalysis::indexEdges() {
  std::size_t capacity = 16;
  while (capacity < 2 * edges_.size()) {
    capacity *= 2;
  }
  edgeSlots_.assign(capacity, {nullptr, 0});
  for (std::uint32_t e = 0; e < edges_.size(); ++e) {
    edgeSlots_[slotOf(edges_[e].edge)] = {edges_[e].edge, e};
  }
}

// Returns the slot that holds the edge or, if it is absent, the free slot where its probe sequence
// ends. Insertion and lookup share it, so both follow the same sequence.
std::size_t DistanceAnalysis::slotOf(const Edge *edge) const {
  const std::size_t mask = edgeSlots_.size() - 1;
  // The shift drops low address bits, which alignment tends to make equal, and the multiplication
  // spreads the rest before the mask keeps the low bits.
  std::size_t slot = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(edge) >> 4) *
                                              std::uint64_t{0x9E3779B97F4A7C15}) &
                     mask;
  while (edgeSlots_[slot].first != nullptr && edgeSlots_[slot].first != edge) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

// Throws Bug for an edge that was not numbered by the constructor, rather than returning an index
// that belongs to some other edge.
std::uint32_t DistanceAnalysis::indexOf(const Edge &edge) const {
  const std::pair<const Edge *, std::uint32_t> &slot = edgeSlots_[slotOf(&edge)];
  if (slot.first == nullptr) {
    throw Bug("Edge is not an edge of a static process of the analysed system");
  }
  return slot.second;
}

// A partner counts only if it belongs to another process and its source has been reached. While
// computeReachability runs, the answer can therefore turn from false to true, but not back.
bool DistanceAnalysis::hasPartner(const EdgeList *partners, std::int32_t process) const {
  if (partners == nullptr) {
    return false;
  }
  for (const std::uint32_t x : *partners) {
    if (edges_[x].process != process && reachable_[edges_[x].source] != 0) {
      return true;
    }
  }
  return false;
}

// Tells whether the edge could fire as far as reachability and synchronisation go; guards are not
// evaluated. One usable channel entry is enough: a 0 entry, a broadcast send, or a send or receive
// with a partner in another process. An edge without entries needs only a reachable source.
bool DistanceAnalysis::possible(std::uint32_t edge, std::int32_t process) const {
  const EdgeNode &node = edges_[edge];
  if (reachable_[node.source] == 0) {
    return false;
  }
  if (node.channelsBegin == node.channelsEnd) {
    return true;
  }
  for (std::uint32_t k = node.channelsBegin; k < node.channelsEnd; ++k) {
    const std::int32_t c = channelEntries_[k];
    if (c == 0) {
      return true;
    }
    if (c > 0 ? isBroadcast(c) || hasPartner(entry(receivers_, c), process)
              : hasPartner(entry(senders_, -c), process)) {
      return true;
    }
  }
  return false;
}

bool DistanceAnalysis::isPossible(const Edge &edge, const Process &process) const {
  return possible(indexOf(edge), process.getIndex());
}

// Computes the reachable locations as a fixpoint that starts from the initial locations. An edge
// that lacks a partner waits in pending and is tried again each time the queue runs dry. Suppose A
// sends on a plain channel from its initial location and B receives on it only in its second
// location. If A is visited first, its edge waits, B's second location is marked, and the next
// sweep opens A's target.
void DistanceAnalysis::computeReachability() {
  reachable_.assign(locations_.size(), 0);
  std::vector<std::uint32_t> queue;
  std::size_t head = 0;
  std::vector<std::uint32_t> pending;
  const std::vector<ProcessRef> &processes = system_->getProcesses();
  for (std::uint32_t p = 0; p < processCount_; ++p) {
    if (const Location *initial = processes[p]->getInitialLocation()) {
      queue.push_back(static_cast<std::uint32_t>(initial->getNumber()));
    }
  }
  for (;;) {
    while (head < queue.size()) {
      const std::uint32_t l = queue[head++];
      // A location is queued once for each edge that opens it, so repeats are expected. Skipping
      // them also keeps cycles from running forever.
      if (reachable_[l] != 0) {
        continue;
      }
      reachable_[l] = 1;
      locations_[l].location->setReachable(true);
      const LocationNode &node = locations_[l];
      for (std::uint32_t k = node.outgoingBegin; k < node.outgoingEnd; ++k) {
        const std::uint32_t e = outgoing_[k];
        if (possible(e, edges_[e].process)) {
          queue.push_back(edges_[e].target);
        } else {
          pending.push_back(e);
        }
      }
    }
    // Edges that waited for a partner: those that have one now open their targets, in order.
    const std::size_t before = queue.size();
    std::size_t kept = 0;
    for (const std::uint32_t e : pending) {
      if (possible(e, edges_[e].process)) {
        queue.push_back(edges_[e].target);
      } else {
        pending[kept++] = e;
      }
    }
    pending.resize(kept);
    // The sweep marks nothing itself, so if it queued no target, no waiting edge can gain a
    // partner any more and the fixpoint is reached.
    if (queue.size() == before) {
      return;
    }
  }
}

std::int32_t DistanceAnalysis::crossWeight(std::int32_t distance, std::int32_t process) const {
  return crossWeight(distance, *system_->getProcesses()[static_cast<std::size_t>(process)]);
}

// Adds the cost of passing from one process to another: a fixed weight plus weights for the number
// of locations and edges of the given process. With weights 1, 2 and 0, a distance of 4 and three
// locations, the result is 4 + 1 + 6 + 0 = 11. An infinite distance is returned unchanged, since
// addSaturated would turn it into a finite one.
std::int32_t DistanceAnalysis::crossWeight(std::int32_t distance, const Process &process) const {
  if (distance == kInfinite) {
    return kInfinite;
  }
  std::int32_t d = addSaturated(distance, processWeight_);
  d = addSaturated(d, wrappedProduct(processLocationWeight_, process.getLocations().size()));
  return addSaturated(d, wrappedProduct(processEdgeWeight_, process.getEdges().size()));
}

// The distance is held twice, in edgeDistance_ for the comparison in enter and on the edge for
// readers such as writeMap. Changing one without the other would make them disagree.
void DistanceAnalysis::setEdgeDistance(std::uint32_t edge, std::int32_t distance) {
  edgeDistance_[edge] = distance;
  edges_[edge].edge->setDistance(distance);
}

void DistanceAnalysis::setLocationDistance(std::uint32_t location, std::int32_t distance) {
  locations_[location].location->setDistance(distance);
}

// Accepts a distance only if it is strictly smaller than the edge's present one and the edge is
// possible. An edge's distance can therefore only fall during a run, which ends the search even on
// cycles whose weights are zero. On success it records the value and pushes a frame, and the
// caller must then run the stack.
bool DistanceAnalysis::enter(std::uint32_t edge, std::int32_t distance) {
  if (distance >= edgeDistance_[edge] || !possible(edge, edges_[edge].process)) {
    return false;
  }
  const EdgeNode &node = edges_[edge];
  setEdgeDistance(edge, distance);
  // The last improvement of any leaving edge decides the location's value.
  setLocationDistance(node.source, distance);
  const std::int32_t partner = crossWeight(distance, node.process);
  // The offers are fixed when the frame is made, so a later improvement of the same edge does not
  // alter them; it gets a frame of its own. With the default weights, distance 1 gives 1 + 3 = 4
  // within the process, and 2 and 3 for the two offers that cross processes.
  stack_.push_back(Frame{edge, addSaturated(distance, edgeWeight_), partner,
                         crossWeight(partner, node.process), 0,
                         locations_[node.source].incomingBegin, 0});
  peakStackDepth_ = std::max(peakStackDepth_, stack_.size());
  return true;
}

// Finds the next edge outside the given process in the lists named by the frame's current range.
// The position is kept in the frame: cursor picks the list and inner the place in it, already
// moved past the edge returned, so the next call resumes there. inner must go back to 0 whenever
// cursor advances.
bool DistanceAnalysis::nextInOtherProcess(Frame &frame, std::uint32_t end, std::int32_t process,
                                          std::uint32_t &child) const {
  for (; frame.cursor < end; ++frame.cursor, frame.inner = 0) {
    const EdgeList *list = frame.phase == 1 ? writersOf(writerReads_[frame.cursor])
                                            : partnersOf(channelEntries_[frame.cursor]);
    while (list != nullptr && frame.inner < list->size()) {
      const std::uint32_t x = (*list)[frame.inner++];
      if (edges_[x].process != process) {
        child = x;
        return true;
      }
    }
  }
  return false;
}

// Steps the frame to its next child and the distance offered to it, or returns false when all
// three phases are exhausted. Each phase change must reset cursor to the start of the next range,
// because the phases index different arrays.
bool DistanceAnalysis::nextChild(Frame &frame, std::uint32_t &child, std::int32_t &offered) const {
  const EdgeNode &node = edges_[frame.edge];
  for (;;) {
    switch (frame.phase) {
    case 0: { // the edges entering the source, in the same process
      const LocationNode &source = locations_[node.source];
      if (frame.cursor < source.incomingEnd) {
        child = incoming_[frame.cursor++];
        offered = frame.sameProcess;
        return true;
      }
      frame.phase = 1;
      frame.cursor = node.readsBegin;
      frame.inner = 0;
      break;
    }
    case 1: // the writers in other processes of what the edge and its target read
      if (nextInOtherProcess(frame, node.readsEnd, node.process, child)) {
        offered = frame.writer;
        return true;
      }
      frame.phase = 2;
      frame.cursor = node.channelsBegin;
      frame.inner = 0;
      break;
    case 2: // the synchronisation partners in other processes
      if (nextInOtherProcess(frame, node.channelsEnd, node.process, child)) {
        offered = frame.partner;
        return true;
      }
      frame.phase = 3;
      return false;
    default:
      return false;
    }
  }
}

void DistanceAnalysis::runStack() {
  // The frames replay the recursion exactly: each edge passes its improvement on in the order
  // the recursive form would, and a child is judged only when its turn comes, after the
  // improvements its elder siblings made.
  while (!stack_.empty()) {
    std::uint32_t child = 0;
    std::int32_t offered = 0;
    // The child and its offer are copied into locals because enter pushes onto stack_, which may
    // reallocate it and invalidate a reference to the top frame.
    if (nextChild(stack_.back(), child, offered)) {
      enter(child, offered);
    } else {
      stack_.pop_back();
    }
  }
}

// Does nothing if the distance is no improvement or the edge is not possible. Otherwise the stack
// is drained before returning, so the next start finds it empty.
void DistanceAnalysis::propagate(Edge &edge, std::int32_t distance) {
  if (enter(indexOf(edge), distance)) {
    runStack();
  }
}

// Treats the expression as if the given process read it at this distance, and offers the crossing
// cost to the writers in other processes. No edge of the process itself gets the distance
// directly.
void DistanceAnalysis::propagateToWriters(const Expression *expression, const Process &process,
                                          std::int32_t distance) {
  if (expression == nullptr) {
    return;
  }
  const std::int32_t offered = crossWeight(distance, process);
  for (const std::int32_t v : expression->reads) {
    if (!analyseClocks_ && isClock(v)) {
      continue;
    }
    const EdgeList *writers = writersOf(v);
    if (writers == nullptr) {
      continue;
    }
    for (const std::uint32_t x : *writers) {
      // The stack is run to its end for each writer, so the next one is judged against all
      // improvements made so far.
      if (edges_[x].process != process.getIndex() && enter(x, offered)) {
        runStack();
      }
    }
  }
}

// True when no edge of another process is filed as a writer or reader of the variable. A variable
// without filed edges is local too, which includes clocks when they are not analysed.
bool DistanceAnalysis::isLocal(const Variable &variable, const Process &process) const {
  const std::int32_t p = process.getIndex();
  for (const EdgeList *list : {writersOf(variable.getNumber()), readersOf(variable.getNumber())}) {
    if (list == nullptr) {
      continue;
    }
    for (const std::uint32_t x : *list) {
      if (edges_[x].process != p) {
        return false;
      }
    }
  }
  return true;
}

// Recomputes all distances for the query. It returns true when the query reads a location or a
// variable that some edge writes; otherwise the scanner's finding decides. Reachability does not
// depend on the query and is kept from the constructor.
bool DistanceAnalysis::setTarget(Expression *query) {
  if (query == nullptr) {
    throw Bug("The distance analysis needs a query");
  }
  for (std::uint32_t e = 0; e < edges_.size(); ++e) {
    setEdgeDistance(e, kInfinite);
  }
  for (std::uint32_t l = 0; l < locations_.size(); ++l) {
    // Gaps in the location numbering have no location object to write to.
    if (locations_[l].location != nullptr) {
      setLocationDistance(l, kInfinite);
    }
  }
  bool found = false;
  for (const std::int32_t v : query->reads) {
    const Variable *variable = system_->getVariable(v);
    if (const auto *at = dynamic_cast<const LocationVariable *>(variable)) {
      const Location *target = at->getLocation();
      const auto number = static_cast<std::size_t>(target->getNumber());
      // Checks the pointer as well as the number, since only a location that is in the table has a
      // valid range of incoming edges.
      if (number < locations_.size() && locations_[number].location == target) {
        const LocationNode &node = locations_[number];
        for (std::uint32_t k = node.incomingBegin; k < node.incomingEnd; ++k) {
          // Starting edges get distance 1. An edge that an earlier start already brought to 1 is
          // refused, so overlapping targets cost no second search.
          if (enter(incoming_[k], 1)) {
            runStack();
          }
        }
      }
      // Set even if no incoming edge could be entered: reading a location is enough for the query
      // to count as having a target.
      found = true;
    } else if (const EdgeList *writers = writersOf(v)) {
      for (const std::uint32_t x : *writers) {
        if (enter(x, 1)) {
          runStack();
        }
      }
      found = true;
    }
  }
  if (found) {
    return true;
  }
  DeadlockScanner scanner;
  query->accept(scanner);
  return !scanner.found;
}

// Summarises each process first, then prints the nodes, then the arrows. The distances are read
// from the edges themselves, so they are those of the latest setTarget or propagate call.
void DistanceAnalysis::writeMap(std::ostream &out) const {
  struct Record {
    std::int32_t minimum = kInfinite;
    std::int32_t maximum = std::numeric_limits<std::int32_t>::min();
    std::set<std::int32_t> reads;
    std::set<std::int32_t> writes;
    std::set<std::int32_t> receives;
    std::set<std::int32_t> sends;
  };
  const std::vector<ProcessRef> &processes = system_->getProcesses();
  std::vector<Record> records(processCount_);
  std::vector<const Process *> irrelevant;
  std::set<std::int32_t> variables;
  std::set<std::int32_t> channels;
  const auto shared = [&](std::int32_t v, const Process &p) {
    const Variable *variable = system_->getVariable(v);
    // Variables used by a single process are left out, as they connect nothing in the drawing.
    return variable != nullptr && !isLocal(*variable, p);
  };
  for (std::uint32_t p = 0; p < processCount_; ++p) {
    const Process &process = *processes[p];
    Record &r = records[p];
    std::set<std::int32_t> ownVariables;
    std::set<std::int32_t> ownChannels;
    for (const EdgeRef &e : process.getEdges()) {
      for (const std::int32_t v : e->getReads()) {
        if (shared(v, process)) {
          r.reads.insert(v);
          ownVariables.insert(v);
        }
      }
      for (const std::int32_t v : e->getWrites()) {
        if (shared(v, process)) {
          r.writes.insert(v);
          ownVariables.insert(v);
        }
      }
      for (const std::int32_t c : e->getChannels()) {
        if (c > 0) {
          r.sends.insert(c);
          // Receives are kept only for channels that some edge sends on, whereas sends are kept
          // regardless.
          ownChannels.insert(c);
        } else if (c < 0 && entry(senders_, -c) != nullptr) {
          r.receives.insert(-c);
          ownChannels.insert(-c);
        }
      }
      r.minimum = std::min(r.minimum, e->getDistance());
      r.maximum = std::max(r.maximum, e->getDistance());
    }
    // The minimum stays infinite if no edge was reached or the process has no edges. Such a
    // process is only listed by name, and its variables and channels get no node unless a relevant
    // process uses them too.
    if (r.minimum == kInfinite) {
      irrelevant.push_back(&process);
    } else {
      variables.insert(ownVariables.begin(), ownVariables.end());
      channels.insert(ownChannels.begin(), ownChannels.end());
    }
  }

  out << "digraph distances {\n";
  out << "  params[shape=box,label=\"Edge distance       = " << edgeWeight_
      << "\\nProcess distance   = " << processWeight_
      << "\\nProcess L distance = " << processLocationWeight_
      << "\\nProcess E distance = " << processEdgeWeight_
      << "\\nAnalysing clocks   : " << (analyseClocks_ ? 1 : 0);
  if (!irrelevant.empty()) {
    out << "\\nIrrelevant processes:\\n" << irrelevant.front()->getName();
    for (std::size_t k = 1; k < irrelevant.size(); ++k) {
      // Breaks the label after every third name: k = 3 puts the fourth name on a new line.
      out << (k % 3 == 0 ? ",\\n" : ", ") << irrelevant[k]->getName();
    }
    out << ".";
  }
  out << "\"];\n";

  out << "  subgraph cluste_procs {\n    node [shape=ellipse,style=filled];\n";
  for (std::uint32_t p = 0; p < processCount_; ++p) {
    const Record &r = records[p];
    if (r.minimum == kInfinite) {
      continue;
    }
    const Process &process = *processes[p];
    out << "    proc" << p << "[label=\"" << process.getName()
        << "\\n(L=" << process.getLocations().size() << ",E=" << process.getEdges().size()
        << ")\\n[" << r.minimum << ":";
    // A finite minimum with an infinite maximum means that only some of the process's edges were
    // reached, shown for instance as [1:inf].
    if (r.maximum == kInfinite) {
      out << "inf";
    } else {
      out << r.maximum;
    }
    out << "]\"];\n";
  }
  out << "  }\n";

  out << "  subgraph cluste_vars {\n    node [shape=rectangle,color=blue];\n";
  for (const std::int32_t v : variables) {
    out << "    var" << v << "[label=\"" << system_->getVariable(v)->getName() << "\"];\n";
  }
  out << "  }\n";

  out << "  subgraph cluste_chans {\n    node [shape=diamond,color=red];\n";
  for (const std::int32_t c : channels) {
    out << "    chan" << c << "[label=\"" << channelName(c) << "\"];\n";
  }
  out << "  }\n";

  for (std::uint32_t p = 0; p < processCount_; ++p) {
    const Record &r = records[p];
    // The same test as above, so arrows join only nodes that have been printed. Writes and sends
    // point away from the process, reads and receives towards it.
    if (r.minimum == kInfinite) {
      continue;
    }
    out << "  edge[style=bold,color=blue,weight=100];\n";
    for (const std::int32_t v : r.writes) {
      out << "    proc" << p << " -> var" << v << ";\n";
    }
    for (const std::int32_t c : r.sends) {
      out << "    proc" << p << " -> chan" << c << ";\n";
    }
    out << "  edge [style=solid,color=darkgreen,weight=1];\n";
    for (const std::int32_t v : r.reads) {
      out << "    var" << v << " -> proc" << p << ";\n";
    }
    for (const std::int32_t c : r.receives) {
      out << "    chan" << c << " -> proc" << p << ";\n";
    }
  }
  out << "}\n";
  out.flush();
}
