#pragma once
// A small machine for running bytecode in tests: a System with a handful of variables, a
// program over it, a state of the kind wanted (plain, symbolic or concrete) over plain arrays,
// and a stub of the compiler's run-time services that records what it was asked.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/program.h"
#include "compiler/program_host.h"
#include "mnemonic_text.h"
#include "model/exceptions.h"
#include "model/system.h"
#include "model/test_state.h"

namespace interpreter_test {

enum class Kind { plain, symbolic, concrete };

/// A state over plain arrays that answers as a symbolic or a concrete state would. The symbolic
/// and concrete views are stand-in addresses: the interpreter only tests them for null and
/// hands them on to the host, which never looks behind them.
class KindState : public model_test::TestState {
public:
  explicit KindState(Kind kind, std::size_t ints = 16, std::size_t doubles = 4)
      : TestState(ints, doubles, 2, 4, 2), kind_(kind) {}
  SymbolicState *asSymbolic() override {
    return kind_ == Kind::symbolic ? reinterpret_cast<SymbolicState *>(this) : nullptr;
  }
  ConcreteState *asConcrete() override {
    return kind_ == Kind::concrete ? reinterpret_cast<ConcreteState *>(this) : nullptr;
  }
  /// What `satisfies` answers; the last question asked is kept.
  bool satisfiesAnswer = true;
  mutable std::int32_t lastRawBound = 0;
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t raw) const override {
    lastRawBound = raw;
    return satisfiesAnswer;
  }
  void setClockValue(std::uint32_t clock, double value) override {
    if (kind_ != Kind::concrete) {
      throw CannotEvaluateExpression("No clock values in a symbolic state", 0, 0);
    }
    TestState::setClockValue(clock, value);
  }

private:
  Kind kind_;
};

/// The compiler's run-time services: two templates (0 with two parameters, 1 with none), a
/// live list per template, two member expressions per process, and a trace index.
class StubHost : public ProgramHost {
public:
  std::int32_t getDynamicTemplateCount() const override { return 2; }
  std::int32_t getParameterCount(std::int32_t t) const override { return t == 0 ? 2 : 0; }
  std::int32_t getProcessCount(ConcreteState &) const override { return processCount; }
  std::int32_t getMemberExpressionCount(std::int32_t) const override { return 2; }
  std::int32_t spawn(std::int32_t t, std::span<const std::int32_t> arguments,
                     ConcreteState &) override {
    spawned.push_back({t, std::vector<std::int32_t>(arguments.begin(), arguments.end())});
    live[static_cast<std::size_t>(t)].push_back(processCount++);
    if (onSpawn) {
      onSpawn();
    }
    return processCount - 1;
  }
  bool isLiveProcess(std::int32_t p, ConcreteState &) const override {
    return std::find(exited.begin(), exited.end(), p) == exited.end();
  }
  void exitProcess(std::int32_t p, ConcreteState &) override { exited.push_back(p); }
  std::int32_t getLiveCount(std::int32_t t, PublicState &) const override {
    return static_cast<std::int32_t>(live[static_cast<std::size_t>(t)].size());
  }
  std::int32_t getLiveProcess(std::int32_t t, std::int32_t i, ConcreteState &) const override {
    return live[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
  }
  std::int32_t evaluateMember(std::int32_t e, std::int32_t p, ConcreteState &) override {
    return onEvaluate ? onEvaluate() : 100 * p + e;
  }
  std::int32_t getTraceIndex(SymbolicState &) const override { return traceIndex; }

  struct Spawn {
    std::int32_t t;
    std::vector<std::int32_t> arguments;
  };
  std::vector<Spawn> spawned;
  std::vector<std::int32_t> exited;
  std::vector<std::int32_t> live[2];
  std::int32_t processCount = 3;
  std::int32_t traceIndex = 7;
  std::function<void()> onSpawn;
  std::function<std::int32_t()> onEvaluate;
};

/// Variables of the test system, by number:
///   0 a in [0, 3] (int slot 0)      1..6 m[0..5] in [-1000, 1000] (int slots 1..6)
///   7 big in [-2^31, 2^31-1] (slot 7) 8 d, a double (double slot 0)
///   9 e, a double (double slot 1)     10 x, clock 0     11 y, clock 1
///   12 f, a constant holding a function address (set with `setFunction`)
struct Machine {
  SystemRef system{new System()};
  ProgramRef program;
  StubHost host;

  Machine() {
    System &s = *system;
    s.addStateVariable("a", 0, 3, 0, false);
    for (int k = 0; k < 6; ++k) {
      s.addStateVariable("m[" + std::to_string(k) + "]", -1000, 1000, 0, false);
    }
    s.addStateVariable("big", INT32_MIN, INT32_MAX, 0, false);
    s.addFPVariable("d", 0.0, false);
    s.addFPVariable("e", 0.0, false);
    s.addClock("x", 0.0, false);
    s.addClock("y", 0.0, false);
    s.addConstant(0, false);
    program = ProgramRef(new Program(system.get()));
    program->setOptimising(false);
    program->setCompiler(&host);
  }

  /// Makes variable 12 hold `address` (the start of a function).
  void setFunction(std::int32_t address) {
    system->getVariable(12)->assignInitial(nullptr, address);
  }

  std::int32_t emit(std::string_view text, VEXA::position_t position = VEXA::position_t()) {
    return testing_aids::emitText(*program, text, position);
  }

  /// The run's integer result, or the failure text.
  struct Outcome {
    std::int32_t value = 0;
    std::optional<std::string> failure;
  };
  Outcome run(PublicState *state, std::int32_t address) {
    Outcome outcome;
    try {
      outcome.value = program->getIntResult(program->execute(state, address));
    } catch (const CannotEvaluateExpression &e) {
      outcome.failure = e.what();
    }
    return outcome;
  }
};

} // namespace interpreter_test
