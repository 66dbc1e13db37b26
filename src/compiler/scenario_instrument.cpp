// After the split sends, the observer and the model's processes are wired together: the
// observer listens on the observer channels, a global flag follows the observer into its
// committed locations (holding back observed sends from committed locations of the processes
// meanwhile), and every observed communication records the numbers of its sender and receiver.
#include <stdexcept>

#include "compiler/scenario_translator.h"
#include "vexa/kind.h"
#include "vexa/system.h"

using VEXA::edge_t;
using VEXA::symbol_t;

namespace {

const char *const kUnresolved = "Unresolved symbol";

/// The observer's template; the phases run only after the observer was built.
VEXA::template_t &templateOf(const VEXA::instance_t *observer) {
  if (observer == nullptr || observer->templ == nullptr) {
    throw std::runtime_error("The observer is not built yet");
  }
  return *observer->templ;
}

bool isCommitted(const VEXA::location_t *location) {
  return location != nullptr && location->uid.getType().is(VEXA::COMMITTED);
}

} // namespace

bool Translator::isObservedFor(const edge_t &edge, const VEXA::instance_t &process) {
  return !edge.sync.empty() && edge.sync.getSize() > 0 &&
         isObservedChannel(instantiate(edge.sync[0], process));
}

bool Translator::isNotification(const edge_t &edge) const {
  const symbol_t channel = edge.sync.empty() ? symbol_t() : edge.sync.getSymbol();
  if (channel.empty()) {
    return false;
  }
  const std::string &name = channel.getName();
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void Translator::renameObserverChannels() {
  for (edge_t &edge : templateOf(observer).edges) {
    if (edge.sync.empty()) {
      continue;
    }
    // A message label whose channel did not resolve in the observer has no name to go by.
    const symbol_t channel = edge.sync.getSymbol();
    if (channel.empty()) {
      throw std::runtime_error(kUnresolved);
    }
    const symbol_t notification = declareObserverChannel(edge.sync, channel.getName() + suffix);
    edge.sync = edge.sync.deepCloneReplacing(channel, notification);
  }
}

void Translator::addCommittedFlag() {
  declareFlag(nxtCmtName, false);
  for (edge_t &edge : templateOf(observer).edges) {
    if (isCommitted(edge.dst)) {
      edge.assign = appendFlagAssignment(edge.assign, nxtCmtName, true);
    } else if (isCommitted(edge.src)) {
      edge.assign = appendFlagAssignment(edge.assign, nxtCmtName, false);
    }
  }
  for (VEXA::instance_t &process : model().getProcesses()) {
    if (process.templ == nullptr) {
      continue;
    }
    for (edge_t &edge : process.templ->edges) {
      if (edge.sync.empty() || isNotification(edge)) {
        continue;
      }
      if (isCommitted(edge.src) && edge.sync.getSync() == VEXA::SYNC_BANG &&
          isObservedFor(edge, process)) {
        edge.guard = andFlagTest(edge.guard, nxtCmtName, false);
      }
    }
  }
}

void Translator::addSenderReceiverUpdates() {
  for (VEXA::instance_t &process : model().getProcesses()) {
    if (process.templ == nullptr) {
      continue;
    }
    const std::int32_t id = processIds[process.uid.getName()];
    for (edge_t &edge : process.templ->edges) {
      if (!isObservedFor(edge, process) || isNotification(edge)) {
        continue;
      }
      const bool send = edge.sync.getSync() == VEXA::SYNC_BANG;
      edge.assign = appendIdAssignment(edge.assign, send ? srcName : dstName, id);
    }
  }
}
