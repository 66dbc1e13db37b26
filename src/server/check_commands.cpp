// The property check commands: "modelCheck" checks one property of the current model from its
// initial state, "modelCheckFromState" from a state the front end sends first.

#include <cstddef>
#include <string>

#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "model/symbolic_state.h"
#include "server/error_records.h"
#include "server/job.h"
#include "server/protocol_error.h"
#include "server/result_writer.h"
#include "server/server.h"
#include "server/symbolic_state_text.h"
#include "vexa/system.h"

namespace server {
namespace {

/// Reads a property body away, for a check refused before its property is read.
void skipProperty(Wire &wire) { wire.skipBody(); }

/// Reads away the property that follows a refused or unread state text. Where the text lacked a
/// part, its reader took the property for that part, and what comes now is the next request:
/// its command line ends the reading.
void skipPropertyAfterState(Wire &wire) { wire.skipBodyOfRefused(); }

/// The positions that parsing a property records in the model are needed only while the
/// errors of that property can be reported, that is until its reply is written; a session of
/// many checks must not keep one per property for the life of the model.
class PropertyPositions {
public:
  explicit PropertyPositions(VEXA::TimedAutomataSystem &model)
      : model_(model), count_(model.getPositionCount()) {}
  ~PropertyPositions() { model_.forgetPositionsAfter(count_); }
  PropertyPositions(const PropertyPositions &) = delete;
  PropertyPositions &operator=(const PropertyPositions &) = delete;

private:
  VEXA::TimedAutomataSystem &model_;
  std::size_t count_;
};

} // namespace

base::ObjectRef<AbstractJob> Server::readPropertyJob(ModelChecker &checker, std::string &text,
                                                     base::ObjectRef<PropertyBuilder> &builder) {
  if (!wire_.readBody(text))
    throw ProtocolError("Protocol violation when receiving property");
  VEXA::TimedAutomataSystem &model = *currentSystem_;
  builder = checker.createPropertyBuilder();
  try {
    builder->parse(text.c_str());
  } catch (...) {
    // The errors of a property never outlive its command, also when the parse is refused as a
    // whole (an unknown scenario).
    model.clearErrors();
    model.clearWarnings();
    throw;
  }
  if (model.hasErrors()) {
    const std::string message = model.getErrors().front().message;
    model.clearErrors();
    model.clearWarnings();
    throw InputError(message.c_str());
  }
  if (builder->getProperties().size() != 1) {
    model.clearWarnings();
    throw ProtocolError("$Can_only_handle_one_property_at_a_time");
  }
  return base::ObjectRef<AbstractJob>(new Job(builder->getProperties().front(), wire_));
}

void Server::writeResult(ModelChecker &checker, AbstractJob &job, const std::string &text) {
  const ResultContext context{
      wire_,
      checker,
      *currentSystem_,
      options_.record,
      [](AbstractJob &j) { static_cast<Job &>(j).sampleAndWriteProgressLine(); },
      [this](const VEXA::error_t &record, std::string_view propertyText) {
        const std::string property(propertyText);
        writeErrorRecord(wire_, record, currentModelText_, &property);
      }};
  server::writeResult(context, job, text);
}

void Server::modelCheck() {
  ModelChecker &checker = ensureModelCheckerFor(skipProperty);
  const PropertyPositions positions(*currentSystem_);
  std::string text;
  base::ObjectRef<PropertyBuilder> builder;
  base::ObjectRef<AbstractJob> job = readPropertyJob(checker, text, builder);
  writeResult(checker, *job, text);
}

void Server::modelCheckFromState() {
  ModelChecker &checker = ensureModelCheckerFor([](Wire &wire) {
    skipSymbolicState(wire);
    skipPropertyAfterState(wire);
  });
  SymbolicState *state = nullptr;
  try {
    state = readSymbolicState(wire_, *checker.getSystem());
  } catch (const ProtocolError &) {
    // The reader has read the refused state text to its end; its property goes too, so that
    // the request gets one error reply.
    skipPropertyAfterState(wire_);
    throw;
  }
  const PropertyPositions positions(*currentSystem_);
  std::string text;
  base::ObjectRef<PropertyBuilder> builder;
  base::ObjectRef<AbstractJob> job;
  try {
    job = readPropertyJob(checker, text, builder);
  } catch (...) {
    state->recycle();
    throw;
  }
  // The job owns the state from here on and gives it back when it goes.
  job->setStartState(state);
  writeResult(checker, *job, text);
}

} // namespace server
