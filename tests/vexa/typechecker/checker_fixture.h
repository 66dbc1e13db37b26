#pragma once
// A model with a fixed set of declared names, and short-hands for expression nodes that give
// every node a position of its own, so that a test can tell where an error was reported.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vexa/expression.h"
#include "vexa/system.h"
#include "vexa/type.h"
#include "vexa/typechecker/type_checker.h"

namespace tc_test {

using namespace VEXA;

inline type_t prim(kind_t k) { return type_t::createPrimitive(k); }
inline type_t prefix(kind_t k, type_t t) { return type_t::createPrefix(k, t); }
inline type_t range(kind_t base, int lo, int hi) {
  return type_t::createRange(prim(base), expression_t::createConstant(lo),
                             expression_t::createConstant(hi));
}
inline type_t scalarset(const std::string &name, int size) {
  return type_t::createLabel(range(SCALAR, 0, size - 1), name);
}
inline type_t record(const std::vector<type_t> &fields, const std::vector<std::string> &names) {
  return type_t::createRecord(fields, names);
}

/// Globals of every class a rule distinguishes: clocks x and y, bool b, ints i, j (bounded
/// differently), double d, channels c (plain), uc (urgent), const int N, cost, record r.
class Checked {
public:
  Checked() {
    system.addPosition(0, 0, 1, "");
    declare("x", prim(CLOCK));
    declare("y", prim(CLOCK));
    declare("b", prim(BOOL));
    declare("i", range(INT, 0, 5));
    declare("j", range(INT, 0, 6));
    declare("d", prim(DOUBLE));
    declare("c", prim(CHANNEL));
    declare("uc", prefix(URGENT, prim(CHANNEL)));
    declare("N", prefix(CONSTANT, prim(INT)));
    declare("cost", prim(COST));
    declare("r", record({prim(INT)}, {"f"}));
  }

  void declare(const std::string &name, const type_t &type) {
    system.addVariable(&system.getGlobals(), type, name, expression_t());
  }

  symbol_t sym(const std::string &name) {
    symbol_t s;
    system.getGlobals().frame.resolve(name, s);
    return s;
  }

  position_t next() {
    position_t p(serial_ * 10, serial_ * 10 + 5);
    ++serial_;
    return p;
  }

  expression_t id(const std::string &name) {
    return expression_t::createIdentifier(sym(name), next());
  }
  expression_t num(std::int32_t v) { return expression_t::createConstant(v, next()); }
  expression_t real(double v) { return expression_t::createDouble(v, next()); }
  /// The literal true or false: a BOOL constant.
  expression_t boolean(bool v) {
    expression_t e = expression_t::createConstant(v ? 1 : 0, next());
    e.setType(prim(BOOL));
    return e;
  }
  expression_t op(kind_t k, const expression_t &a) {
    return expression_t::createUnary(k, a, next());
  }
  expression_t op(kind_t k, const expression_t &a, const expression_t &b) {
    return expression_t::createBinary(k, a, b, next());
  }
  expression_t op(kind_t k, const expression_t &a, const expression_t &b, const expression_t &c) {
    return expression_t::createTernary(k, a, b, c, next());
  }

  TimedAutomataSystem system;

private:
  std::int32_t serial_ = 1;
};

/// The errors of the model as "message@start".
inline std::vector<std::string> errorsOf(const TimedAutomataSystem &system) {
  std::vector<std::string> out;
  for (const VEXA::error_t &e : system.getErrors()) {
    out.push_back(e.message + "@" + std::to_string(e.startPosition));
  }
  return out;
}

} // namespace tc_test
