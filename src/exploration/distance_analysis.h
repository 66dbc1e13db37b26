#pragma once
// The static estimate behind the target-distance search order: how many steps, weighted, each
// edge and location of the model is from satisfying the query. The model is read as a graph of
// processes, variables and channels; distances start at the edges that can change what the query
// reads and flow backwards along each process's control flow, to the writers of the variables an
// edge reads, and to synchronisation partners.
//
// Distances are int32: 2147483647 is infinite (cannot help reach the target); finite ones
// saturate at 2147483646.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "model/expression_visitor.h"
#include "model/system.h"

class Edge;
class Expression;
class Process;
class Variable;

namespace distance {
/// The distance of what cannot lead to the target.
constexpr std::int32_t kInfinite = 2147483647;
/// The largest finite distance: every sum that would reach or pass kInfinite gives this.
constexpr std::int32_t kSaturated = 2147483646;
} // namespace distance

/// The value of the integer environment switch `name`: `defaultValue` when it is not set,
/// otherwise its text read as a base-10 number (leading blanks and a sign allowed, trailing text
/// ignored, no digits give 0). A number outside the signed 32-bit range writes
/// `Error reading "NAME" variable` and a newline to stderr and ends the process with status 1.
std::int32_t readEnvironmentInt(const char *name, std::int32_t defaultValue);

/// acc + weight wrapped to 32 bits; kSaturated when the sum wrapped below acc (a negative weight
/// always does) or reached kInfinite.
std::int32_t addSaturated(std::int32_t acc, std::int32_t weight);

/// Finds the deadlock predicate (or its negation) anywhere in a query: compound expressions hand
/// the visitor to their operands themselves.
class DeadlockScanner : public ExpressionVisitor {
public:
  void visitDeadlockExpr(DeadlockExpr &) override { found = true; }
  void visitNotDeadlockExpr(NotDeadlockExpr &) override { found = true; }

  bool found = false;
};

/// The graph of one compiled model and the distances of its edges and locations for one query.
/// Construction reads the weight switches, files every edge of the static processes under the
/// variables it reads and writes and the channels it uses, and marks the locations some run can
/// reach (`Location::isReachable`). `setTarget` then writes `Edge::getDistance` and
/// `Location::getDistance` into the model, where they stay until the next analysis.
///
/// Every order is fixed by the model, never by addresses: variables by number, channels by
/// number, edges by process number and then their place in the process's edge list. Distances
/// and the map are the same in every run.
class DistanceAnalysis {
public:
  /// Reads KARVEL_DIST_EDGE (default 3), KARVEL_DIST_PROC (1), KARVEL_DIST_PROCL (0),
  /// KARVEL_DIST_PROCE (0) with `readEnvironmentInt`, then KARVEL_DIST_CLOCKS by presence, and
  /// builds the graph. Linear in the model's edges, variable references and channel entries,
  /// plus the reachability fixed point.
  explicit DistanceAnalysis(System &system);
  DistanceAnalysis(const DistanceAnalysis &) = delete;
  DistanceAnalysis &operator=(const DistanceAnalysis &) = delete;

  /// Writes the distances for `query` (which must not be null): every edge and location of the
  /// static processes starts infinite; the edges that enter a location the query names, and the
  /// writers of a variable it reads, get 1 and pass it on. True when the heuristic applies: the
  /// query named a location or a written variable, or else holds no deadlock predicate (then
  /// every distance stays infinite). False for a deadlock query.
  bool setTarget(Expression *query);

  /// The graph as Graphviz text ("digraph distances"): the weights, the processes with their
  /// distance ranges, the shared variables and channels they use, and who writes, reads, sends
  /// and receives what. Processes without a finite distance are only named in the parameter box.
  /// Flushes the stream.
  void writeMap(std::ostream &out) const;

  /// Whether `edge` of `process` can ever be taken, judged from the model's text: its source is
  /// reachable and, when it synchronises, some entry of its channel set is no channel, a
  /// broadcast send, or has a partner edge of another process whose source is reachable.
  bool isPossible(const Edge &edge, const Process &process) const;
  /// Gives `edge` the distance `distance` when that improves it and the edge is possible, and
  /// passes the improvement on: to the edges entering its source (+ edge weight), to the writers
  /// in other processes of what it and its target's invariant read (two process crossings), and
  /// to its synchronisation partners in other processes (one crossing; broadcast sends pass
  /// nothing to their receivers). Runs on an explicit stack in depth-first order: the depth of
  /// a chain of improvements costs heap, not call stack.
  void propagate(Edge &edge, std::int32_t distance);
  /// Passes `distance` plus one process crossing on to every writer, in a process other than
  /// `process`, of a variable `expression` reads (clocks only when clocks are analysed). A null
  /// expression does nothing.
  void propagateToWriters(const Expression *expression, const Process &process,
                          std::int32_t distance);
  /// True when only edges of `process` read or write `variable` (also when none does).
  bool isLocal(const Variable &variable, const Process &process) const;
  /// `distance` plus the cost of leaving `process`: the process weight, the per-location weight
  /// times its locations and the per-edge weight times its edges (products wrap in 32 bits).
  /// Infinite stays infinite.
  std::int32_t crossWeight(std::int32_t distance, const Process &process) const;

  std::int32_t getEdgeWeight() const { return edgeWeight_; }
  std::int32_t getProcessWeight() const { return processWeight_; }
  std::int32_t getProcessLocationWeight() const { return processLocationWeight_; }
  std::int32_t getProcessEdgeWeight() const { return processEdgeWeight_; }
  bool analysesClocks() const { return analyseClocks_; }
  /// The most frames the propagation stack held at once since construction.
  std::size_t peakStackDepth() const { return peakStackDepth_; }

private:
  /// An edge of a static process, with its place in the flat lists below.
  struct EdgeNode {
    Edge *edge;
    std::int32_t process;
    std::uint32_t source; ///< location number
    std::uint32_t target;
    /// Variables whose writers an improvement reaches: the reads of the guard predicate, the
    /// guard constraint, the synchronisation, the update and the target's invariant, in that
    /// order, each ascending; positions in `writerReads_`.
    std::uint32_t readsBegin;
    std::uint32_t readsEnd;
    /// Entries of the channel set, ascending; positions in `channelEntries_`.
    std::uint32_t channelsBegin;
    std::uint32_t channelsEnd;
  };
  /// A location of a static process: its process and its edges (positions in `incoming_` and
  /// `outgoing_`, in the process's list order).
  struct LocationNode {
    Location *location;
    std::int32_t process;
    std::uint32_t incomingBegin;
    std::uint32_t incomingEnd;
    std::uint32_t outgoingBegin;
    std::uint32_t outgoingEnd;
  };
  /// One edge whose improvement is being passed on.
  struct Frame {
    std::uint32_t edge;
    std::int32_t sameProcess; ///< distance + edge weight, for the edges entering the source
    std::int32_t partner;     ///< one crossing, for synchronisation partners
    std::int32_t writer;      ///< two crossings, for writers of what the edge reads
    std::uint32_t phase;      ///< 0 entering edges, 1 writers, 2 partners, 3 done
    std::uint32_t cursor;     ///< position in the phase's outer list
    std::uint32_t inner;      ///< position in the current writer or partner list
  };

  using EdgeList = std::vector<std::uint32_t>;

  void fileEdge(std::uint32_t index, const Expression *expression, bool withClocks);
  void addTo(std::vector<EdgeList> &lists, std::int32_t key, std::uint32_t edge);
  void computeReachability();
  bool possible(std::uint32_t edge, std::int32_t process) const;
  bool hasPartner(const EdgeList *partners, std::int32_t process) const;
  bool isClock(std::int32_t variable) const;
  const EdgeList *writersOf(std::int32_t variable) const;
  const EdgeList *readersOf(std::int32_t variable) const;
  const EdgeList *partnersOf(std::int32_t entry) const;
  void indexEdges();
  std::size_t slotOf(const Edge *edge) const;
  std::uint32_t indexOf(const Edge &edge) const;
  std::int32_t crossWeight(std::int32_t distance, std::int32_t process) const;
  /// Step 1 of an improvement: true when `edge` took `distance`; then its frame is pushed.
  bool enter(std::uint32_t edge, std::int32_t distance);
  /// The next edge the top frame passes its improvement to, with the distance it offers.
  bool nextChild(Frame &frame, std::uint32_t &child, std::int32_t &offered) const;
  /// In phase 1 the writers, in phase 2 the partners, of the keys from the frame's cursor to
  /// `end`: the next edge not of `process`, resuming where the frame stopped.
  bool nextInOtherProcess(Frame &frame, std::uint32_t end, std::int32_t process,
                          std::uint32_t &child) const;
  void runStack();
  void setEdgeDistance(std::uint32_t edge, std::int32_t distance);
  void setLocationDistance(std::uint32_t location, std::int32_t distance);

  std::int32_t edgeWeight_;
  std::int32_t processWeight_;
  std::int32_t processLocationWeight_;
  std::int32_t processEdgeWeight_;
  bool analyseClocks_;
  SystemRef system_;
  std::uint32_t processCount_;

  std::vector<EdgeNode> edges_;
  std::vector<LocationNode> locations_; ///< by location number
  /// Edge index by edge, an open-addressing table (lookups only; nothing is ordered by it).
  std::vector<std::pair<const Edge *, std::uint32_t>> edgeSlots_;
  EdgeList incoming_;
  EdgeList outgoing_;
  std::vector<std::int32_t> writerReads_;
  std::vector<std::int32_t> channelEntries_;
  std::vector<std::uint8_t> clockVariables_; ///< by variable number
  /// By variable number and by channel number; an empty list is no entry.
  std::vector<EdgeList> writers_;
  std::vector<EdgeList> readers_;
  std::vector<EdgeList> senders_;
  std::vector<EdgeList> receivers_;

  std::vector<std::uint8_t> reachable_;    ///< by location number
  std::vector<std::int32_t> edgeDistance_; ///< by edge index
  std::vector<Frame> stack_;
  std::size_t peakStackDepth_ = 0;
};
