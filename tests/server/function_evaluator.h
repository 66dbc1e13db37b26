/*
 * Interprets a program's expression and statement trees directly over typed cells. `run` executes
 * the updates of an edge in order; statements obtain a target's address from `locate` and values
 * from `evaluate`, and writes that can leave a range end in `store` or a check of their own. A
 * run-time error travels as a thrown `Fault` up to `run`, while `faultOf` turns a message into the
 * same form so that the two can be compared. Cells are held by raw address throughout, so the
 * containers behind them must never move an element.
 */
#pragma once
// The function differential test's own evaluation of its programs: what the globals hold after
// an update, or the run-time error it stops at, computed over cells of its own without any of
// the compiler's code.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/function_programs.h"

namespace function_test {

/// A run-time error of the model's code, by kind and the value it names.
struct Fault {
  enum Kind { None, Assignment, Increment, Index, DivisionByZero, NegativeShift, Assertion, Other };
  Kind kind = None;
  std::int64_t value = 0;
  std::string text; // of an Other

  // All three members count, so both sides must leave unused ones at their defaults: an increment
  // error names no value and therefore keeps 0 here.
  bool operator==(const Fault &o) const {
    return kind == o.kind && value == o.value && text == o.text;
  }
  std::string describe() const {
    switch (kind) {
    case None:
      return "no error";
    case Assignment:
      return "assignment of " + std::to_string(value) + " out of range";
    case Increment:
      return "increment out of range";
    case Index:
      return "index " + std::to_string(value) + " out of range";
    case DivisionByZero:
      return "division by zero";
    case NegativeShift:
      return "negative shift count";
    case Assertion:
      return "assertion failure";
    case Other:
      return "\"" + text + "\"";
    }
    return "?";
  }
};

/// The kind and value of a run-time error message.
inline Fault faultOf(const std::string &message) {
  // Parses the number out of the message: `Index value 7 is out of range` gives `Index` with 7. A
  // message that matches no pattern becomes `Other` with its full text, which is how the square
  // root error thrown by `evaluate` can still compare equal.
  Fault f;
  long long value = 0;
  if (std::sscanf(message.c_str(), "Assignment of value '%lld'", &value) == 1) {
    f.kind = Fault::Assignment;
    f.value = value;
  } else if (message.rfind("Increment variable '", 0) == 0 &&
             message.find("' is out of range") != std::string::npos) {
    f.kind = Fault::Increment;
  } else if (std::sscanf(message.c_str(), "Index value %lld is out of range", &value) == 1) {
    f.kind = Fault::Index;
    f.value = value;
  } else if (message == "Division by zero") {
    f.kind = Fault::DivisionByZero;
  } else if (message == "Left shift count is negative" ||
             message == "Right shift count is negative") {
    f.kind = Fault::NegativeShift;
  } else if (message == "Assertion failure") {
    f.kind = Fault::Assertion;
  } else {
    f.kind = Fault::Other;
    f.text = message;
  }
  return f;
}

inline Fault fault(Fault::Kind kind, std::int64_t value = 0, std::string text = std::string()) {
  Fault f;
  f.kind = kind;
  f.value = value;
  f.text = std::move(text);
  return f;
}

// Reduces a 64-bit result modulo 2^32 to the signed 32-bit range, so 2147483647 + 1 becomes
// -2147483648. Callers compute in 64 bits first because signed overflow in C++ is undefined.
inline std::int32_t wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// `base` decides which member holds the value: `d` for doubles, `i` for the rest. The bounds are
// enforced by the writers, not by the cell, and do not apply to doubles.
struct Cell {
  Base base = Base::Int;
  std::int32_t low = kIntLow;
  std::int32_t high = kIntHigh;
  std::int32_t i = 0;
  double d = 0.0;
};

inline Cell cellOf(const Type &t) {
  Cell c;
  c.base = t.base;
  c.low = t.low;
  c.high = t.high;
  return c;
}

/// A value: an int (bools included) or a double, as the expression's type says.
struct Value {
  bool real = false;
  std::int32_t i = 0;
  double d = 0.0;
  double number() const { return real ? d : static_cast<double>(i); }
};

inline Value intResult(std::int32_t i) { return Value{false, i, 0.0}; }
inline Value realResult(double d) { return Value{true, 0, d}; }

/// How a store reached its cell. An int-typed value stored into a bool by an assignment, the
/// initialiser of a scalar local or a value parameter becomes 0 or 1; everywhere else (a
/// function's result, a parameter given storage, an element of an initialiser list) a value
/// other than 0 and 1 is out of the bool's range.
enum class Path { Assignment, Normalised, Checked };

/// Evaluates the programs' code over cells of its own, one frame per call.
class Evaluator {
public:
  // The initial values come as two flat lists, one for doubles and one for the others, each
  // consumed cell by cell in the order of the globals. They are written without a range check, so
  // the program must supply values that fit.
  explicit Evaluator(const Program &p) {
    std::size_t i = 0;
    std::size_t d = 0;
    for (const Var *v : p.globals) {
      Cell *first = allocate(globalCells_, *v);
      for (int k = 0; k < v->cells(); ++k) {
        Cell &c = first[k];
        if (c.base == Base::Double) {
          c.d = p.initialDoubles[d++];
        } else {
          c.i = p.initialInts[i++];
        }
      }
      globals_[v] = first;
    }
    // A base frame for code outside any function: the variables of `exists`, `forall` and `sum` in
    // an update are kept in the current frame, so one has to exist before the first call.
    frames_.emplace_back();
  }

  /// Runs one edge's update; the fault it stops at, or none.
  Fault run(const std::vector<Update> &parts) {
    // Nothing is rolled back on a fault: the globals keep what was stored before it. Exceptions of
    // other types, such as the `logic_error` for a malformed tree, pass through to the caller.
    try {
      for (const Update &u : parts) {
        execute(*u);
      }
    } catch (const Fault &f) {
      return f;
    }
    return Fault();
  }

  const Cell *cells(const Var *v) const { return globals_.at(v); }

private:
  // `where` maps a parameter or local to its cells, which lie in this frame's `cells` or, for a
  // reference parameter, wherever the argument lives. `bounds` is a stack of the current values of
  // the enclosing quantifiers, outermost first.
  struct Frame {
    std::map<const Var *, Cell *> where;
    std::deque<std::vector<Cell>> cells;
    std::vector<std::int32_t> bounds;
    Cell *result = nullptr;
  };

  /// Consecutive cells for `v`, initialised to the type's default; they keep their place.
  static Cell *allocate(std::deque<std::vector<Cell>> &store, const Var &v) {
    // A length of 0 means that the variable is not an array. An array of 3 records takes 3 *
    // `kFieldCount` cells, laid out record after record. The address is taken only after the
    // vector is filled, and growing the deque at its end leaves earlier vectors in place.
    std::vector<Cell> &cells = store.emplace_back();
    const int count = v.length ? v.length : 1;
    for (int k = 0; k < count; ++k) {
      if (v.type.base == Base::Record) {
        for (const Field &f : kFields) {
          cells.push_back(cellOf(f.type));
        }
      } else {
        cells.push_back(cellOf(v.type));
      }
    }
    for (Cell &c : cells) {
      setDefault(c);
    }
    return cells.data();
  }

  /// The value of a declaration without initialiser: 0 when its range holds 0, else its lower
  /// bound.
  static void setDefault(Cell &c) {
    c.d = 0.0;
    // A range 3..9 starts at 3, -5..-2 at -5 and -1..4 at 0.
    c.i = c.base == Base::Int && (c.low >= 1 || c.high < 0) ? c.low : 0;
  }

  Frame &frame() { return frames_.back(); }

  Cell *cellsOf(const Var *v) {
    if (v->global) {
      return globals_.at(v);
    }
    return frame().where.at(v);
  }

  static int cellsPerElement(const Var *v) {
    return v->type.base == Base::Record ? kFieldCount : 1;
  }

  /// The storage an expression denotes; its index is evaluated and checked.
  Cell *locate(const Expr &e) {
    switch (e.op) {
    case Op::Read:
      return cellsOf(e.var);
    case Op::Element: {
      // The address may be taken before the index is evaluated, because calls made by the index
      // can change the cells but not move them.
      Cell *base = cellsOf(e.var);
      const std::int32_t k = evaluate(*e.operands[0]).i;
      if (k < 0 || k >= e.var->length) {
        throw fault(Fault::Index, k);
      }
      return base + static_cast<std::ptrdiff_t>(k) * cellsPerElement(e.var);
    }
    case Op::Member:
      return locate(*e.operands[0]) + e.field;
    case Op::Choice:
      // Only the chosen branch is located, so the other one has no side effects and cannot fault.
      return truth(evaluate(*e.operands[0])) ? locate(*e.operands[1]) : locate(*e.operands[2]);
    case Op::Call:
      return call(e);
    case Op::Assign: {
      // The target comes before the value: faults and side effects of its index precede those of
      // the right-hand side. Returning the target lets the assignment itself serve as storage.
      Cell *target = locate(*e.operands[0]);
      store(*target, evaluate(*e.operands[1]), Path::Assignment);
      return target;
    }
    case Op::PreIncrement: {
      Cell *target = locate(*e.operands[0]);
      // The sum wraps before the range check, and a failure counts as an assignment: 5 in a range
      // 0..5 faults with value 6, unlike `+= 1`, which faults as `Increment`.
      store(*target, intResult(wrap(std::int64_t{target->i} + 1)), Path::Assignment);
      return target;
    }
    default:
      throw std::logic_error("not storage");
    }
  }

  /// Whether the code of `e` leaves the address of storage rather than a value: variables,
  /// elements, fields, calls (their result), assignments, pre-increments and a choice between
  /// two of these.
  static bool isStorage(const Expr &e) {
    switch (e.op) {
    case Op::Read:
    case Op::Element:
    case Op::Member:
    case Op::Assign:
    case Op::PreIncrement:
      return true;
    case Op::Call:
      return e.type != Base::Void;
    case Op::Choice:
      // One branch that is a plain value makes the whole choice a value; `call` then evaluates it
      // before the later arguments instead of keeping its address.
      return isStorage(*e.operands[1]) && isStorage(*e.operands[2]);
    default:
      return false;
    }
  }

  static Value read(const Cell &c) {
    return c.base == Base::Double ? realResult(c.d) : intResult(c.i);
  }

  // The check precedes the write, so a fault leaves the old value in the cell. Storing 5 into a
  // bool gives 1 on the `Assignment` and `Normalised` paths, but faults with value 5 on `Checked`.
  // Cells other than doubles read only `v.i` and so expect an int value.
  static void store(Cell &c, const Value &v, Path path) {
    if (c.base == Base::Double) {
      c.d = v.number();
      return;
    }
    std::int32_t x = v.i;
    if (c.base == Base::Bool && path != Path::Checked) {
      x = x != 0 ? 1 : 0;
    }
    if (x < c.low || x > c.high) {
      throw fault(Fault::Assignment, x);
    }
    c.i = x;
  }

  // NaN counts as true, since it compares unequal to 0.0.
  static bool truth(const Value &v) { return v.real ? v.d != 0.0 : v.i != 0; }

  static std::int32_t integerOperation(Op op, std::int32_t a, std::int32_t b) {
    switch (op) {
    case Op::Plus:
      return wrap(std::int64_t{a} + b);
    case Op::Minus:
      return wrap(std::int64_t{a} - b);
    case Op::Times:
      return wrap(std::int64_t{a} * b);
    case Op::Divide:
      if (b == 0) {
        throw fault(Fault::DivisionByZero);
      }
      // The lowest int divided by -1 does not fit in 32 bits and is undefined in C++; negating in
      // 64 bits and wrapping gives the lowest int again. The remainder below avoids the same case
      // by returning 0.
      return b == -1 ? wrap(-std::int64_t{a}) : a / b;
    case Op::Modulo:
      if (b == 0) {
        throw fault(Fault::DivisionByZero);
      }
      return b == -1 ? 0 : a % b;
    case Op::BitAnd:
      return a & b;
    case Op::BitOr:
      return a | b;
    case Op::BitXor:
      return a ^ b;
    case Op::ShiftLeft:
      if (b < 0) {
        throw fault(Fault::NegativeShift);
      }
      // Only the low five bits of the count matter, so a shift by 33 shifts by 1. Shifting the
      // unsigned value keeps bits that reach or pass the sign bit well defined.
      return wrap(std::int64_t{static_cast<std::uint32_t>(a) << (b & 31)});
    case Op::ShiftRight:
      if (b < 0) {
        throw fault(Fault::NegativeShift);
      }
      return a >> (b & 31);
    case Op::Min:
      return std::min(a, b);
    case Op::Max:
      return std::max(a, b);
    case Op::Less:
      return a < b;
    case Op::LessEqual:
      return a <= b;
    case Op::Equal:
      return a == b;
    case Op::NotEqual:
      return a != b;
    case Op::GreaterEqual:
      return a >= b;
    case Op::Greater:
      return a > b;
    default:
      throw std::logic_error("no integer operation");
    }
  }

  static Value doubleOperation(Op op, double a, double b) {
    switch (op) {
    case Op::Plus:
      return realResult(a + b);
    case Op::Minus:
      return realResult(a - b);
    case Op::Times:
      return realResult(a * b);
    case Op::Divide:
      // Division by zero is no fault for doubles: it yields an infinity or NaN.
      return realResult(a / b);
    case Op::Min:
      return realResult(std::min(a, b));
    case Op::Max:
      return realResult(std::max(a, b));
    case Op::Less:
      return intResult(a < b);
    case Op::LessEqual:
      return intResult(a <= b);
    case Op::Equal:
      return intResult(a == b);
    case Op::NotEqual:
      return intResult(a != b);
    case Op::GreaterEqual:
      return intResult(a >= b);
    case Op::Greater:
      return intResult(a > b);
    default:
      throw std::logic_error("no double operation");
    }
  }

  Value evaluate(const Expr &e) {
    switch (e.op) {
    case Op::IntValue:
    case Op::BoolValue:
      return intResult(e.value);
    case Op::DoubleValue:
      return realResult(e.real);
    case Op::Read:
    case Op::Element:
    case Op::Member:
    case Op::Assign:
    case Op::PreIncrement:
      return read(*locate(e));
    case Op::PostIncrement: {
      Cell *target = locate(*e.operands[0]);
      const std::int32_t old = target->i;
      store(*target, intResult(wrap(std::int64_t{old} + 1)), Path::Assignment);
      return intResult(old);
    }
    case Op::Bound:
      // `value` is the nesting depth, 0 for the outermost quantifier. A called function has its
      // own frame and so counts from 0 again.
      return intResult(frame().bounds.at(static_cast<std::size_t>(e.value)));
    case Op::Negate: {
      const Value v = evaluate(*e.operands[0]);
      return v.real ? realResult(-v.d) : intResult(wrap(-std::int64_t{v.i}));
    }
    case Op::Not:
      return intResult(truth(evaluate(*e.operands[0])) ? 0 : 1);
    case Op::Fabs:
      return realResult(std::fabs(evaluate(*e.operands[0]).number()));
    case Op::Floor:
      return realResult(std::floor(evaluate(*e.operands[0]).number()));
    case Op::Ceil:
      return realResult(std::ceil(evaluate(*e.operands[0]).number()));
    case Op::Sqrt: {
      const double v = evaluate(*e.operands[0]).number();
      // NaN passes this test and gives a NaN result. The text must equal the model's message
      // exactly, because an `Other` fault is compared by its text.
      if (v < 0.0) {
        throw fault(Fault::Other, 0, "Sqrt of negative number");
      }
      return realResult(std::sqrt(v));
    }
    case Op::And:
      if (!truth(evaluate(*e.operands[0]))) {
        return intResult(0);
      }
      return intResult(truth(evaluate(*e.operands[1])) ? 1 : 0);
    case Op::Or:
      if (truth(evaluate(*e.operands[0]))) {
        return intResult(1);
      }
      return intResult(truth(evaluate(*e.operands[1])) ? 1 : 0);
    case Op::Imply:
      if (!truth(evaluate(*e.operands[0]))) {
        return intResult(1);
      }
      return intResult(truth(evaluate(*e.operands[1])) ? 1 : 0);
    case Op::Xor: {
      // Both operands are evaluated in every case, unlike `And`, `Or` and `Imply`, which skip the
      // second one, with its effects and faults, once the first decides.
      const bool a = truth(evaluate(*e.operands[0]));
      const bool b = truth(evaluate(*e.operands[1]));
      return intResult(a != b ? 1 : 0);
    }
    case Op::Choice:
      return truth(evaluate(*e.operands[0])) ? evaluate(*e.operands[1]) : evaluate(*e.operands[2]);
    case Op::Call: {
      const Cell *result = call(e);
      return e.type == Base::Void ? intResult(0) : read(*result);
    }
    case Op::Exists:
    case Op::Forall: {
      // The first value that decides ends the search.
      const bool exists = e.op == Op::Exists;
      // If the body first holds at 2 in the range 0..3, `exists` never evaluates it for 3, so a
      // fault there stays unseen. An empty range gives 0 for `exists` and 1 for `forall`.
      for (std::int32_t v = e.low; v <= e.high; ++v) {
        frame().bounds.push_back(v);
        const bool holds = truth(evaluate(*e.operands[0]));
        frame().bounds.pop_back();
        if (holds == exists) {
          return intResult(exists ? 1 : 0);
        }
      }
      return intResult(exists ? 0 : 1);
    }
    case Op::Sum: {
      Value total = e.type == Base::Double ? realResult(0.0) : intResult(0);
      for (std::int32_t v = e.low; v <= e.high; ++v) {
        frame().bounds.push_back(v);
        const Value term = evaluate(*e.operands[0]);
        frame().bounds.pop_back();
        // An int total wraps after every term and is not range checked here; a double total also
        // accepts int terms.
        total = total.real ? realResult(total.d + term.number())
                           : intResult(wrap(std::int64_t{total.i} + term.i));
      }
      return total;
    }
    default:
      break;
    }
    if ((e.op == Op::Equal || e.op == Op::NotEqual) && e.operands[0]->type == Base::Record) {
      // Both records are located before any field is read, so a call on the right that changes the
      // left variable affects the comparison. Only the `i` members are compared.
      const Cell *a = locate(*e.operands[0]);
      const Cell *b = locate(*e.operands[1]);
      bool equal = true;
      for (int f = 0; f < kFieldCount; ++f) {
        equal = equal && a[f].i == b[f].i;
      }
      return intResult(equal == (e.op == Op::Equal) ? 1 : 0);
    }
    // Scalars are copied as they are evaluated: in `g == h()` the left side is the value g had
    // before h ran, the opposite of the record comparison above.
    const Value a = evaluate(*e.operands[0]);
    const Value b = evaluate(*e.operands[1]);
    if (!a.real && !b.real) {
      return intResult(integerOperation(e.op, a.i, b.i));
    }
    return doubleOperation(e.op, a.number(), b.number());
  }

  /// Arguments from left to right, then the parameters from the last to the first, then the
  /// body; the cells of the result, which outlive the call.
  ///
  /// A value parameter whose argument is storage (a variable, a call, ...) receives the value
  /// that storage holds once every argument has been evaluated: `f(g, h())` passes the value
  /// that h leaves in g.
  Cell *call(const Expr &e) {
    const Function &f = *e.function;
    const std::size_t n = f.params.size();
    std::vector<Value> values(n);
    std::vector<Cell *> places(n, nullptr);
    std::vector<Path> paths(n, Path::Checked);
    for (std::size_t k = 0; k < n; ++k) {
      // Arguments are resolved while the caller's frame is still the current one, since locals are
      // looked up there. `places[k]` stays null for a plain value, which is how `bind` tells the
      // two apart.
      if (f.params[k]->reference || isStorage(*e.operands[k])) {
        places[k] = locate(*e.operands[k]);
      } else {
        values[k] = evaluate(*e.operands[k]);
        // An int value (not storage) given for a bool is its truth.
        if (e.operands[k]->type != Base::Bool) {
          paths[k] = Path::Normalised;
        }
      }
    }
    // Allocated outside the frame so that the returned address survives the pop below. A body that
    // ends without a return leaves the default value in it.
    Cell *result = allocate(results_, Var{"", f.result});
    // Frames and their cells stay where they are made: cells are referred to by address.
    frames_.emplace_back();
    frames_.back().result = result;
    // Binding can fault as well as the body; in both cases the frame must go, so that the caller's
    // frame is current again.
    try {
      bind(f, frames_.back(), values, places, paths);
      execute(f.body);
    } catch (...) {
      frames_.pop_back();
      throw;
    }
    frames_.pop_back();
    return result;
  }

  static void bind(const Function &f, Frame &callee, const std::vector<Value> &values,
                   const std::vector<Cell *> &places, const std::vector<Path> &paths) {
    // The order decides which error is reported: with two parameters of range 0..3, passing 7 and
    // 9 faults with 9.
    for (std::size_t k = f.params.size(); k-- > 0;) {
      const Var *param = f.params[k];
      if (param->reference) {
        // A reference shares the argument's cells, so nothing is copied or checked, and writes in
        // the callee reach the caller's variable directly.
        callee.where[param] = places[k];
        continue;
      }
      Cell *cells = allocate(callee.cells, *param);
      callee.where[param] = cells;
      for (int c = 0; c < param->cells(); ++c) {
        store(cells[c], places[k] != nullptr ? read(places[k][c]) : values[k], paths[k]);
      }
    }
  }

  /// Runs a block; true when a return statement ended the function.
  bool execute(const Block &b) {
    for (const Local &l : b.locals) {
      Frame &f = frame();
      auto found = f.where.find(l.var);
      // A block entered again, as in a loop, reuses the cells of its locals. The initialiser or
      // the default below therefore has to run on every entry, or the value of the previous pass
      // would remain.
      Cell *cells = found != f.where.end() ? found->second : allocate(f.cells, *l.var);
      f.where[l.var] = cells;
      if (l.init) {
        const Path path = l.init->type == Base::Bool ? Path::Checked : Path::Normalised;
        store(*cells, evaluate(*l.init), path);
      } else if (!l.list.empty()) {
        // Every element is evaluated before the first is stored.
        std::vector<Value> values;
        for (const ExprPtr &e : l.list) {
          values.push_back(evaluate(*e));
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
          store(cells[k], values[k], Path::Checked);
        }
      } else {
        for (int k = 0; k < l.var->cells(); ++k) {
          setDefault(cells[k]);
        }
      }
    }
    for (const StmtPtr &s : b.statements) {
      if (execute(*s)) {
        // A true result passes up through every enclosing block and loop, which stops them all;
        // `call` ignores it.
        return true;
      }
    }
    return false;
  }

  bool execute(const Stmt &s) {
    switch (s.kind) {
    case Do::Assign: {
      Cell *target = locate(*s.target);
      if (s.target->type == Base::Record) {
        // Locating the source may run a call, so the fields are read only after its effects.
        const Cell *source = locate(*s.value);
        for (int f = 0; f < kFieldCount; ++f) {
          store(target[f], read(source[f]), Path::Checked);
        }
      } else {
        store(*target, evaluate(*s.value), Path::Assignment);
      }
      return false;
    }
    case Do::Compound: {
      Cell *target = locate(*s.target);
      if (s.op == Op::Plus || s.op == Op::Minus) {
        // Added to the value the target holds once the operand is known.
        std::int32_t delta = evaluate(*s.value).i;
        if (s.op == Op::Minus) {
          delta = wrap(-std::int64_t{delta});
        }
        // The sum is checked in 64 bits and does not wrap, so 2147483647 += 1 is an `Increment`
        // fault. A bool is not normalised either: adding 1 to a true bool faults.
        const std::int64_t sum = std::int64_t{target->i} + delta;
        if (sum < target->low || sum > target->high) {
          throw fault(Fault::Increment);
        }
        target->i = static_cast<std::int32_t>(sum);
        return false;
      }
      // Read before the operand, the reverse of `+=` and `-=`: if g is 2 and h sets it to 4 and
      // returns 3, `g *= h()` stores 6, whereas `g += h()` stores 7.
      const std::int32_t old = target->i;
      const std::int32_t operand = evaluate(*s.value).i;
      store(*target, intResult(integerOperation(s.op, old, operand)), Path::Assignment);
      return false;
    }
    case Do::Increment: {
      Cell *target = locate(*s.target);
      store(*target, intResult(wrap(std::int64_t{target->i} + (s.op == Op::Plus ? 1 : -1))),
            Path::Assignment);
      return false;
    }
    case Do::Call:
      evaluate(*s.value);
      return false;
    case Do::If:
      if (truth(evaluate(*s.value))) {
        return execute(s.body);
      }
      return s.hasElse && execute(s.otherwise);
    case Do::While:
      while (truth(evaluate(*s.value))) {
        if (execute(s.body)) {
          return true;
        }
      }
      return false;
    case Do::For:
      execute(*s.init);
      while (truth(evaluate(*s.value))) {
        if (execute(s.body)) {
          return true;
        }
        // The step runs after each completed body and is skipped when the body returns.
        execute(*s.step);
      }
      return false;
    case Do::DoWhile:
      do {
        if (execute(s.body)) {
          return true;
        }
      } while (truth(evaluate(*s.value)));
      return false;
    case Do::Iterate: {
      Frame &f = frame();
      auto found = f.where.find(s.counter);
      Cell *c = found != f.where.end() ? found->second : allocate(f.cells, *s.counter);
      f.where[s.counter] = c;
      // The loop counts in `v`, not in the cell, so a body that writes to the counter cannot
      // change the number of passes. When `low` exceeds `high` the body never runs.
      for (std::int32_t v = s.low; v <= s.high; ++v) {
        c->i = v;
        if (execute(s.body)) {
          return true;
        }
      }
      return false;
    }
    case Do::Return:
      if (s.value && s.value->type == Base::Record) {
        Cell *result = frame().result;
        const Cell *source = locate(*s.value);
        for (int f = 0; f < kFieldCount; ++f) {
          store(result[f], read(source[f]), Path::Checked);
        }
      } else if (s.value) {
        // `Checked` means that returning 5 from a bool function faults instead of giving 1. The
        // value goes into the cells that `call` prepared, and a return without a value leaves them
        // alone.
        store(*frame().result, evaluate(*s.value), Path::Checked);
      }
      return true;
    case Do::Assert:
      if (!truth(evaluate(*s.value))) {
        throw fault(Fault::Assertion);
      }
      return false;
    }
    return false;
  }

  std::deque<std::vector<Cell>> globalCells_;
  // Grows by one entry per call and is not trimmed, because callers may still hold the address of
  // an earlier result, for instance as an argument of the next call.
  std::deque<std::vector<Cell>> results_;
  std::map<const Var *, Cell *> globals_;
  // The last frame is the current one. A deque keeps references to a frame valid while nested
  // calls add and remove others, which the code relies on when it holds a `Frame &` across an
  // evaluation.
  std::deque<Frame> frames_;
};

} // namespace function_test
