// Copies of templates made through the builder callbacks: the observer starts from the scenario
// template's declarations, and every process whose template is shared gets a template of its own.
#include <stdexcept>

#include "compiler/scenario_translator.h"
#include "vexa/kind.h"
#include "vexa/parser/parser.h"
#include "vexa/system.h"

void Translator::beginTemplateCopy(VEXA::template_t &source, const std::string &name) {
  // The new template's parameters are the source's own symbols.
  params = source.parameters;
  SystemBuilder::procBegin(name.c_str(), true, "", "");
  VEXA::template_t *copy = currentTemplate;
  model().copyVariablesFromTo(&source, copy);
  // Functions are declared afresh from their text, so that their symbols belong to the copy.
  std::string text;
  for (const VEXA::function_t &f : source.functions) {
    text += f.toString() + "\n";
  }
  // Syntax errors reach the model's error list through this builder.
  VEXA::parseTextModelPart(text.c_str(), this, true, VEXA::S_DECLARATION, "");
  copy->unbound = source.unbound;
}

VEXA::template_t *Translator::copyTemplate(VEXA::template_t &source,
                                           const std::string &processName) {
  // An edge into or out of a branch point has no location to name its end by.
  if (!source.branchpoints.empty()) {
    throw std::runtime_error("The template " + source.uid.getName() +
                             " has branch points and cannot be copied");
  }
  const std::string name = processName + "Template";
  VEXA::template_t *remembered = currentTemplate;
  beginTemplateCopy(source, name);
  VEXA::template_t *copy = currentTemplate;

  for (const VEXA::location_t &l : source.locations) {
    const std::string &locationName = l.uid.getName();
    copy->addLocation(locationName, l.invariant, VEXA::expression_t());
    if (l.uid == source.init) {
      procStateInit(locationName.c_str());
    }
    if (l.uid.getType().is(VEXA::COMMITTED)) {
      procStateCommit(locationName.c_str());
    } else if (l.uid.getType().is(VEXA::URGENT)) {
      procStateUrgent(locationName.c_str());
    }
  }

  for (const VEXA::edge_t &e : source.edges) {
    procEdgeBegin(e.src->uid.getName().c_str(), e.dst->uid.getName().c_str(), e.control,
                  e.actname.c_str());
    // Every binding of the selection is declared, so that labels naming any of them find it.
    for (std::uint32_t i = 0; i < e.select.getSize(); ++i) {
      typeFragments.push_back(e.select[i].getType());
      procSelect(e.select[i].getName().c_str());
    }
    if (currentEdge != nullptr) {
      // Names are looked up from the edge's own selection outwards (its parent is the copy's
      // frame), so a selected name that shadows a template or global name keeps its meaning.
      const VEXA::frame_t scope = currentEdge->select;
      currentEdge->guard = rebind(e.guard, scope);
      currentEdge->assign = rebind(e.assign, scope);
      currentEdge->sync = rebind(e.sync, scope);
    }
    procEdgeEnd(nullptr, nullptr);
  }

  if (!source.restricted.empty()) {
    copy->restricted = source.restricted;
  }
  copy->progress = source.progress;
  procEnd();
  currentTemplate = remembered;
  return copy;
}
