#pragma once
#include "vexa/records.h"
#include "vexa/symbols.h"

namespace VEXA {

class TimedAutomataSystem;

/// Visitor over a whole parsed model (TimedAutomataSystem::accept). Every operation does nothing
/// by default; visitTemplateBefore returns true, false skipping the template. Records are passed
/// by reference and may be changed.
class SystemVisitor {
public:
  virtual ~SystemVisitor() = default;
  virtual void visitSystemBefore(TimedAutomataSystem *) {}
  virtual void visitSystemAfter(TimedAutomataSystem *) {}
  virtual void visitVariable(variable_t &) {}
  virtual bool visitTemplateBefore(template_t &) { return true; }
  virtual void visitTemplateAfter(template_t &) {}
  virtual void visitLocation(location_t &) {}
  virtual void visitEdge(edge_t &) {}
  virtual void visitInstance(instance_t &) {}
  virtual void visitProcess(instance_t &) {}
  virtual void visitFunction(function_t &) {}
  virtual void visitTypeDef(symbol_t) {}
  virtual void visitIODecl(iodecl_t &) {}
  virtual void visitProgressMeasure(progress_t &) {}
  virtual void visitGanttChart(gantt_t &) {}
  virtual void visitInstanceLine(instance_line_t &) {}
  virtual void visitMessage(message_t &) {}
  virtual void visitCondition(condition_t &) {}
  virtual void visitUpdate(update_t &) {}
};

} // namespace VEXA
