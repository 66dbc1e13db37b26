#pragma once
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "base/object.h"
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
  /// status: 0 after "quit" and at end of input, 1 after an unexpected failure.
  int run();

  /// Drops the server's reference to the current model checker; nothing when there is none.
  void releaseModelChecker();

  const OptionSettings &options() const { return options_; }
  bool oldSyntax() const { return oldSyntax_; }

private:
  using Handler = void (Server::*)();
  struct Command {
    std::string_view word;
    Handler handler; // null for "quit"
  };
  static const Command kCommands[];

  /// The table entry whose word equals `line` exactly, or null.
  static const Command *lookupCommand(std::string_view line);

  void version();
  void concreteModelCheck();
  void setOptions();
  void getOptionsInfo();

  Wire wire_;
  OptionSettings options_;
  bool oldSyntax_;
  /// The model that the last successful upload installed; none until uploads exist.
  std::unique_ptr<VEXA::TimedAutomataSystem, void (*)(VEXA::TimedAutomataSystem *)> currentSystem_{
      nullptr, nullptr};
  /// The XML text of the last upload, quoted by error records.
  std::string lastModelText_;
  /// The model checker over `currentSystem_`, built on demand by the commands that need one.
  base::ObjectRef<base::Object> currentModelChecker_;
};

/// Writes the reply for a failure that reached the command loop: "error" and the message as an
/// escaped text ("$memory_exhausted" for exhausted memory). Returns true when the loop may go on
/// (protocol and input faults, exhausted memory), false when the process must end.
bool writeFailureReply(Wire &wire, std::exception_ptr failure);

/// Seeds the C library's generators and the seed counter of the random generators with `now`.
void seedRandomSources(std::time_t now);

} // namespace server
