#pragma once
// Seeded random models whose code lets doubles choose, for the symbolic doubles differential
// test: conditions over doubles of `?:` and `if` whose branches compute doubles, write integers,
// a clock or doubles, index arrays that an index may leave, divide, shift and assert; doubles
// compared where an integer or a guard takes the outcome; clock rates read from a double that
// updates may write. The process runs its edges one after the other, each with a guard and an
// update, and the test's own evaluation of the code (exact doubles, the model's run-time errors)
// says what every state of that path holds.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/xml_text.h"

namespace double_choice {

using Random = std::mt19937;

inline int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}
inline bool chance(Random &random, double p) {
  return std::uniform_real_distribution<double>()(random) < p;
}

/// The type of an expression: an int, a bool (a truth), a double or nothing (a void call).
enum class Type { Int, Bool, Double, Void };

enum class Op {
  Int,       // value
  Double,    // real
  Read,      // name
  Element,   // name[operand 0]
  Binary,    // operand 0 name operand 1: + - * / % << and comparisons, && ||
  Not,       // !operand 0
  Choice,    // operand 0 ? operand 1 : operand 2
  Call,      // name()
  Assign,    // (operand 0 = operand 1)
  Increment, // (operand 0++)
  Comma,     // (operand 0, operand 1)
};

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Expr {
  Op op = Op::Int;
  Type type = Type::Int;
  std::int32_t value = 0;
  double real = 0.0;
  std::string name;
  std::vector<ExprPtr> operands;
};

struct Stmt {
  enum Kind { Do, If, Assert, Return } kind = Do;
  ExprPtr expr; // the expression, the condition, the asserted truth or the value returned
  std::vector<Stmt> then;
  std::vector<Stmt> otherwise;
};

struct Function {
  std::string name;
  Type result = Type::Void;
  std::vector<Stmt> body;
  bool pure = true; // writes nothing: a guard may call it
};

struct Edge {
  ExprPtr guard; // null: none
  std::vector<ExprPtr> update;
};

struct Program {
  std::map<std::string, std::int32_t> ints; // initial values
  std::map<std::string, double> doubles;
  std::vector<Function> functions;
  std::vector<Edge> edges;
  ExprPtr before;     // the update before every transition; null: none
  bool rates = false; // x' == r in every location
  bool ratesWritten = false;
};

/// The integer storage and its range; arrays have three cells.
struct Storage {
  const char *name;
  std::int32_t low;
  std::int32_t high;
  bool array;
};
inline const Storage kInts[] = {{"n0", -32767, 32767, false}, {"n1", -32767, 32767, false},
                                {"m", -32767, 32767, false},  {"k", 0, 3, false},
                                {"b", 0, 1, false},           {"ia", -32767, 32767, true}};

// --- Text ----------------------------------------------------------------------------------------

inline std::string doubleText(double v) {
  std::string s = std::to_string(v);
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') {
    s.pop_back();
  }
  return v < 0 ? "(" + s + ")" : s;
}

inline std::string text(const ExprPtr &e) {
  switch (e->op) {
  case Op::Int:
    return e->value < 0 ? "(" + std::to_string(e->value) + ")" : std::to_string(e->value);
  case Op::Double:
    return doubleText(e->real);
  case Op::Read:
    return e->name;
  case Op::Element:
    return e->name + "[" + text(e->operands[0]) + "]";
  case Op::Binary:
    return "(" + text(e->operands[0]) + " " + e->name + " " + text(e->operands[1]) + ")";
  case Op::Not:
    return "(!" + text(e->operands[0]) + ")";
  case Op::Choice:
    return "(" + text(e->operands[0]) + " ? " + text(e->operands[1]) + " : " +
           text(e->operands[2]) + ")";
  case Op::Call:
    return e->name + "()";
  case Op::Assign:
    return "(" + text(e->operands[0]) + " = " + text(e->operands[1]) + ")";
  case Op::Increment:
    return "(" + text(e->operands[0]) + "++)";
  case Op::Comma:
    return "(" + text(e->operands[0]) + ", " + text(e->operands[1]) + ")";
  }
  return "?";
}

inline void write(std::string &out, const std::vector<Stmt> &block, const std::string &pad) {
  for (const Stmt &s : block) {
    switch (s.kind) {
    case Stmt::Do:
      out += pad + text(s.expr) + ";\n";
      break;
    case Stmt::Assert:
      out += pad + "assert(" + text(s.expr) + ");\n";
      break;
    case Stmt::Return:
      out += pad + "return" + (s.expr ? " " + text(s.expr) : std::string()) + ";\n";
      break;
    case Stmt::If:
      out += pad + "if (" + text(s.expr) + ") {\n";
      write(out, s.then, pad + "  ");
      out += pad + "} else {\n";
      write(out, s.otherwise, pad + "  ");
      out += pad + "}\n";
      break;
    }
  }
}

inline std::string declarations(const Program &p) {
  std::string out = "clock x;\n";
  for (const auto &[name, value] : p.ints) {
    if (name.rfind("ia", 0) == 0) {
      continue;
    }
    const char *type = name == "k" ? "int[0,3]" : name == "b" ? "bool" : "int";
    out += std::string(type) + " " + name + " = " + std::to_string(value) + ";\n";
  }
  out += "int ia[3] = {" + std::to_string(p.ints.at("ia0")) + ", " +
         std::to_string(p.ints.at("ia1")) + ", " + std::to_string(p.ints.at("ia2")) + "};\n";
  for (const auto &[name, value] : p.doubles) {
    if (name.rfind("da", 0) != 0) {
      out += "double " + name + " = " + doubleText(value) + ";\n";
    }
  }
  out += "double da[3] = {" + doubleText(p.doubles.at("da0")) + ", " +
         doubleText(p.doubles.at("da1")) + ", " + doubleText(p.doubles.at("da2")) + "};\n";
  for (const Function &f : p.functions) {
    const char *type = f.result == Type::Double ? "double" : f.result == Type::Int ? "int" : "void";
    out += std::string(type) + " " + f.name + "() {\n";
    write(out, f.body, "  ");
    out += "}\n";
  }
  if (p.before) {
    out += "before_update { " + text(p.before) + " }\n";
  }
  return out;
}

inline std::string updateText(const Edge &e) {
  std::string s = "x = 0";
  for (const ExprPtr &part : e.update) {
    s += ", " + text(part);
  }
  return s;
}

/// The chain L0 -> L1 -> ...: each step waits between 1 and 2 time units (x runs at rate r where
/// the program has rates), resets x and runs its update.
inline std::string modelText(const Program &p) {
  using test_tools::xmlEscaped;
  std::string xml =
      "<nta><declaration>" + xmlEscaped(declarations(p)) + "</declaration><template><name>P</name>";
  const std::string invariant = p.rates ? "x <= 2 && x' == r" : "x <= 2";
  for (std::size_t k = 0; k <= p.edges.size(); ++k) {
    xml += "<location id=\"l" + std::to_string(k) + "\"><name>L" + std::to_string(k) +
           "</name><label kind=\"invariant\">" + xmlEscaped(invariant) + "</label></location>";
  }
  xml += "<init ref=\"l0\"/>";
  for (std::size_t k = 0; k < p.edges.size(); ++k) {
    const Edge &e = p.edges[k];
    const std::string guard = "x >= 1" + (e.guard ? " && " + text(e.guard) : std::string());
    xml += "<transition><source ref=\"l" + std::to_string(k) + "\"/><target ref=\"l" +
           std::to_string(k + 1) + "\"/><label kind=\"guard\">" + xmlEscaped(guard) +
           "</label><label kind=\"assignment\">" + xmlEscaped(updateText(e)) +
           "</label></transition>";
  }
  return xml + "</template><system>system P;</system></nta>";
}

// --- Generation ----------------------------------------------------------------------------------

class Generator {
public:
  Generator(std::uint32_t seed, std::uint32_t number) {
    std::seed_seq sequence{seed, number, 0x0dc1u};
    random_.seed(sequence);
  }

  Program program() {
    for (const Storage &s : kInts) {
      for (int c = 0; c < (s.array ? 3 : 1); ++c) {
        const std::int32_t low = s.low < -2 ? -2 : s.low;
        const std::int32_t high = s.high > 5 ? 5 : s.high;
        p_.ints[s.array ? std::string(s.name) + std::to_string(c) : s.name] =
            low + pick(random_, high - low + 1);
      }
    }
    for (const char *name : {"d0", "d1", "da0", "da1", "da2"}) {
      p_.doubles[name] = literal();
    }
    p_.rates = chance(random_, 0.2);
    if (p_.rates) {
      p_.doubles["r"] = 1.0;
    }
    const int functions = 2 + pick(random_, 3);
    for (int k = 0; k < functions; ++k) {
      addFunction(k);
    }
    if (chance(random_, 0.1)) {
      p_.before = chance(random_, 0.5) ? assignDouble(1) : assignInt(1);
    }
    const int edges = 3 + pick(random_, 3);
    for (int k = 0; k < edges; ++k) {
      Edge e;
      if (chance(random_, 0.3)) {
        e.guard = guard();
      }
      const int parts = 1 + pick(random_, 3);
      for (int j = 0; j < parts; ++j) {
        e.update.push_back(updatePart());
      }
      if (p_.rates && chance(random_, 0.15)) {
        p_.ratesWritten = true;
        e.update.push_back(make(Op::Assign, Type::Double, {read("r", Type::Double), real(1.0)}));
      }
      p_.edges.push_back(std::move(e));
    }
    return std::move(p_);
  }

private:
  static ExprPtr make(Op op, Type type, std::vector<ExprPtr> operands, std::string name = {}) {
    auto e = std::make_shared<Expr>();
    e->op = op;
    e->type = type;
    e->operands = std::move(operands);
    e->name = std::move(name);
    return e;
  }
  static ExprPtr integer(std::int32_t v) {
    auto e = std::make_shared<Expr>();
    e->value = v;
    return e;
  }
  static ExprPtr real(double v) {
    auto e = std::make_shared<Expr>();
    e->op = Op::Double;
    e->type = Type::Double;
    e->real = v;
    return e;
  }
  static ExprPtr read(const std::string &name, Type type) { return make(Op::Read, type, {}, name); }
  double literal() {
    static const double kValues[] = {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0};
    return kValues[pick(random_, 6)];
  }

  /// A function of `result` among the first `below`, writing nothing when `pure`; null: none.
  const Function *callee(Type result, bool pure) {
    std::vector<const Function *> candidates;
    for (std::size_t k = 0; k < callable_; ++k) {
      const Function &f = p_.functions[k];
      if (f.result == result && (!pure || f.pure)) {
        candidates.push_back(&f);
      }
    }
    if (candidates.empty()) {
      return nullptr;
    }
    return candidates[static_cast<std::size_t>(pick(random_, static_cast<int>(candidates.size())))];
  }
  ExprPtr call(const Function &f) {
    if (!f.pure) {
      pure_ = false;
    }
    return make(Op::Call, f.result, {}, f.name);
  }

  /// An index of a three-cell array: mostly one that stays inside, else one that may leave it.
  ExprPtr index(int depth) {
    switch (pick(random_, 8)) {
    case 0:
      return read("k", Type::Int); // int[0,3]: 3 leaves the array
    case 1:
      return read("m", Type::Int);
    case 2:
      return read("n0", Type::Int);
    case 3:
      return depth > 0 ? integral(depth - 1, false) : integer(pick(random_, 3));
    default:
      return integer(pick(random_, 3));
    }
  }

  ExprPtr number(int depth) {
    const int k = pick(random_, depth <= 0 ? 50 : 100);
    if (k < 25) {
      return real(literal());
    }
    if (k < 45) {
      return read(chance(random_, 0.5) ? "d0" : "d1", Type::Double);
    }
    if (k < 55) {
      return make(Op::Element, Type::Double, {index(depth - 1)}, "da");
    }
    if (k < 75) {
      return make(Op::Choice, Type::Double,
                  {comparison(depth - 1), number(depth - 1), number(depth - 1)});
    }
    if (k < 83) {
      if (const Function *f = callee(Type::Double, !writes_)) {
        return call(*f);
      }
      return real(literal());
    }
    if (k < 90) {
      return make(Op::Binary, Type::Double, {integral(depth - 1, writes_), real(1.0)}, "*");
    }
    return make(Op::Binary, Type::Double, {number(depth - 1), number(depth - 1)},
                chance(random_, 0.5) ? "+" : "-");
  }

  /// A comparison of doubles, sometimes joined to a truth by && or ||.
  ExprPtr comparison(int depth) {
    static const char *kOps[] = {"<", "<=", ">", ">=", "==", "!="};
    ExprPtr c = make(Op::Binary, Type::Bool, {number(depth - 1), number(depth - 1)},
                     kOps[pick(random_, 6)]);
    if (depth > 0 && chance(random_, 0.15)) {
      c = make(Op::Binary, Type::Bool, {c, truth(depth - 1, writes_)},
               chance(random_, 0.5) ? "&&" : "||");
    }
    return c;
  }

  /// A truth over integers; with `writes`, it may write (inside an update or a body).
  ExprPtr truth(int depth, bool writes) {
    const int k = pick(random_, depth <= 0 ? 30 : 100);
    if (k < 15) {
      return read("b", Type::Bool);
    }
    if (k < 75) {
      static const char *kOps[] = {"<", "<=", ">", ">=", "==", "!="};
      return make(Op::Binary, Type::Bool,
                  {integral(depth - 1, writes), integral(depth - 1, writes)},
                  kOps[pick(random_, 6)]);
    }
    if (k < 90) {
      return make(Op::Binary, Type::Bool, {truth(depth - 1, writes), truth(depth - 1, writes)},
                  chance(random_, 0.5) ? "&&" : "||");
    }
    return make(Op::Not, Type::Bool, {truth(depth - 1, writes)});
  }

  /// An int; with `writes`, one that may write an integer on the way.
  ExprPtr integral(int depth, bool writes) {
    const int k = pick(random_, depth <= 0 ? 40 : 100);
    if (k < 15) {
      return integer(pick(random_, 5));
    }
    if (k < 30) {
      static const char *kNames[] = {"n0", "n1", "m", "k"};
      return read(kNames[pick(random_, 4)], Type::Int);
    }
    if (k < 40) {
      return make(Op::Element, Type::Int, {index(depth - 1)}, "ia");
    }
    if (k < 60) {
      static const char *kOps[] = {"+", "-", "+", "/", "%", "<<"};
      const char *op = kOps[pick(random_, 6)];
      ExprPtr left = std::string(op) == "<<" ? integer(1) : integral(depth - 1, writes);
      return make(Op::Binary, Type::Int, {left, integral(depth - 1, writes)}, op);
    }
    if (k < 68 && writes) {
      pure_ = false;
      if (chance(random_, 0.5)) {
        return make(Op::Assign, Type::Int, {read("n0", Type::Int), integral(depth - 1, writes)});
      }
      return make(Op::Increment, Type::Int, {read("n1", Type::Int)});
    }
    if (k < 78) {
      return make(
          Op::Choice, Type::Int,
          {truth(depth - 1, writes), integral(depth - 1, writes), integral(depth - 1, writes)});
    }
    if (k < 86) {
      if (const Function *f = callee(Type::Int, !writes)) {
        return call(*f);
      }
      return integer(pick(random_, 5));
    }
    if (k < 92) {
      // An integer chosen by doubles: the comparison decides.
      return make(Op::Choice, Type::Int, {comparison(depth - 1), integer(1), integer(0)});
    }
    return make(Op::Binary, Type::Int, {integral(depth - 1, writes), integer(pick(random_, 3))},
                "+");
  }

  ExprPtr assignDouble(int depth) {
    ExprPtr target = chance(random_, 0.7) ? read(chance(random_, 0.5) ? "d0" : "d1", Type::Double)
                                          : make(Op::Element, Type::Double, {index(depth)}, "da");
    pure_ = false;
    return make(Op::Assign, Type::Double, {target, number(depth)});
  }

  ExprPtr assignInt(int depth) {
    pure_ = false;
    switch (pick(random_, 5)) {
    case 0:
      return make(Op::Assign, Type::Int,
                  {make(Op::Element, Type::Int, {index(depth)}, "ia"), integral(depth, true)});
    case 1:
      return make(Op::Assign, Type::Int, {read("k", Type::Int), integral(depth, true)});
    case 2:
      return make(Op::Assign, Type::Bool, {read("b", Type::Bool), truth(depth, true)});
    case 3:
      return make(Op::Increment, Type::Int, {read("n1", Type::Int)});
    default:
      return make(Op::Assign, Type::Int,
                  {read(chance(random_, 0.5) ? "n0" : "n1", Type::Int), integral(depth, true)});
    }
  }

  /// A statement of a body; with `doublesOnly`, one that writes doubles only.
  Stmt statement(int depth, bool doublesOnly, Type result) {
    Stmt s;
    const int k = pick(random_, 100);
    if (doublesOnly || k < 30) {
      s.expr = assignDouble(2);
      return s;
    }
    if (k < 55) {
      s.expr = assignInt(2);
      return s;
    }
    if (k < 62) {
      pure_ = false;
      s.expr = make(Op::Assign, Type::Int, {read("x", Type::Int), integer(0)});
      return s;
    }
    if (k < 67) {
      const Quiet quiet(*this);
      s.kind = Stmt::Assert;
      s.expr = truth(1, false);
      return s;
    }
    if (k < 73) {
      if (const Function *f = callee(Type::Void, false)) {
        s.expr = call(*f);
        return s;
      }
    }
    if (k < 76 && result != Type::Void) {
      s.kind = Stmt::Return;
      s.expr = result == Type::Double ? number(1) : integral(1, true);
      return s;
    }
    if (depth > 0) {
      s.kind = Stmt::If;
      // Mostly a choice over doubles whose branches write doubles only.
      const bool overDoubles = chance(random_, 0.7);
      const bool only = overDoubles && chance(random_, 0.6);
      s.expr = overDoubles ? comparison(1) : truth(1, false);
      const int n = 1 + pick(random_, 2);
      for (int j = 0; j < n; ++j) {
        s.then.push_back(statement(depth - 1, only, result));
      }
      if (chance(random_, 0.5)) {
        s.otherwise.push_back(statement(depth - 1, only, result));
      }
      return s;
    }
    s.expr = assignDouble(1);
    return s;
  }

  void addFunction(int index) {
    callable_ = static_cast<std::size_t>(index);
    Function f;
    f.name = "f" + std::to_string(index);
    static const Type kResults[] = {Type::Double, Type::Double, Type::Int, Type::Void};
    f.result = kResults[pick(random_, 4)];
    pure_ = true;
    // Some int functions only compute: a guard may call them.
    if (f.result == Type::Int && chance(random_, 0.5)) {
      Stmt s;
      s.kind = Stmt::Return;
      s.expr = chance(random_, 0.5)
                   ? integral(2, false)
                   : make(Op::Choice, Type::Int, {comparison(1), integral(1, false), integer(0)});
      f.body.push_back(s);
    } else {
      const int n = 1 + pick(random_, 3);
      for (int k = 0; k < n; ++k) {
        f.body.push_back(statement(2, false, f.result));
      }
      if (f.result != Type::Void) {
        Stmt r;
        r.kind = Stmt::Return;
        r.expr = f.result == Type::Double ? number(2) : integral(2, true);
        f.body.push_back(r);
      }
    }
    f.pure = pure_;
    p_.functions.push_back(std::move(f));
    callable_ = p_.functions.size();
  }

  /// A guard: a truth over integers, a call of a function that writes nothing, or a comparison
  /// of doubles. It writes nothing.
  ExprPtr guard() {
    const Quiet quiet(*this);
    const int k = pick(random_, 10);
    if (k < 2) {
      return comparison(1);
    }
    if (k < 5) {
      if (const Function *f = callee(Type::Int, true)) {
        return make(Op::Binary, Type::Bool, {call(*f), integer(pick(random_, 3))},
                    chance(random_, 0.5) ? ">=" : "!=");
      }
    }
    return truth(1, false);
  }

  ExprPtr updatePart() {
    const int k = pick(random_, 10);
    if (k < 4) {
      return assignDouble(3);
    }
    if (k < 7) {
      if (const Function *f = callee(Type::Void, false)) {
        return call(*f);
      }
    }
    return assignInt(2);
  }

  /// Code without side effects while it lives: a guard, an assert.
  struct Quiet {
    explicit Quiet(Generator &g) : generator(g) { generator.writes_ = false; }
    ~Quiet() { generator.writes_ = true; }
    Generator &generator;
  };

  Random random_;
  Program p_;
  std::size_t callable_ = 0;
  bool pure_ = true;
  bool writes_ = true; // the code being made may write
};

// --- Evaluation ----------------------------------------------------------------------------------

/// A run-time error of the model's code: the evaluation stops.
struct Failure {};

struct Value {
  bool real = false;
  std::int64_t i = 0;
  double d = 0.0;
  double number() const { return real ? d : static_cast<double>(i); }
  bool truth() const { return real ? d != 0.0 : i != 0; }
};

/// Runs the programs' code on values of its own: exact doubles, wrapping 32-bit integers, and
/// the errors the model's code raises (an index outside its array, a division by zero, a
/// negative shift count, a value outside its variable's range, a failed assert).
class Evaluator {
public:
  explicit Evaluator(const Program &p)
      : p_(p), ints_(p.ints.begin(), p.ints.end()), doubles_(p.doubles) {}

  /// The value of an integer global ("ia1" for an element).
  std::int32_t at(const std::string &name) const {
    return static_cast<std::int32_t>(ints_.at(name));
  }

  /// Whether an edge's guard holds; throws Failure.
  bool guard(const Edge &e) { return !e.guard || evaluate(*e.guard).truth(); }

  /// Runs the update before every transition and an edge's update; throws Failure.
  void update(const Edge &e) {
    if (p_.before) {
      evaluate(*p_.before);
    }
    for (const ExprPtr &part : e.update) {
      evaluate(*part);
    }
  }

private:
  static std::int32_t wrap(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  }

  /// The cell a storage expression names: its name ("ia2", "d0", "x").
  std::string cell(const Expr &e) {
    if (e.op == Op::Read) {
      return e.name;
    }
    const std::int64_t k = evaluate(*e.operands[0]).i;
    if (k < 0 || k > 2) {
      throw Failure();
    }
    return e.name + std::to_string(k);
  }

  void store(const std::string &name, const Value &v) {
    if (name == "x") {
      return; // the clock: the step resets it anyway
    }
    if (doubles_.count(name) > 0) {
      doubles_[name] = v.number();
      return;
    }
    const std::int64_t value = v.i;
    std::int64_t low = -32767;
    std::int64_t high = 32767;
    if (name == "k") {
      low = 0;
      high = 3;
    } else if (name == "b") {
      low = 0;
      high = 1;
    }
    if (value < low || value > high) {
      throw Failure();
    }
    ints_[name] = value;
  }

  Value load(const std::string &name) {
    if (doubles_.count(name) > 0) {
      return Value{true, 0, doubles_.at(name)};
    }
    return Value{false, ints_.at(name), 0.0};
  }

  static Value boolean(bool t) { return Value{false, t ? 1 : 0, 0.0}; }

  template <typename T> static Value compare(const std::string &op, T x, T y) {
    return boolean(op == "<"    ? x < y
                   : op == "<=" ? x <= y
                   : op == ">"  ? x > y
                   : op == ">=" ? x >= y
                   : op == "==" ? x == y
                                : x != y);
  }

  Value binary(const Expr &e) {
    const std::string &op = e.name;
    if (op == "&&" || op == "||") {
      const bool left = evaluate(*e.operands[0]).truth();
      if (op == "&&" ? !left : left) {
        return boolean(left);
      }
      return boolean(evaluate(*e.operands[1]).truth());
    }
    const Value a = evaluate(*e.operands[0]);
    const Value b = evaluate(*e.operands[1]);
    if (a.real || b.real) {
      const double x = a.number();
      const double y = b.number();
      if (op == "+") {
        return Value{true, 0, x + y};
      }
      if (op == "-") {
        return Value{true, 0, x - y};
      }
      if (op == "*") {
        return Value{true, 0, x * y};
      }
      return compare(op, x, y);
    }
    const std::int32_t x = static_cast<std::int32_t>(a.i);
    const std::int32_t y = static_cast<std::int32_t>(b.i);
    if (op == "+") {
      return Value{false, wrap(std::int64_t{x} + y), 0.0};
    }
    if (op == "-") {
      return Value{false, wrap(std::int64_t{x} - y), 0.0};
    }
    if (op == "*") {
      return Value{false, wrap(std::int64_t{x} * y), 0.0};
    }
    if (op == "/" || op == "%") {
      if (y == 0) {
        throw Failure();
      }
      if (y == -1) {
        return Value{false, op == "/" ? wrap(-std::int64_t{x}) : 0, 0.0};
      }
      return Value{false, op == "/" ? x / y : x % y, 0.0};
    }
    if (op == "<<") {
      if (y < 0) {
        throw Failure();
      }
      return Value{false, static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << (y & 31)),
                   0.0};
    }
    return compare(op, x, y);
  }

  /// Runs a body; true when it returned, with the value in `result`.
  bool run(const std::vector<Stmt> &block, Value &result) {
    for (const Stmt &s : block) {
      switch (s.kind) {
      case Stmt::Do:
        evaluate(*s.expr);
        break;
      case Stmt::Assert:
        if (!evaluate(*s.expr).truth()) {
          throw Failure();
        }
        break;
      case Stmt::Return:
        if (s.expr) {
          result = evaluate(*s.expr);
        }
        return true;
      case Stmt::If:
        if (run(evaluate(*s.expr).truth() ? s.then : s.otherwise, result)) {
          return true;
        }
        break;
      }
    }
    return false;
  }

  Value evaluate(const Expr &e) {
    switch (e.op) {
    case Op::Int:
      return Value{false, e.value, 0.0};
    case Op::Double:
      return Value{true, 0, e.real};
    case Op::Read:
    case Op::Element:
      return load(cell(e));
    case Op::Binary:
      return binary(e);
    case Op::Not:
      return boolean(!evaluate(*e.operands[0]).truth());
    case Op::Choice:
      return evaluate(*e.operands[evaluate(*e.operands[0]).truth() ? 1 : 2]);
    case Op::Call: {
      for (const Function &f : p_.functions) {
        if (f.name == e.name) {
          Value result;
          run(f.body, result);
          if (f.result == Type::Double) {
            result = Value{true, 0, result.number()};
          }
          return result;
        }
      }
      return Value();
    }
    case Op::Assign: {
      const std::string target = cell(*e.operands[0]);
      Value v = evaluate(*e.operands[1]);
      if (e.type == Type::Bool) {
        v = boolean(v.truth());
      }
      store(target, v);
      return v;
    }
    case Op::Increment: {
      const std::string target = cell(*e.operands[0]);
      const Value old = load(target);
      store(target, Value{false, wrap(old.i + 1), 0.0});
      return old;
    }
    case Op::Comma:
      evaluate(*e.operands[0]);
      return evaluate(*e.operands[1]);
    }
    return Value();
  }

  const Program &p_;
  std::map<std::string, std::int64_t> ints_;
  std::map<std::string, double> doubles_;
};

} // namespace double_choice
