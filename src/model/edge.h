#pragma once
#include <cstdint>
#include <forward_list>
#include <iosfwd>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "model/clock_value_flow.h"
#include "model/expression.h"
#include "model/model_visitor.h"

class Location;
class Process;

/// One edge of the runtime model, after select expansion and branch-point merging: its guard, in
/// constraint form and as a predicate, its synchronisation, update and probability weight, with
/// their model texts, and the identities of the model edges it stands for.
class Edge : public base::Object, public ModelElement {
public:
  /// One model edge this edge stands for: the edge's number in its template and the values of
  /// its selects.
  struct Identity {
    std::int32_t edgeNumber;
    std::vector<std::int32_t> selectValues;
  };

  /// Empty texts, no locations, no expressions, empty channel set, counters 0.
  Edge() = default;

  void accept(ModelVisitor &visitor) override { visitor.visitEdge(*this); }

  void setGuard(ExpressionRef guard, ExpressionRef guardConstraint, std::string text);
  /// The synchronisation evaluates to a signed channel number; `channels` holds every number it
  /// can denote (+c send or no direction, -c receive) and is copied.
  void setSync(ExpressionRef sync, const std::set<std::int32_t> &channels, std::string text);
  void setUpdate(ExpressionRef update, std::string text);
  void setProbability(ExpressionRef weight, std::string text);

  /// Prepends an identity: the newest is written first.
  void addIdentity(std::int32_t edgeNumber, std::vector<std::int32_t> selectValues);
  const std::forward_list<Identity> &getIdentities() const { return identities_; }

  /// The guard predicate on the state; non-zero is true (no guard: true).
  bool isEnabled(PublicState *state) const;
  /// The guard constraint on the state (it narrows the state's clock part); non-zero is true
  /// (no constraint: true).
  bool applyGuard(PublicState *state) const;
  /// A copy of the update's write set: the variables it certainly writes.
  std::set<std::int32_t> getWrites() const;
  /// The variables the update may write, in function bodies and through reference arguments
  /// too; the write set included. Set by the model compiler.
  std::set<std::int32_t> getMayWrites() const;
  void setMayWrites(std::set<std::int32_t> variables) { mayWrites_ = std::move(variables); }
  /// The union of the read sets of guard constraint, guard, synchronisation and update.
  std::set<std::int32_t> getReads() const;

  /// indent tabs, "P.source->P.target { ", indent tabs, "guard, sync, update }"; no end of line.
  void print(std::ostream &out, int indent) const;
  /// For every identity, newest first: "process edge select... ; " (each field followed by a
  /// blank): the edge's identity in the protocol text of transitions.
  void writeIdentity(std::ostream &out) const;
  /// The text of a transition of `edges` (null-terminated; null for none): the number of model
  /// edges it stands for, a blank, and their identities. An edge through a branch point stands
  /// for two model edges, the one out of the branch point and the one into it, so that the count
  /// names every group the text holds and reads back as the same transition.
  static void writeTransition(std::ostream &out, Edge *const *edges);

  Location *getSource() const { return source_; }
  Location *getTarget() const { return target_; }
  void setSource(Location *location) { source_ = location; }
  void setTarget(Location *location) { target_ = location; }
  Process *getProcess() const { return process_; }
  void setProcess(Process *process) { process_ = process; }

  Expression *getGuard() const { return guard_.get(); }
  Expression *getGuardConstraint() const { return guardConstraint_.get(); }
  Expression *getSync() const { return sync_.get(); }
  Expression *getUpdate() const { return update_.get(); }
  Expression *getProbability() const { return probability_.get(); }
  const std::string &getGuardText() const { return guardText_; }
  const std::string &getSyncText() const { return syncText_; }
  const std::string &getUpdateText() const { return updateText_; }
  const std::string &getProbabilityText() const { return probabilityText_; }
  const std::set<std::int32_t> &getChannels() const { return channels_; }

  /// The guard mentions clocks in a general form (double values compared with clocks) whose
  /// enabling time cannot be solved from the clock rates; set by the model compiler.
  bool isGeneralGuard() const { return generalGuard_; }
  void setGeneralGuard(bool flag) { generalGuard_ = flag; }

  /// How the update carries clock values into what it writes, for judging whether a move's
  /// updates follow a delay taken before it along a straight line. Set by the model compiler.
  const ClockValueFlow &getClockValueFlow() const { return clockValueFlow_; }
  void setClockValueFlow(ClockValueFlow flow) { clockValueFlow_ = std::move(flow); }

  bool isControllable() const { return controllable_; }
  void setControllable(bool flag) { controllable_ = flag; }
  /// 0 for an edge between two locations, else 1 + the template edge leading into the branch
  /// point it was merged through.
  std::int32_t getBranchPoint() const { return branchPoint_; }
  void setBranchPoint(std::int32_t branchPoint) { branchPoint_ = branchPoint; }
  /// Clocks the edge reads or writes, one bit per clock; empty until computed.
  std::vector<std::uint32_t> &getClocks() { return clocks_; }
  const std::vector<std::uint32_t> &getClocks() const { return clocks_; }

  /// The distance heuristic's estimate of how far the query's target is once this edge is taken
  /// (2147483647: never); -1 until an analysis writes it.
  std::int32_t getDistance() const { return distance_; }
  void setDistance(std::int32_t distance) { distance_ = distance; }

  std::int32_t getVisitCount() const { return visits_; }
  void setVisitCount(std::int32_t count) { visits_ = count; }
  void countVisit() { ++visits_; }

private:
  std::string guardText_;
  std::string syncText_;
  std::string updateText_;
  std::string probabilityText_;
  Location *source_ = nullptr;
  Location *target_ = nullptr;
  Process *process_ = nullptr;
  std::forward_list<Identity> identities_;
  bool controllable_ = false;
  bool generalGuard_ = false;
  std::int32_t branchPoint_ = 0;
  ExpressionRef sync_;
  ExpressionRef guardConstraint_;
  ExpressionRef guard_;
  ExpressionRef update_;
  ExpressionRef probability_;
  std::set<std::int32_t> channels_;
  std::set<std::int32_t> mayWrites_;
  ClockValueFlow clockValueFlow_;
  std::vector<std::uint32_t> clocks_;
  std::int32_t visits_ = 0;
  std::int32_t distance_ = -1;
};

using EdgeRef = base::ObjectRef<Edge>;
