// The scenario translator object, its lifetime, the order of the translation's phases and the
// choice of the observer-channel suffix.
#include "compiler/scenario_translator.h"

#include <stdexcept>

#include "vexa/kind.h"
#include "vexa/system.h"

Translator::Translator(VEXA::TimedAutomataSystem *model, Compiler *compiler,
                       VEXA::instance_t *scenario, System *compiled)
    : VEXA::SystemBuilder(model), compiler(compiler), scenarioInstance(scenario), system(compiled) {
}

// The members go in reverse declaration order; the builder part follows.
Translator::~Translator() = default;

Composer::~Composer() = default;

void Translator::translate() {
  buildObserver();
  chooseSuffix();
  splitObservedSends();
  renameObserverChannels();
  addCommittedFlag();
  addSenderReceiverUpdates();
  addObserverProcess();
}

void Translator::addObserverProcess() {
  VEXA::symbol_t symbol;
  // Only an instance can become a process: anything else under the name is no observer.
  if (!resolve(model().observerName, symbol) || symbol.getType().getKind() != VEXA::INSTANCE) {
    throw std::runtime_error("Unresolved symbol");
  }
  model().addProcess(*static_cast<VEXA::instance_t *>(symbol.getData()));
  // Nothing in the translation raises the builder's priority level: the observer gets 0.
  procPriority(model().observerName.c_str());
}

void Translator::chooseSuffix() {
  for (std::int32_t counter = 0; suffixInUse(); ++counter) {
    suffix = "_o" + std::to_string(counter);
  }
}

bool Translator::suffixInUse() const {
  for (const VEXA::variable_t &v : model().getGlobals().variables) {
    const VEXA::type_t type = v.uid.getType();
    // Arrays of arrays of channels count too: an observer channel must never be taken for one.
    const bool channel =
        type.is(VEXA::CHANNEL) || (type.is(VEXA::ARRAY) && type.stripArray().is(VEXA::CHANNEL));
    const std::string &name = v.uid.getName();
    if (channel && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}
