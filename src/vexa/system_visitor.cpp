// The walk of TimedAutomataSystem::accept: globals, templates, dynamic templates, instances and
// processes, IO declarations, progress measures, gantt charts.
#include "vexa/system_visitor.h"

#include "vexa/system.h"

namespace VEXA {

namespace {

// Only the symbols of this frame, in frame order; parents are not included.
void visitFrame(SystemVisitor &visitor, const frame_t &frame) {
  // The size is read again on each pass, so symbols a visitor appends during the walk are visited
  // as well.
  for (std::uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
    symbol_t symbol = frame[i];
    type_t type = symbol.getType();
    void *data = symbol.getData();
    // Tested on the outermost node and before the data, so a typedef without a record is reported
    // too.
    if (type.getKind() == TYPEDEF) {
      visitor.visitTypeDef(symbol);
      continue;
    }
    // An array counts by its element type: an array of const int gives INT and is visited as a
    // variable.
    type_t base = type.stripArray();
    bool variable = base.is(INT) || base.is(DOUBLE) || base.is(BOOL) || base.is(CLOCK) ||
                    base.is(CHANNEL) || base.is(SCALAR) || base.getKind() == RECORD;
    if (variable && data) {
      visitor.visitVariable(*static_cast<variable_t *>(data));
    } else if (!data) {
      continue; // a parameter or another symbol without a record
    } else if (base.is(LOCATION)) {
      visitor.visitLocation(*static_cast<location_t *>(data));
    } else if (base.is(FUNCTION)) {
      visitor.visitFunction(*static_cast<function_t *>(data));
    } else if (base.is(INSTANCE_LINE)) {
      visitor.visitInstanceLine(*static_cast<instance_line_t *>(data));
    }
  }
}

void visitTemplate(SystemVisitor &visitor, template_t &templ) {
  // A false answer skips the contents and visitTemplateAfter as well.
  if (!visitor.visitTemplateBefore(templ)) {
    return;
  }
  visitFrame(visitor, templ.frame);
  for (edge_t &e : templ.edges) {
    visitor.visitEdge(e);
  }
  for (message_t &m : templ.messages) {
    visitor.visitMessage(m);
  }
  for (update_t &u : templ.updates) {
    visitor.visitUpdate(u);
  }
  for (condition_t &c : templ.conditions) {
    visitor.visitCondition(c);
  }
  visitor.visitTemplateAfter(templ);
}

} // namespace

void TimedAutomataSystem::accept(SystemVisitor &visitor) {
  visitor.visitSystemBefore(this);
  visitFrame(visitor, global.frame);
  for (template_t &t : templates) {
    visitTemplate(visitor, t);
  }
  // Visited even when only declared so far; `isDefined` is not looked at.
  for (template_t &t : dynamicTemplates) {
    visitTemplate(visitor, t);
  }
  // visitFrame passes over instances and processes, so a second pass over the global frame reports
  // them, after the templates. initTemplate gives templates an instance type too, so visitInstance
  // is also called for their symbols.
  for (std::uint32_t i = 0; i < global.frame.getSize(); ++i) {
    symbol_t symbol = global.frame[i];
    type_t type = symbol.getType().stripArray();
    void *data = symbol.getData();
    if (!data) {
      continue;
    }
    if (type.is(PROCESS) || type.is(PROCESS_SET)) {
      visitor.visitProcess(*static_cast<instance_t *>(data));
    } else if (type.is(INSTANCE) || type.is(LSC_INSTANCE)) {
      visitor.visitInstance(*static_cast<instance_t *>(data));
    }
  }
  // This list and the next two are read from the global declarations only.
  for (iodecl_t &io : global.iodecl) {
    visitor.visitIODecl(io);
  }
  for (progress_t &p : global.progress) {
    visitor.visitProgressMeasure(p);
  }
  for (gantt_t &g : global.gantt) {
    visitor.visitGanttChart(g);
  }
  visitor.visitSystemAfter(this);
}

} // namespace VEXA
