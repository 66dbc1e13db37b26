#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/object.h"
#include "model/expression.h"
#include "model/model_visitor.h"

class Edge;
using EdgeRef = base::ObjectRef<Edge>;

/// Two bit vectors of equal length over channel numbers, one per direction of synchronisation:
/// bit c - 1 stands for channel c. A location keeps one for the channels its outgoing edges use,
/// so two processes that cannot synchronise are told apart without evaluating a guard.
class ChannelBitPair {
public:
  ChannelBitPair() = default;
  /// Zeroed vectors of (channels + 31) / 32 words each.
  explicit ChannelBitPair(std::int32_t channels);

  void setReceive(std::int32_t bit);
  void setSend(std::int32_t bit);
  /// True when this pair's receive bits meet the other's send bits, or its send bits meet the
  /// other's receive bits.
  bool canSynchronise(const ChannelBitPair &other) const;
  /// True when a bit is set in either vector.
  bool any() const;
  const std::vector<std::uint32_t> &receiveBits() const { return receive_; }
  const std::vector<std::uint32_t> &sendBits() const { return send_; }

private:
  std::vector<std::uint32_t> receive_;
  std::vector<std::uint32_t> send_;
};

/// One rate equation of a location's invariant: the clock, its rate, whether the rate is a
/// double-valued expression, and whether it is not a constant (it reads some variable or clock).
/// The two differ: an integer variable as rate is not double-valued but not constant either, and
/// only a rate that is not constant keeps a concrete simulation from solving enabling times.
struct ClockRate {
  ExpressionRef clock;
  ExpressionRef rate;
  bool doubleValued;
  bool nonConstant = false;
};

/// A location of a process of the runtime model. Not counted: the system's location table owns
/// every location, and states refer to them by plain pointer.
class Location : public ModelElement {
public:
  /// Empty channel pairs, no expressions, empty texts, no active clocks, counters 0.
  Location(std::int32_t number, std::int32_t processIndex, std::int32_t localIndex,
           std::string name, bool committed, bool urgent);

  void accept(ModelVisitor &visitor) override { visitor.visitLocation(*this); }

  std::int32_t getNumber() const { return number_; }
  std::int32_t getLocalIndex() const { return localIndex_; }
  std::int32_t getProcessIndex() const { return processIndex_; }
  const std::string &getName() const { return name_; }
  bool isCommitted() const { return committed_; }
  bool isUrgent() const { return urgent_; }
  bool isLoopEntry() const { return loopEntry_; }
  void setLoopEntry(bool flag) { loopEntry_ = flag; }
  /// Some outgoing edge has a guard with double values (it cannot be a zone).
  bool hasDoubleGuard() const { return doubleGuard_; }
  void setDoubleGuard(bool flag) { doubleGuard_ = flag; }
  /// Some outgoing edge has a guard marked `Edge::isGeneralGuard`: a concrete simulation cannot
  /// tell from the clock rates when it becomes enabled. Narrower than `hasDoubleGuard`.
  bool hasGeneralGuard() const { return generalGuard_; }
  void setGeneralGuard(bool flag) {
    generalGuard_ = flag;
    idle_ = idle_ && !flag;
  }
  /// Nothing here can ever act in a run: no edge leaves it in its process, and it has no
  /// invariant (the constant true counts as none), clock rate, general guard, committed or urgent
  /// mark, so the per-step scans of a run may pass it by. `Process::analyse` sets it once the
  /// outgoing edges are known; giving the location any of those marks later clears it. False until
  /// then.
  bool isIdle() const { return idle_; }
  /// Sets the flag when `leavingEdges` is false and the location has none of those marks.
  void markIdle(bool leavingEdges);

  /// The distance heuristic's estimate of how far the query's target is from here (2147483647:
  /// never), and whether any run can get here at all; -1 and false until an analysis writes them.
  std::int32_t getDistance() const { return distance_; }
  void setDistance(std::int32_t distance) { distance_ = distance; }
  bool isReachable() const { return reachable_; }
  void setReachable(bool flag) { reachable_ = flag; }

  /// Channels of the non-broadcast synchronisations of the outgoing edges.
  ChannelBitPair &getChannels() { return channels_; }
  const ChannelBitPair &getChannels() const { return channels_; }
  /// The same restricted to urgent channels.
  ChannelBitPair &getUrgentChannels() { return urgentChannels_; }
  const ChannelBitPair &getUrgentChannels() const { return urgentChannels_; }
  /// Outgoing edges that synchronise on an urgent non-broadcast channel.
  const std::vector<EdgeRef> &getUrgentEdges() const { return urgentEdges_; }
  void addUrgentEdge(Edge *edge);
  /// Outgoing edges that send on an urgent broadcast channel.
  const std::vector<EdgeRef> &getUrgentBroadcastSends() const { return urgentBroadcastSends_; }
  void addUrgentBroadcastSend(Edge *edge);

  /// Stores the invariant and its text; every variable it reads becomes live here.
  void setInvariant(ExpressionRef invariant, std::string text);
  Expression *getInvariant() const { return invariant_.get(); }
  const std::string &getInvariantText() const { return invariantText_; }
  void setExponentialRate(ExpressionRef rate, std::string text);
  Expression *getExponentialRate() const { return exponentialRate_.get(); }
  const std::string &getExponentialRateText() const { return exponentialRateText_; }
  void setCostRate(ExpressionRef rate) { costRate_ = std::move(rate); }
  Expression *getCostRate() const { return costRate_.get(); }
  /// Appends one rate equation; rates stay in declaration order.
  void addRate(ExpressionRef clock, ExpressionRef rate, bool doubleValued,
               bool nonConstant = false);
  const std::vector<ClockRate> &getRates() const { return rates_; }

  /// Clocks with a bound here, one bit per clock; empty until computed.
  std::vector<std::uint32_t> &getActiveClocks() { return activeClocks_; }
  const std::vector<std::uint32_t> &getActiveClocks() const { return activeClocks_; }
  /// Variables read here or later before being written.
  std::set<std::int32_t> &getLiveVariables() { return liveVariables_; }
  const std::set<std::int32_t> &getLiveVariables() const { return liveVariables_; }

  /// Statistics of simulation runs.
  std::int32_t getEntryCount() const { return entryCount_; }
  void setEntryCount(std::int32_t count) { entryCount_ = count; }
  void countEntry() { ++entryCount_; }
  double getTimeSpent() const { return timeSpent_; }
  void setTimeSpent(double time) { timeSpent_ = time; }

  /// The invariant line of the process listing: "{ ", invariant text, "}" and an end of line.
  void printInvariant(std::ostream &out) const;

private:
  std::int32_t number_;
  std::int32_t localIndex_;
  bool committed_;
  bool urgent_;
  bool loopEntry_ = false;
  bool doubleGuard_ = false;
  bool generalGuard_ = false;
  bool idle_ = false;
  bool reachable_ = false;
  std::int32_t distance_ = -1;
  std::string name_;
  ChannelBitPair channels_;
  ChannelBitPair urgentChannels_;
  std::vector<EdgeRef> urgentEdges_;
  std::vector<EdgeRef> urgentBroadcastSends_;
  ExpressionRef costRate_;
  std::vector<ClockRate> rates_;
  ExpressionRef invariant_;
  ExpressionRef exponentialRate_;
  std::string invariantText_;
  std::string exponentialRateText_;
  std::int32_t processIndex_;
  std::vector<std::uint32_t> activeClocks_;
  std::set<std::int32_t> liveVariables_;
  std::int32_t entryCount_ = 0;
  double timeSpent_ = 0.0;
};

/// The system's table of locations. Locations of static processes are records in one vector
/// reserved up front, so a location's number is its position and pointers to records never move
/// (the state storage turns a pointer into its number by its distance from the first record).
/// Locations of dynamically created processes are allocated one by one and numbered on after the
/// records.
class LocationTable {
public:
  /// Room for n static records. Adding more static locations than reserved throws Bug, since the
  /// records would move under the pointers that states hold.
  void reserve(std::size_t n);
  /// Appends a location numbered with the count of locations of its kind before it (dynamic ones
  /// after all records) and returns it.
  Location *addLocation(std::int32_t processIndex, std::int32_t localIndex, std::string name,
                        bool committed, bool urgent, bool dynamic);
  /// The location of that number, static or dynamic; null when there is none.
  Location *getLocation(std::int32_t number);
  const Location *getLocation(std::int32_t number) const;
  /// The number of static records.
  std::int32_t size() const { return static_cast<std::int32_t>(records_.size()); }
  std::int32_t dynamicSize() const { return static_cast<std::int32_t>(dynamic_.size()); }
  /// Deletes the dynamic locations from the n-th on.
  void truncateDynamic(std::int32_t n);
  std::vector<Location> &records() { return records_; }
  const std::vector<Location> &records() const { return records_; }

private:
  std::vector<Location> records_;
  std::vector<std::unique_ptr<Location>> dynamic_;
};
