#pragma once
#include <cstdint>
#include <span>

class ConcreteState;
class PublicState;
class SymbolicState;

/// What a running `Program` needs from the compiler that made it and from the state classes:
/// the dynamic-process operations, which only a concrete state with its records of spawned
/// processes supports, and the trace index of a symbolic state, which a failed evaluation
/// reports. The interpreter checks every number against the counts given here before it asks
/// for the operation itself, so an implementation may take them as valid.
///
/// The compiler implements it and hands itself to its `Program` (`Program::setCompiler`); the
/// program does not own it.
class ProgramHost {
public:
  virtual ~ProgramHost() = default;

  /// Number of dynamic templates of the compiled model.
  virtual std::int32_t getDynamicTemplateCount() const = 0;
  /// Number of parameters of dynamic template `t` (valid).
  virtual std::int32_t getParameterCount(std::int32_t t) const = 0;
  /// Number of processes of `state`, static and spawned, ended ones included: process numbers
  /// run from 0 below it.
  virtual std::int32_t getProcessCount(ConcreteState &state) const = 0;
  /// Number of member expressions of process `p` (valid) that opDynamicEval may name.
  virtual std::int32_t getMemberExpressionCount(std::int32_t p) const = 0;

  /// Makes a new instance of dynamic template `t` live in `state` with `arguments` (as many as
  /// its parameters, in declaration order) and answers its process number. May emit code into
  /// the running `Program` and run compile-time evaluations on it: the interpreter is prepared
  /// for both.
  virtual std::int32_t spawn(std::int32_t t, std::span<const std::int32_t> arguments,
                             ConcreteState &state) = 0;
  /// Whether process `p` (valid) is a live instance of a dynamic template in `state`: only such
  /// a process can end.
  virtual bool isLiveProcess(std::int32_t p, ConcreteState &state) const = 0;
  /// Ends process `p` (live) in `state`. Like `spawn` and `evaluateMember`, may run code of the
  /// program.
  virtual void exitProcess(std::int32_t p, ConcreteState &state) = 0;
  /// Number of live instances of template `t` that an evaluation on `state` sees: those of the
  /// concrete state behind it, less any that a decorator hides (`PublicState::visibleInstances`).
  virtual std::int32_t getLiveCount(std::int32_t t, PublicState &state) const = 0;
  /// The process number of live instance `i` (0 <= i < `getLiveCount`) of template `t`, in
  /// spawn order.
  virtual std::int32_t getLiveProcess(std::int32_t t, std::int32_t i,
                                      ConcreteState &state) const = 0;
  /// Evaluates member expression `e` of process `p` on `state` (a compiled expression of the
  /// same program, typically).
  virtual std::int32_t evaluateMember(std::int32_t e, std::int32_t p, ConcreteState &state) = 0;

  /// The trace index of `state` (-1 when it has none).
  virtual std::int32_t getTraceIndex(SymbolicState &state) const = 0;
};
