#include "server/server.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

#include "base/exceptions.h"
#include "base/random_generator.h"
#include "checker/checker_stages.h"
#include "checker/user_fault.h"
#include "dbm/zone_pool.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "server/concrete_simulation.h"
#include "server/concrete_state_text.h"
#include "server/job.h"
#include "server/protocol_error.h"
#include "server/symbolic_simulation.h"
#include "server/symbolic_state_text.h"
#include "smc/checker_frame.h"
#include "vexa/system.h"

namespace server {

// Every command word the server answers, with its handler; a word missing here is an unknown
// command. "quit" has no handler: the command loop ends on it.
const Server::Command Server::kCommands[] = {
    {"quit", nullptr},
    {"version", &Server::version},
    {"concreteModelCheck", &Server::concreteModelCheck},
    {"setOptions", &Server::setOptions},
    {"getOptionsInfo", &Server::getOptionsInfo},
    {"newXMLSystem3", &Server::newXMLSystem3},
    {"newXMLSystem2", &Server::newXMLSystem2},
    {"getSystemInfo", &Server::getSystemInfo},
    {"getInitialState", &Server::getInitialState},
    {"getTransitions", &Server::getTransitions},
    {"modelCheck", &Server::modelCheck},
    {"modelCheckFromState", &Server::modelCheckFromState},
    {"concreteGetInitial", &Server::concreteGetInitial},
    {"concreteGetSuccessor", &Server::concreteGetSuccessor},
};

Server::Server(std::FILE *in, std::FILE *out)
    : wire_(in, out), oldSyntax_(std::getenv("KARVEL_OLD_SYNTAX") != nullptr) {
  // A request cut short ends at the next command line where its rest is read away.
  wire_.setCommandTest([](std::string_view line) { return lookupCommand(line) != nullptr; });
  options_.record.storeStatisticalDefaults();
  // Before any model checker makes its stage registry or runs a statistical check.
  installCheckerStages();
  ModelChecker::makeProgramWideTables();
  installStatisticalCheckers();
}

Server::~Server() { releaseModelChecker(); }

namespace {

/// After a command that ran out of memory: the zone blocks and federation records that its
/// states let go of sit on the zone library's free lists, and the heap keeps the pages it freed.
/// All of it goes back, so that the next command finds the memory a fresh server would have and
/// not only room for more zones.
void giveBackIdleMemory() {
  dbm::clearZonePool();
  dbm::zoneNodePool().clearIfIdle();
  dbm::fedRecordPool().clearIfIdle();
  malloc_trim(0);
}

} // namespace

const Server::Command *Server::lookupCommand(std::string_view line) {
  for (const Command &command : kCommands)
    if (command.word == line)
      return &command;
  return nullptr;
}

int Server::run() {
  wire_.write("ok\n.\n");
  wire_.flush();
  std::string line;
  for (;;) {
    if (wire_.readLine(line, kCommandLineLimit) == Wire::Line::End) {
      releaseModelChecker();
      return 0;
    }
    if (line.empty())
      continue;
    const Command *command = lookupCommand(line);
    if (command != nullptr && command->handler == nullptr) {
      // The checker goes while the program-wide tables it empties (transitions, channels)
      // still exist: once main has returned they may be gone before the server is.
      releaseModelChecker();
      return 0;
    }
    try {
      if (command == nullptr)
        throw ProtocolError("%s: Unknown command", line.c_str());
      serve(command->handler);
    } catch (const std::bad_alloc &) {
      // The checker goes first: it holds what the failed command built (above all the passed
      // and waiting states of a search that ran out of memory), which would otherwise stay
      // until the next check, and a search cut short is no list to go on from.
      releaseModelChecker();
      giveBackIdleMemory();
      writeFailureReply(wire_, std::current_exception());
    } catch (...) {
      if (!writeFailureReply(wire_, std::current_exception())) {
        wire_.flush();
        releaseModelChecker();
        return 1;
      }
    }
    wire_.flush();
  }
}

void Server::serve(Handler handler) {
  // Every reply is built whole before any of it goes out: a handler that runs out of memory half
  // way (a long listing, a large model's description, a trace) leaves room for the memory reply
  // alone, never for a reply cut short that the front end would take for a whole one. Any other
  // failure sends what was built, as the reply would have been written, before its error reply.
  Wire::Staging reply(wire_);
  try {
    (this->*handler)();
  } catch (const std::bad_alloc &) {
    throw;
  } catch (...) {
    reply.commit();
    throw;
  }
  reply.commit();
}

void Server::version() {
  wire_.write("ok\n");
  wire_.writeEscaped(kVersionBanner);
}

void Server::concreteModelCheck() { wire_.write("ok\n.\n"); }

void Server::setOptions() {
  std::string line;
  // The closing line may end in carriage returns, as the closing lines of the other bodies.
  auto closing = [&line] {
    const std::size_t end = line.find_last_not_of('\r');
    return end == 0 && line[0] == '.';
  };
  // A refused line refuses the rest of the request: its lines are read away up to the "." line,
  // so that the request gets the one error reply and none of its lines is taken for a command.
  // The options of the lines before the refused one keep their new values.
  auto refuse = [&](const ProtocolError &refusal) {
    for (;;) {
      const Wire::Line read = wire_.readLine(line, kOptionLineLimit);
      if (read == Wire::Line::End || (read == Wire::Line::Read && closing()))
        break;
    }
    throw refusal;
  };
  for (;;) {
    switch (wire_.readLine(line, kOptionLineLimit)) {
    case Wire::Line::End:
      throw ProtocolError("Protocol violation when receiving options");
    case Wire::Line::Overlong:
      // A cut line would be applied with a value other than the one sent.
      refuse(ProtocolError("Option line longer than %zu characters", kOptionLineLimit));
      break;
    case Wire::Line::Read:
      break;
    }
    if (closing()) {
      wire_.write("ok\n.\n");
      return;
    }
    try {
      applyOptionLine(line, options_, [this] { releaseModelChecker(); });
    } catch (const ProtocolError &refusal) {
      refuse(refusal);
    }
  }
}

void Server::getOptionsInfo() {
  wire_.write("ok\n");
  wire_.writeEscaped(optionsDocument());
}

void Server::getSystemInfo() {
  const bool reporting = options_.record.progress;
  writeSystemInfo(wire_, options_.record.progress);
  // A checker keeps the copy of the options it was built with, and with it whether its searches
  // tick the job: one built before progress was switched on (by the upload that comes first in
  // most sessions) would never write a line during a search. It is built again with the flag.
  if (!reporting && options_.record.progress)
    releaseModelChecker();
}

namespace {

/// Refuses symbolic simulation of a model that symbolic checks refuse, for the same reason: its
/// zones would leave out what they cannot hold.
void requireSymbolic(const ModelChecker &checker) {
  const std::string refusal = checker.symbolicRefusal();
  if (!refusal.empty())
    throw ProtocolError("%s", refusal.c_str());
}

} // namespace

void Server::getInitialState() {
  ModelChecker &checker = ensureModelChecker();
  requireSymbolic(checker);
  SymbolicState *state = nullptr;
  // Like every command that runs the model's code, from the declared meta values, whatever ran
  // before.
  checker.getSystem()->resetSharedValues();
  try {
    state = initialSymbolicState(*checker.getSystem());
  } catch (const CannotEvaluateExpression &e) {
    // A fault of the model's code (an urgent channel's guard, say): the model stays.
    throw ProtocolError("%s", e.what());
  }
  try {
    wire_.write("ok\n");
    writeSymbolicState(wire_, *state, options_.zoneFormat);
  } catch (...) {
    state->recycle();
    throw;
  }
  state->recycle();
}

void Server::getTransitions() {
  ModelChecker &checker = ensureModelCheckerFor(skipSymbolicState);
  try {
    requireSymbolic(checker);
  } catch (...) {
    skipSymbolicState(wire_);
    throw;
  }
  System &system = *checker.getSystem();
  SymbolicState *state = readSymbolicState(wire_, system);
  system.resetSharedValues();
  // Valuations the invariants of the state's locations exclude are no states of the model: the
  // transitions are those of the rest of the zone, and a zone with nothing left is refused, as a
  // check from that state is. An invariant that cannot be evaluated there is reported with the
  // transitions, as a fault of the model met on the way.
  bool admitted = true;
  try {
    admitted = system.checkInvariants(state, nullptr) && !state->getZone().isEmpty();
  } catch (const CannotEvaluateExpression &) {
  }
  if (!admitted) {
    state->recycle();
    throw ProtocolError("$State_violates_invariant");
  }
  try {
    wire_.write("ok\n");
    writeTransitions(StateOutput{wire_, options_.zoneFormat}, checker.getFilterConfiguration(),
                     system, *state, *currentSystem_, currentModelText_);
  } catch (...) {
    state->recycle();
    throw;
  }
  state->recycle();
  wire_.write("\n.\n");
}

void Server::concreteGetInitial() {
  ModelChecker &checker = ensureModelChecker();
  checker.getSystem()->resetSharedValues();
  // Built before "ok", so that an undefined initial state is an error reply of its own.
  std::unique_ptr<ConcreteState> state = initialConcreteState(*checker.getSystem());
  // The state text too, so that nothing can fail once "ok" is written.
  std::string reply = "ok\n";
  writeConcreteState(reply, *state);
  reply += "\n.\n";
  wire_.write(reply);
}

void Server::concreteGetSuccessor() {
  // The concrete state and the transition are numbers up to the request's one "." line.
  ModelChecker &checker = ensureModelCheckerFor([](Wire &wire) { wire.skipToDotLine(); });
  server::concreteGetSuccessor(wire_, checker.getFilterConfiguration(), *checker.getSystem(),
                               *checker.getCompiler());
}

bool writeFailureReply(Wire &wire, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ProtocolError &e) {
    wire.write("error\n");
    wire.writeEscaped(e.what());
    return true;
  } catch (const InputError &e) {
    wire.write("error\n");
    wire.writeEscaped(e.what());
    return true;
  } catch (const UserFault &e) {
    // What the user sent cannot be checked as it is; nothing is wrong with the server.
    wire.write("error\n");
    wire.writeEscaped(e.what());
    return true;
  } catch (const std::bad_alloc &) {
    wire.write("error\n$memory_exhausted\n.\n");
    return true;
  } catch (const KarvelException &e) {
    // Refusals of what the user sent (a property the checker cannot handle, a bound or run count
    // out of range, an unknown scenario) and faults of the checked model: the server and its
    // model are sound, so the conversation goes on.
    wire.write("error\n");
    wire.writeEscaped(e.what());
    return true;
  } catch (const CannotEvaluateExpression &e) {
    // The model's code failed on the way (a division by zero, the square root of a negative
    // number): a fault of the model met where no handler expected one, not of the server.
    wire.write("error\n");
    wire.writeEscaped(e.what());
    return true;
  } catch (const std::exception &e) {
    wire.write("error\n");
    wire.writeEscaped(e.what());
    return false;
  } catch (...) {
    wire.write("error\n");
    wire.writeEscaped("Unexpected failure");
    return false;
  }
}

void seedRandomSources(std::time_t now) {
  srand48(static_cast<long>(now));
  std::srand(static_cast<unsigned>(now));
  base::RandomGenerator::setSeedBase(static_cast<std::uint32_t>(now));
}

} // namespace server
