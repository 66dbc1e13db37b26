#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/extrapolation_info.h"
#include "model/model_visitor.h"

class Location;
class System;
class Variable;

/// One process instance of the runtime model (or, for a dynamic template, the pattern of its
/// instances): its locations, edges, channel declarations and the numbers that place it in the
/// system.
class Process : public base::Object, public ModelElement {
public:
  /// n null location entries, n empty outgoing and incoming lists, no edges, index -1, owner -1,
  /// priority 0.
  Process(std::int32_t locations, std::string name);

  /// Every location in index order, every edge in order, then the process itself.
  void accept(ModelVisitor &visitor) override;
  /// "Process: name", the location count, every location with its invariant line and every
  /// edge, as the compiled-model dump shows it.
  void print(std::ostream &out) const;

  void setLocation(std::int32_t localIndex, Location *location);
  Location *getLocation(std::int32_t localIndex) const { return locations_.at(localIndex); }
  const std::vector<Location *> &getLocations() const { return locations_; }
  std::int32_t getLocationCount() const { return static_cast<std::int32_t>(locations_.size()); }
  Location *getInitialLocation() const { return initial_; }
  void setInitialLocation(Location *location) { initial_ = location; }

  /// Replaces the edge list.
  void setEdges(std::vector<EdgeRef> edges) { edges_ = std::move(edges); }
  const std::vector<EdgeRef> &getEdges() const { return edges_; }
  /// Per local location index, the edges leaving and entering it.
  std::vector<std::vector<EdgeRef>> &getOutgoing() { return outgoing_; }
  const std::vector<std::vector<EdgeRef>> &getOutgoing() const { return outgoing_; }
  std::vector<std::vector<EdgeRef>> &getIncoming() { return incoming_; }
  const std::vector<std::vector<EdgeRef>> &getIncoming() const { return incoming_; }

  /// Fills the derived tables from the edges: the outgoing and incoming lists, every edge's
  /// process, the channel and urgent-channel pairs and urgent edge lists of the locations; unless
  /// tablesOnly, also the loop entries, the local clock bounds (fixpoint backwards over the edges;
  /// with propagateCopies, bounds flow through clock copies x := y) and the live variables. A
  /// repeated call gives the same tables. Bug for an edge on an unregistered channel.
  void analyse(System &system, bool propagateCopies, bool tablesOnly);
  /// The local clock bounds of a location, by local index: the constants its clocks meet here or
  /// later before a reset. Clock 0 only until analysed.
  const ExtrapolationInfo &getBounds(std::int32_t localIndex) const;
  /// Every location's bounds set back to what its invariant and outgoing edges compare, dropping
  /// what propagation added. Needs the edge tables of `analyse`.
  void resetLocalBounds();
  /// The backward fixpoint of the bounds over the edges: a bound flows from an edge's target to
  /// its source unless the edge certainly writes the clock; with propagateCopies the bounds of
  /// every clock an edge may write also go to every clock it reads, those of the target and,
  /// when given, those of `context` (bounds that hold wherever the edge leads). True when a bound
  /// grew.
  bool propagateBounds(System &system, bool propagateCopies, const ExtrapolationInfo *context);

  /// Mark a channel in the input, output and CSP declaration sets. A set is allocated on first
  /// use with (channels + 32) / 32 zeroed words for the channels registered so far, and grows if
  /// a later channel lies beyond it.
  void markChannelInSet1(std::int32_t channel);
  void markChannelInSet2(std::int32_t channel);
  void markChannelInSet3(std::int32_t channel);
  /// The sets, one bit per channel number; empty while nothing was marked.
  const std::vector<std::uint32_t> &getInputChannels() const { return inputs_; }
  const std::vector<std::uint32_t> &getOutputChannels() const { return outputs_; }
  const std::vector<std::uint32_t> &getCspChannels() const { return csp_; }

  // The parts of a dynamic template that a spawn instantiates (not owned: the system owns every
  // variable).
  std::vector<Variable *> &getClocks() { return clocks_; }
  std::vector<Variable *> &getParameters() { return parameters_; }
  std::vector<Variable *> &getVariables() { return variables_; }
  std::vector<Variable *> &getDoubles() { return doubles_; }
  std::vector<ExpressionRef> &getInstanceExpressions() { return instanceExpressions_; }

  std::int32_t getIndex() const { return index_; }
  void setIndex(std::int32_t index) { index_ = index; }
  const std::string &getName() const { return name_; }
  const std::string &getTemplateName() const { return templateName_; }
  void setTemplateName(std::string name) { templateName_ = std::move(name); }
  /// Local parameter names with the text of their values.
  std::vector<std::pair<std::string, std::string>> &getParameterTexts() { return parameterTexts_; }
  const std::vector<std::pair<std::string, std::string>> &getParameterTexts() const {
    return parameterTexts_;
  }
  std::int32_t getPriority() const { return priority_; }
  void setPriority(std::int32_t priority) { priority_ = priority; }
  /// The player or group the process belongs to; -1 when none.
  std::int32_t getOwner() const { return owner_; }
  void setOwner(std::int32_t owner) { owner_ = owner; }
  std::int32_t getInstanceNumber() const { return instanceNumber_; }
  void setInstanceNumber(std::int32_t number) { instanceNumber_ = number; }
  std::int32_t getDynamicTemplateIndex() const { return dynamicTemplateIndex_; }
  void setDynamicTemplateIndex(std::int32_t index) { dynamicTemplateIndex_ = index; }

private:
  ExtrapolationInfo localBoundsOf(Location &location);

  Location *initial_ = nullptr;
  std::vector<Location *> locations_;
  std::vector<Variable *> clocks_;
  std::vector<std::vector<EdgeRef>> outgoing_;
  std::vector<std::vector<EdgeRef>> incoming_;
  std::vector<ExtrapolationInfo> bounds_;
  std::vector<EdgeRef> edges_;
  std::vector<Variable *> parameters_;
  std::vector<Variable *> variables_;
  std::vector<Variable *> doubles_;
  std::vector<ExpressionRef> instanceExpressions_;
  std::vector<std::uint32_t> inputs_;
  std::vector<std::uint32_t> outputs_;
  std::vector<std::uint32_t> csp_;
  std::int32_t index_ = -1;
  std::string name_;
  std::string templateName_;
  std::vector<std::pair<std::string, std::string>> parameterTexts_;
  std::int32_t priority_ = 0;
  std::int32_t owner_ = -1;
  std::int32_t instanceNumber_ = 0;
  std::int32_t dynamicTemplateIndex_ = -1;
};

using ProcessRef = base::ObjectRef<Process>;
