#pragma once
// Concrete states as the protocol carries them: the text the server writes, and the state and
// transition texts of a "concreteGetSuccessor" request that the front end sends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Compiler;
class ConcreteState;
class Edge;
class System;

namespace server {

class Wire;

/// Writes the concrete state text: slots and their locations, the value count, the integer
/// variables and the visible meta variables each with 0, every clock with 1 when it runs and 0
/// when stopped, and the largest delay the invariants allow as a bound pair. The value count
/// counts the values written. The slots after the static processes hold the live instances of
/// the dynamic templates, taking the templates in turn: slot k of them instance k / T of
/// template k % T (T templates), -1 where that template has fewer; a process's integers are its
/// parameters (for a constant or reference parameter what its instance was compiled with) and
/// then its own variables, its clocks follow the static clocks. What the text holds so depends on
/// the state alone. `Bug` "writeConcreteState: State does not satisfy the invariant" when an
/// invariant does not hold.
void writeConcreteState(Wire &wire, ConcreteState &state);
/// The same text appended to `out`.
void writeConcreteState(std::string &out, ConcreteState &state);

/// Reads the numbers of a concrete request. A token that is no number ends the request: the
/// rest of it up to its "." line is dropped and the reply is an error, so that the server
/// neither waits for a line that cannot come nor reads the request's rest as commands.
class NumberReader {
public:
  explicit NumberReader(Wire &wire);

  double next();
  /// Reads the request away up to and including its "." line, unless that line has been read.
  void skipRest();
  /// A number that must be a whole number in [lower, upper]; else the state does not fit.
  std::int64_t whole(std::int64_t lower, std::int64_t upper);
  /// A number stored truncated toward zero, in the 32-bit range.
  std::int32_t truncated();
  /// An integer of the transition text (no fractions).
  std::int64_t integer(std::int64_t lower, std::int64_t upper);

private:
  Wire &wire_;
  std::string token_;
  bool ended_ = false;
};

/// A concrete state read from its text, and the process slot of the state that each dynamic
/// slot of the text stands for (-1 for an empty one).
struct ReadState {
  std::unique_ptr<ConcreteState> state;
  std::vector<std::int32_t> dynamicSlots;
};

/// Reads the concrete state text into a new state of `system`. The dynamic processes of the
/// text are started afresh, reusing the idle processes `compiler` made before or compiling new
/// ones, so that every server with the model reads a text alike.
ReadState readConcreteState(NumberReader &in, System &system, Compiler &compiler);

/// Reads the transition text and finds its edges; the groups of components by process keep
/// the order of their first appearance. A process number names a slot of the state text that
/// `read` came from.
std::vector<Edge *> readTransition(NumberReader &in, const System &system, const ReadState &read);

} // namespace server
