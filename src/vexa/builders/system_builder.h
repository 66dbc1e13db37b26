#pragma once
#include "vexa/builders/statement_builder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VEXA {

struct condition_t;
struct declarations_t;
struct edge_t;
struct gantt_t;
struct instance_line_t;
struct iodecl_t;
struct message_t;
struct update_t;

/// Fills one TimedAutomataSystem (borrowed; the builder must not outlive it) from the callbacks
/// of the XML model reader and of the parser: declarations land in the open template or in the
/// global declarations, and templates, locations, branch points, edges, instantiations, the
/// system line, priorities, scenario charts, progress measures, gantt charts and IO declarations
/// become the model's records. Model errors go to the model's error list; the build goes on.
/// Builders that translate models derive from it and rely on every callback.
class SystemBuilder : public StatementBuilder {
public:
  explicit SystemBuilder(TimedAutomataSystem *system);
  ~SystemBuilder() override;

  /// The open template's declarations, else the global ones.
  declarations_t *getCurrentDeclarations();

  variable_t *addVariable(type_t type, const char *name, expression_t init) override;
  bool addFunction(type_t type, const char *name) override;

  // Templates, locations and edges.
  void procBegin(const char *name, bool isTA, const std::string &type,
                 const std::string &mode) override;
  void procEnd() override;
  void procState(const char *name, bool hasInvariant, bool hasExpRate) override;
  void procStateCommit(const char *name) override;
  void procStateUrgent(const char *name) override;
  void procStateInit(const char *name) override;
  void procBranchpoint(const char *name) override;
  void procEdgeBegin(const char *from, const char *to, bool control, const char *actname) override;
  void procEdgeEnd(const char *from, const char *to) override;
  void procSelect(const char *id) override;
  void procGuard() override;
  void procSync(std::int32_t direction) override;
  void procUpdate() override;
  void procProb() override;
  void documentEnd() override;

  // Instantiation, system line and priorities.
  void instantiationBegin(const char *name, std::uint32_t parameters, const char *templ) override;
  void instantiationEnd(const char *name, std::uint32_t parameters, const char *templ,
                        std::uint32_t arguments) override;
  void process(const char *name) override;
  void incProcPriority() override;
  void procPriority(const char *name) override;
  void beginChanPriority() override;
  void addChanPriority(char separator) override;
  void defaultChanPriority() override;
  void beforeUpdate() override;
  void afterUpdate() override;
  void declDynamicTemplate(const std::string &name) override;

  // Scenario charts.
  void procInstanceLine() override;
  void instanceName(const char *name, bool templ) override;
  void instanceNameBegin(const char *name) override;
  void instancNameEnd(const char *name, std::uint32_t arguments) override;
  void hasPrechart(bool pch) override;
  void procMessage(const char *from, const char *to, std::int32_t loc, bool pch) override;
  void procMessage(std::int32_t direction) override;
  void procCondition(std::vector<std::string> anchors, std::int32_t loc, bool pch,
                     bool hot) override;
  void procCondition() override;
  void procLscUpdate(const char *anchor, std::int32_t loc, bool pch) override;
  void procLscUpdate() override;

  // Progress measures, gantt charts and IO declarations.
  void declProgress(bool hasGuard) override;
  void ganttDeclStart(const char *name) override;
  void ganttDeclSelect(const char *id) override;
  void ganttDeclEnd() override;
  void ganttStart() override;
  void ganttEntrySelect(const char *id) override;
  void ganttEntryEnd() override;
  void exprSync(std::int32_t direction) override;
  void declIO(const char *id, std::uint32_t params, std::uint32_t syncs) override;

protected:
  /// Pops a select type and declares `id` in `frame` as a constant over it; the type must be a
  /// bounded integer or a scalar set.
  void declareSelectSymbol(const char *id, frame_t frame);

  std::int32_t procPriorityLevel = 0;
  edge_t *currentEdge = nullptr;
  std::unique_ptr<gantt_t> currentGantt;
  condition_t *currentCondition = nullptr;
  update_t *currentUpdate = nullptr;
  message_t *currentMessage = nullptr;
  instance_line_t *currentInstanceLine = nullptr;
  iodecl_t *currentIODecl = nullptr;

private:
  /// Frame depth before the open template's frame was pushed.
  std::uint32_t templateFrameDepth_ = 1;
  void markLocation(const char *name, kind_t prefix, kind_t other);
  template_t &requireTemplate() const;
};

} // namespace VEXA
