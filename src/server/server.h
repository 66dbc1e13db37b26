#pragma once
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "base/object.h"
#include "checker/model_checker.h"
#include "server/option_commands.h"
#include "server/wire.h"

namespace VEXA {
class TimedAutomataSystem;
}

namespace server {

/// Longest command line that the loop reads (without its newline).
inline constexpr std::size_t kCommandLineLimit = 99;

/// The version banner, before escaping.
inline constexpr std::string_view kVersionBanner =
    "KARVEL version 4.1.19 (rev. 5649), September 2014 -- server.";

/// The server's state and its command loop. One per process; handlers share the state and run
/// one at a time, each to completion, on the loop's thread.
class Server {
public:
  /// Reads the environment switches and gives the options their working values. Borrows the
  /// streams; greets nobody yet.
  Server(std::FILE *in, std::FILE *out);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  /// Greets, then serves commands until "quit" or the end of the input. Returns the exit
  /// status: 0 after "quit" and at end of input, 1 after an unexpected failure. A command that
  /// runs out of memory drops the model checker with all it holds; the next command that needs
  /// one builds it afresh. Every reply goes out whole, after its command has run; one that runs
  /// out of memory is answered with the memory reply alone.
  int run();

  /// Drops the server's reference to the current model checker; nothing when there is none.
  void releaseModelChecker();
  /// Makes sure a model checker exists over the current model: builds one with a copy of the
  /// option record and compiles the model. `ProtocolError` "No system received" without a model.
  /// A failure of the build leaves no checker behind, so that the next command tries again.
  ModelChecker &ensureModelChecker();
  /// `ensureModelChecker` for a command whose request is still to be read. When no model is
  /// loaded, or the checker cannot be built over it (options it refuses), `skipRequest` reads
  /// the request away before the refusal goes on, so that the whole request gets that one error
  /// reply and none of its lines is taken for a command.
  ModelChecker &ensureModelCheckerFor(void (*skipRequest)(Wire &));

  const OptionSettings &options() const { return options_; }
  bool oldSyntax() const { return oldSyntax_; }
  /// The current model; null before the first accepted upload and after one refused at
  /// compilation.
  VEXA::TimedAutomataSystem *currentSystem() const { return currentSystem_.get(); }
  /// The XML text of the current model (which error records about it quote); empty without one.
  const std::string &currentModelText() const { return currentModelText_; }

private:
  using Handler = void (Server::*)();
  struct Command {
    std::string_view word;
    Handler handler; // null for "quit"
  };
  static const Command kCommands[];

  /// The table entry whose word equals `line` exactly, or null.
  static const Command *lookupCommand(std::string_view line);

  /// Runs `handler` with its reply held back, and sends the reply when the handler returns or
  /// fails with anything but std::bad_alloc; on that, nothing of the reply goes out.
  void serve(Handler handler);

  void version();
  void concreteModelCheck();
  void setOptions();
  void getOptionsInfo();
  void newXMLSystem3();
  void newXMLSystem2();
  void getSystemInfo();
  void getInitialState();
  void getTransitions();
  void modelCheck();
  void modelCheckFromState();

  /// Reads one property body and parses it with the checker's builder into a new job for
  /// `wire_`. Faults of the property text are `InputError` with the first error's message, the
  /// model's error and warning lists emptied; none or several properties are `ProtocolError`
  /// "$Can_only_handle_one_property_at_a_time". `builder` receives the builder, which the
  /// job's property belongs to until the reply is written.
  base::ObjectRef<AbstractJob> readPropertyJob(ModelChecker &checker, std::string &text,
                                               base::ObjectRef<PropertyBuilder> &builder);
  /// Runs the job's check on `checker` and writes the result reply (with the progress lines
  /// around the check when progress is on).
  void writeResult(ModelChecker &checker, AbstractJob &job, const std::string &text);
  void concreteGetInitial();
  void concreteGetSuccessor();

  /// Reads a model, answers with its errors and warnings and, when it is accepted, installs it
  /// and describes it; `variant` 3 closes every process with one more "." line than 2.
  void newXMLSystem(int variant);
  /// Builds and initialises a checker over `model`; the caller decides whether to keep it.
  base::ObjectRef<ModelChecker> buildModelChecker(VEXA::TimedAutomataSystem *model,
                                                  const std::string &text);
  /// "ok", the error and the warning records of `model` quoting `text`, ".", "0".
  void writeRejection(const VEXA::TimedAutomataSystem &model, const std::string &text);

  Wire wire_;
  OptionSettings options_;
  bool oldSyntax_;
  /// The model that the last accepted upload installed.
  std::unique_ptr<VEXA::TimedAutomataSystem> currentSystem_;
  /// The XML text of the last upload, whether accepted or not; the records of that upload's
  /// reply quote it.
  std::string lastModelText_;
  /// The XML text of `currentSystem_`. Kept apart from `lastModelText_`: a refused upload leaves
  /// the previous model current, and later records about that model must quote its own text.
  std::string currentModelText_;
  /// The model checker over `currentSystem_`, built on demand by the commands that need one.
  base::ObjectRef<ModelChecker> currentModelChecker_;
};

/// Writes the reply for a failure that reached the command loop: "error" and the message as an
/// escaped text ("$memory_exhausted" for exhausted memory). Returns true when the loop may go on
/// (protocol and input faults, refusals and faults of the checked model, evaluations of its code
/// that fail, exhausted memory), false when the process must end (an internal fault).
bool writeFailureReply(Wire &wire, std::exception_ptr failure);

/// Seeds the C library's generators and the seed counter of the random generators with `now`.
void seedRandomSources(std::time_t now);

} // namespace server
