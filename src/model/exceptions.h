#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include <boost/format/format_fwd.hpp>

#include "vexa/position.h"

// Exceptions of the runtime model, the state classes, the model compiler and the bytecode
// program. None carries an error code: the class and the text are the whole report. All are plain
// value classes; copying one copies every field.

/// An internal impossibility: a state of the program that correct code never reaches.
class Bug : public std::logic_error {
public:
  explicit Bug(const std::string &message);
  explicit Bug(const char *message);
  /// The message is the formatted text, so a thrower can pass a pattern with its arguments,
  /// e.g. Bug(boost::format("Operation %1% not supported.") % name).
  explicit Bug(const boost::format &message);
};

/// A model that the runtime cannot handle (a hard limit exceeded).
class RuntimeError : public std::runtime_error {
public:
  explicit RuntimeError(const std::string &message);
};

/// The initial state violates an invariant; loading a model turns it into a model error.
class InitialStateUndefinedException : public std::runtime_error {
public:
  InitialStateUndefinedException();
};

/// A construct of the model text that the compiler cannot translate, with the range of the
/// offending text. A thrower without an expression at hand gives the whole text (0, 2147483647).
class CompileError : public std::runtime_error {
public:
  CompileError(const std::string &message, std::int32_t start, std::int32_t end);
  VEXA::position_t getPosition() const { return position_; }

private:
  VEXA::position_t position_;
};

/// An evaluation that cannot be carried out (division by zero, a clock value asked of a symbolic
/// state, ...), with the range of the offending model text, a context text and one extra integer:
/// the trace index of the state the evaluation failed on, -1 when there is none.
class CannotEvaluateExpression : public std::runtime_error {
public:
  CannotEvaluateExpression(const std::string &message, std::int32_t start, std::int32_t end,
                           const std::string &context = std::string(), std::int32_t extra = -1);

  VEXA::position_t getPosition() const { return position_; }
  const std::string &getContext() const { return context_; }
  std::int32_t getExtra() const { return extra_; }
  /// Lets a catcher that knows the failing state record its trace index before rethrowing.
  void setExtra(std::int32_t extra) { extra_ = extra; }

private:
  VEXA::position_t position_;
  std::string context_;
  std::int32_t extra_;
};
