// Observed sends of the model's processes are split in two through a committed location, so
// that the observer hears of each observed communication right after it happened: the first
// edge does what the send did and closes a global lock, the second notifies the observer on the
// observer channel and opens the lock again.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "compiler/scenario_translator.h"
#include "vexa/kind.h"
#include "vexa/system.h"

using VEXA::edge_t;
using VEXA::expression_t;
using VEXA::symbol_t;

namespace {

const char *const kUnresolved = "Unresolved symbol";

/// The symbol of an edge's end: its location, else its branch point.
symbol_t endSymbol(const VEXA::location_t *location, const VEXA::branchpoint_t *branchpoint) {
  if (location != nullptr) {
    return location->uid;
  }
  if (branchpoint != nullptr) {
    return branchpoint->uid;
  }
  throw std::runtime_error(kUnresolved);
}

bool hasSelection(const edge_t &edge) { return !edge.select.empty() && edge.select.getSize() > 0; }

} // namespace

void Translator::removeEdge(VEXA::template_t &templ, std::int32_t number) {
  const auto at = std::find_if(templ.edges.begin(), templ.edges.end(),
                               [number](const edge_t &e) { return e.nr == number; });
  if (at != templ.edges.end()) {
    templ.edges.erase(at);
  }
}

void Translator::splitObservedSends() {
  declareFlag(mayFireName, true);

  // Everything is collected before anything changes: the splits append edges to the lists
  // being read.
  std::vector<std::pair<VEXA::instance_t *, std::vector<edge_t>>> sends;
  for (VEXA::instance_t &process : model().getProcesses()) {
    VEXA::template_t *templ = process.templ;
    if (templ == nullptr || !templ->isTA || templ->uid.getName() == observerTemplateName) {
      continue;
    }
    std::vector<edge_t> observed;
    for (const edge_t &edge : templ->edges) {
      if (edge.sync.empty() || edge.sync.getSync() != VEXA::SYNC_BANG || edge.sync.getSize() == 0 ||
          !isObservedChannel(instantiate(edge.sync[0], process))) {
        continue;
      }
      // The new edges have scopes of their own, so the selected names the labels use would be
      // bound nowhere.
      if (hasSelection(edge)) {
        throw std::runtime_error("The observed send " + edge.sync.toString() + " of " +
                                 process.uid.getName() + " has a selection and cannot be split");
      }
      observed.push_back(edge);
    }
    if (!observed.empty()) {
      sends.emplace_back(&process, std::move(observed));
    }
  }

  for (auto &[process, edges] : sends) {
    VEXA::template_t &templ = *process->templ;
    std::int32_t n = 0;
    for (const edge_t &send : edges) {
      std::string name = "o_id" + std::to_string(n);
      symbol_t taken;
      while (templ.frame.resolve(name, taken)) {
        name += "o_";
      }
      const symbol_t source = endSymbol(send.src, send.srcb);
      const symbol_t target = endSymbol(send.dst, send.dstb);
      templ.addLocation(name, send.dst != nullptr ? send.dst->invariant : expression_t(),
                        expression_t());
      symbol_t middle;
      if (!templ.frame.resolve(name, middle)) {
        throw std::runtime_error(kUnresolved);
      }
      middle.setType(VEXA::type_t::createPrefix(VEXA::COMMITTED, middle.getType()));
      ++n;

      currentEdge = &templ.addEdge(source, middle, false, "SKIP");
      currentEdge->sync = send.sync;
      currentEdge->assign = appendFlagAssignment(send.assign, mayFireName, false);
      currentEdge->guard = andFlagTest(send.guard, mayFireName, true);
      currentEdge->select = VEXA::frame_t::createFrame(innermostFrame());
      origins.edges[{templ.uid.getName(), currentEdge->nr}] = send.nr;

      const symbol_t channel = send.sync.getSymbol();
      if (channel.empty()) {
        throw std::runtime_error(kUnresolved);
      }
      const symbol_t notification = declareObserverChannel(send.sync, channel.getName() + suffix);

      currentEdge = &templ.addEdge(middle, target, false, "SKIP");
      currentEdge->guard = makeConstant(1);
      currentEdge->assign = makeFlagAssignment(mayFireName, true);
      currentEdge->sync = send.sync.deepCloneReplacing(channel, notification);
      currentEdge->select = VEXA::frame_t::createFrame(innermostFrame());
      origins.edges[{templ.uid.getName(), currentEdge->nr}] = -1;

      // Erasing moves the edges after it: no pointer into the list may outlive this.
      currentEdge = nullptr;
      removeEdge(templ, send.nr);
    }
  }
}
