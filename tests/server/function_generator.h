#pragma once
// Seeded random programs for the function differential test. Every program type-checks: the
// generator follows the language's typing rules (what may be assigned, passed by reference or
// called inside a quantifier), and its loops end.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "server/function_programs.h"

namespace function_test {

using Random = std::mt19937;

inline int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}
inline int between(Random &random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}
inline bool chance(Random &random, double p) {
  return std::uniform_real_distribution<double>()(random) < p;
}

/// What an expression or statement being generated may use.
struct Scope {
  /// Parameters, locals and loop variables in scope, innermost last.
  std::vector<const Var *> names;
  /// The ranges of the quantifier variables in scope, by number.
  std::vector<std::pair<std::int32_t, std::int32_t>> bounds;
  /// Functions below this index may be called.
  int callable = 0;
  /// Inside a quantifier's body: only functions that write nothing outside their frame.
  bool pure = false;
  /// The function being generated; null in an edge's update.
  Function *function = nullptr;
};

class Generator {
public:
  /// Program `number` of the run with this seed; every pair gives its own program.
  Generator(std::uint32_t seed, std::uint32_t number) {
    std::seed_seq sequence{seed, number};
    random_.seed(sequence);
  }

  Program program() {
    declareGlobals();
    const int functions = 2 + pick(random_, 5);
    for (int k = 0; k < functions; ++k) {
      addFunction(k);
    }
    const int edges = 3 + pick(random_, 4);
    for (int k = 0; k < edges; ++k) {
      Scope scope;
      scope.callable = static_cast<int>(p_.functions.size());
      std::vector<Update> parts;
      const int n = 1 + pick(random_, 3);
      for (int j = 0; j < n; ++j) {
        parts.push_back(simpleStatement(scope, 2));
      }
      p_.edges.push_back(parts);
    }
    return std::move(p_);
  }

private:
  Var *newVar(std::string name, Type type, int length = 0) {
    Var v;
    v.name = std::move(name);
    v.type = type;
    v.length = length;
    p_.vars.push_back(v);
    return &p_.vars.back();
  }

  std::int32_t smallInt() {
    return chance(random_, 0.05) ? (chance(random_, 0.5) ? 32767 : 40000) : between(random_, -3, 9);
  }
  std::int32_t initialValue(const Type &t) {
    if (t.base == Base::Bool) {
      return pick(random_, 2);
    }
    return between(random_, std::max(t.low, -4), std::min(t.high, 6));
  }
  double smallDouble() { return between(random_, -12, 16) / 4.0; }

  void declareGlobal(const std::string &name, Type type, int length = 0) {
    Var *v = newVar(name, type, length);
    v->global = true;
    p_.globals.push_back(v);
    const int count = length ? length : 1;
    for (int k = 0; k < count; ++k) {
      if (type.base == Base::Record) {
        for (const Field &f : kFields) {
          p_.initialInts.push_back(initialValue(f.type));
        }
      } else if (type.base == Base::Double) {
        p_.initialDoubles.push_back(smallDouble());
      } else {
        p_.initialInts.push_back(initialValue(type));
      }
    }
  }

  void declareGlobals() {
    declareGlobal("g0", intType());
    declareGlobal("g1", intType());
    declareGlobal("gr", intType(-3, 6));
    declareGlobal("gb0", boolType());
    declareGlobal("gb1", boolType());
    declareGlobal("gd0", doubleType());
    declareGlobal("gd1", doubleType());
    declareGlobal("ga", intType(), 3);
    declareGlobal("gba", boolType(), 2);
    declareGlobal("gda", doubleType(), 2);
    const std::size_t s0 = p_.initialInts.size();
    declareGlobal("s0", recordType());
    declareGlobal("s1", recordType());
    declareGlobal("sa", recordType(), 2);
    declareGlobal("r0", intType());
    declareGlobal("r1", intType());
    declareGlobal("rb", boolType());
    declareGlobal("rd", doubleType());
    // Half of the programs start with s0 and s1 equal, so that their equality is not always
    // false.
    if (chance(random_, 0.5)) {
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        p_.initialInts[s0 + kFieldCount + f] = p_.initialInts[s0 + f];
      }
    }
  }

  Type someType(bool allowVoid, bool allowRecord) {
    const int k = pick(random_, 20);
    if (k < 6) {
      return intType();
    }
    if (k < 8) {
      const std::int32_t low = between(random_, -2, 1);
      return intType(low, low + between(random_, 1, 5));
    }
    if (k < 12) {
      return boolType();
    }
    if (k < 17) {
      return doubleType();
    }
    if (k < 19 && allowVoid) {
      return {Base::Void, 0, 0};
    }
    return allowRecord ? recordType() : intType();
  }

  void addFunction(int index) {
    p_.functions.emplace_back();
    Function &f = p_.functions.back();
    f.name = "f" + std::to_string(index);
    f.result = chance(random_, 0.08) ? recordType() : someType(true, false);
    Scope scope;
    scope.callable = index;
    scope.function = &f;
    const int params = pick(random_, 4);
    for (int k = 0; k < params; ++k) {
      Var *v = nullptr;
      const std::string name = f.name + "p" + std::to_string(k);
      if (chance(random_, 0.08)) {
        // An array, copied like any value: int[3], bool[2], double[2] or S[2].
        static const Base kinds[] = {Base::Int, Base::Bool, Base::Double, Base::Record};
        const Base b = kinds[pick(random_, 4)];
        const Type t = b == Base::Int      ? intType()
                       : b == Base::Bool   ? boolType()
                       : b == Base::Double ? doubleType()
                                           : recordType();
        v = newVar(name, t, b == Base::Int ? 3 : 2);
      } else if (chance(random_, 0.2)) {
        static const Base kinds[] = {Base::Int, Base::Bool, Base::Double};
        const Base b = kinds[pick(random_, 3)];
        v = newVar(name, b == Base::Int ? intType() : b == Base::Bool ? boolType() : doubleType());
        v->reference = true;
        f.pure = false; // a call with a reference argument counts as a side effect
      } else {
        v = newVar(name, someType(false, true));
      }
      f.params.push_back(v);
      scope.names.push_back(v);
    }
    f.body = block(scope, 0, true);
    if (f.result.base != Base::Void) {
      auto r = std::make_shared<Stmt>();
      r->kind = Do::Return;
      r->value = valueFor(f.result, scope, 3);
      f.body.statements.push_back(r);
    }
  }

  /// A block with locals and statements; `top` for a function's body.
  Block block(Scope &scope, int depth, bool top) {
    Block b;
    const std::size_t before = scope.names.size();
    const int locals = pick(random_, top ? 4 : 2);
    // Initialisers have no side effects; a double's is a double.
    const bool pure = scope.pure;
    scope.pure = true;
    for (int k = 0; k < locals; ++k) {
      Local l;
      const std::string name = scope.function->name + "l" + std::to_string(localCount_++);
      if (chance(random_, 0.15)) {
        const Base base = chance(random_, 0.6) ? Base::Int : Base::Double;
        Var *v =
            newVar(name, base == Base::Int ? intType() : doubleType(), base == Base::Int ? 3 : 2);
        for (int j = 0; j < v->length; ++j) {
          l.list.push_back(initialiser(v->type, scope));
        }
        l.var = v;
      } else {
        Var *v = newVar(name, someType(false, false));
        if (chance(random_, 0.7)) {
          l.init = initialiser(v->type, scope);
        }
        l.var = v;
      }
      b.locals.push_back(l);
      scope.names.push_back(l.var);
    }
    scope.pure = pure;
    const int statements = 1 + pick(random_, depth == 0 ? 4 : 2);
    for (int k = 0; k < statements; ++k) {
      b.statements.push_back(statement(scope, depth, b));
    }
    scope.names.resize(before);
    return b;
  }

  ExprPtr initialiser(const Type &t, Scope &scope) {
    return t.base == Base::Double ? doubleOnly(scope, 2) : valueFor(t, scope, 2);
  }

  /// A loop counter: an int local of the function's body, written only by its loop.
  Var *counter(Block &outer, Scope &scope) {
    Var *v = newVar(scope.function->name + "k" + std::to_string(localCount_++), intType());
    v->readOnly = true;
    Local l;
    l.var = v;
    outer.locals.push_back(l);
    return v;
  }

  StmtPtr statement(Scope &scope, int depth, Block &outer) {
    const int k = pick(random_, 100);
    auto s = std::make_shared<Stmt>();
    if (depth >= 2 || k < 45) {
      return simpleStatement(scope, 3);
    }
    if (k < 60) {
      s->kind = Do::If;
      s->value = boolean(scope, 3);
      s->body = block(scope, depth + 1, false);
      s->hasElse = chance(random_, 0.5);
      if (s->hasElse) {
        s->otherwise = block(scope, depth + 1, false);
      }
      return s;
    }
    if (k < 80) {
      // A counted loop: while, for or do-while over a counter of its own.
      Var *c = counter(outer, scope);
      const std::int32_t n = between(random_, 0, 3);
      auto read = std::make_shared<Expr>();
      read->op = Op::Read;
      read->var = c;
      auto bound = intValue(n);
      auto condition = std::make_shared<Expr>();
      condition->op = Op::Less;
      condition->type = Base::Bool;
      condition->operands = {read, bound};
      auto reset = std::make_shared<Stmt>();
      reset->kind = Do::Assign;
      reset->target = read;
      reset->value = intValue(0);
      auto step = std::make_shared<Stmt>();
      step->kind = Do::Increment;
      step->target = read;
      step->post = chance(random_, 0.5);
      s->value = condition;
      scope.names.push_back(c);
      s->body = block(scope, depth + 1, false);
      scope.names.pop_back();
      switch (pick(random_, 3)) {
      case 0:
        s->kind = Do::For;
        s->init = reset;
        s->step = step;
        return s;
      case 1:
        s->kind = Do::While;
        s->body.statements.push_back(step);
        break;
      default:
        s->kind = Do::DoWhile;
        s->body.statements.push_back(step);
        break;
      }
      // The counter starts at 0 just before the loop.
      auto loop = std::make_shared<Stmt>();
      loop->kind = Do::If;
      loop->value = boolValue(true);
      loop->body.statements = {reset, s};
      return loop;
    }
    if (k < 90) {
      s->kind = Do::Iterate;
      s->low = between(random_, -1, 1);
      s->high = s->low + between(random_, -1, 2);
      Var *v = newVar(scope.function->name + "i" + std::to_string(localCount_++),
                      intType(s->low, s->high));
      v->readOnly = true;
      s->counter = v;
      scope.names.push_back(v);
      s->body = block(scope, depth + 1, false);
      scope.names.pop_back();
      return s;
    }
    if (k < 97) {
      s->kind = Do::Return;
      if (scope.function->result.base != Base::Void) {
        s->value = valueFor(scope.function->result, scope, 3);
      }
      return s;
    }
    s->kind = Do::Assert;
    const bool pure = scope.pure;
    scope.pure = true;
    s->value = boolean(scope, 2);
    scope.pure = pure;
    return s;
  }

  /// An assignment, compound assignment, increment or void call.
  StmtPtr simpleStatement(Scope &scope, int depth) {
    auto s = std::make_shared<Stmt>();
    const int k = pick(random_, 100);
    const Function *v = k < 20 ? callee(scope, Base::Void) : nullptr;
    if (v != nullptr) {
      s->kind = Do::Call;
      s->value = call(*v, scope, depth);
      return s;
    }
    if (k < 30) {
      if (ExprPtr t = target(scope, Base::Int, false)) {
        noteWrite(scope, t);
        s->kind = Do::Increment;
        s->target = t;
        s->op = chance(random_, 0.5) ? Op::Plus : Op::Minus;
        s->post = chance(random_, 0.5);
        return s;
      }
    }
    if (k < 42) {
      // A bool takes every compound operator but += and -=.
      const bool boolean = chance(random_, 0.15);
      if (ExprPtr t = target(scope, boolean ? Base::Bool : Base::Int, false)) {
        static const Op ops[] = {Op::Plus,   Op::Minus, Op::Times,  Op::Divide,    Op::Modulo,
                                 Op::BitAnd, Op::BitOr, Op::BitXor, Op::ShiftLeft, Op::ShiftRight};
        noteWrite(scope, t);
        s->kind = Do::Compound;
        s->target = t;
        s->op = ops[boolean ? 2 + pick(random_, 8) : pick(random_, 10)];
        s->value = integral(scope, depth);
        return s;
      }
    }
    if (k < 47) {
      if (ExprPtr t = target(scope, Base::Record, false)) {
        noteWrite(scope, t);
        s->kind = Do::Assign;
        s->target = t;
        s->value = recordRead(scope, depth);
        return s;
      }
    }
    static const Base bases[] = {Base::Int, Base::Int, Base::Bool, Base::Double, Base::Double};
    Base base = Base::Int;
    ExprPtr t;
    while (!t) {
      base = bases[pick(random_, 5)];
      t = target(scope, base, false);
    }
    noteWrite(scope, t);
    s->kind = Do::Assign;
    s->target = t;
    s->value = base == Base::Double ? number(scope, depth) : integral(scope, depth);
    return s;
  }

  // Expressions.

  static ExprPtr make(Op op, Base type, std::vector<ExprPtr> operands) {
    auto e = std::make_shared<Expr>();
    e->op = op;
    e->type = type;
    e->operands = std::move(operands);
    return e;
  }
  static ExprPtr intValue(std::int32_t v) {
    auto e = std::make_shared<Expr>();
    e->op = Op::IntValue;
    e->value = v;
    return e;
  }
  static ExprPtr boolValue(bool v) {
    auto e = std::make_shared<Expr>();
    e->op = Op::BoolValue;
    e->type = Base::Bool;
    e->value = v ? 1 : 0;
    return e;
  }
  static ExprPtr doubleValue(double v) {
    auto e = std::make_shared<Expr>();
    e->op = Op::DoubleValue;
    e->type = Base::Double;
    e->real = v;
    return e;
  }

  /// A value for storage of type t (an initialiser, a return, an argument).
  ExprPtr valueFor(const Type &t, Scope &scope, int depth) {
    switch (t.base) {
    case Base::Double:
      return number(scope, depth);
    case Base::Record:
      return recordRead(scope, depth);
    case Base::Bool:
      // Mostly a boolean; sometimes an int, which a result, or a parameter given storage,
      // holds only when it is 0 or 1.
      return chance(random_, 0.8) ? boolean(scope, depth) : integral(scope, depth);
    default:
      return integral(scope, depth);
    }
  }

  /// An index into an array of `length` cells: mostly in range, often a boolean (quantifiers,
  /// xor, record equality), sometimes anything.
  ExprPtr index(Scope &scope, int depth, int length) {
    const int k = pick(random_, 20);
    if (k < 9 || depth <= 0) {
      return intValue(pick(random_, length));
    }
    if (k < 17) {
      switch (pick(random_, 6)) {
      case 0:
        return quantifier(scope, depth - 1, chance(random_, 0.5) ? Op::Exists : Op::Forall);
      case 1:
        return make(Op::Xor, Base::Bool, {boolean(scope, depth - 1), boolean(scope, depth - 1)});
      case 2:
        return make(chance(random_, 0.5) ? Op::Equal : Op::NotEqual, Base::Bool,
                    {recordRead(scope, depth - 1), recordRead(scope, depth - 1)});
      case 3:
      case 4:
        return boolean(scope, depth - 1);
      default:
        return make(Op::Less, Base::Bool, {intValue(smallInt()), intValue(smallInt())});
      }
    }
    return integral(scope, depth - 1);
  }

  /// Readable variables of `base` in scope (and globals): the scalars, or the arrays.
  std::vector<const Var *> names(const Scope &scope, Base base, bool arrays) const {
    std::vector<const Var *> out;
    for (const Var *v : p_.globals) {
      if (v->type.base == base && (v->length > 0) == arrays) {
        out.push_back(v);
      }
    }
    for (const Var *v : scope.names) {
      if (v->type.base == base && (v->length > 0) == arrays) {
        out.push_back(v);
      }
    }
    return out;
  }

  /// Storage of `base`: a variable, an array element or a record field. Null when none.
  ExprPtr storage(Scope &scope, Base base, int depth) {
    if (base == Base::Int || base == Base::Bool) {
      if (chance(random_, 0.2)) {
        // A record field.
        const int field = base == Base::Bool ? 1 : (chance(random_, 0.5) ? 0 : 2);
        auto e = std::make_shared<Expr>();
        e->op = Op::Member;
        e->type = base;
        e->field = field;
        e->operands = {recordRead(scope, depth)};
        return e;
      }
    }
    std::vector<const Var *> scalars = names(scope, base, false);
    std::vector<const Var *> arrays = names(scope, base, true);
    if (!arrays.empty() && (scalars.empty() || chance(random_, 0.3))) {
      const Var *a =
          arrays[static_cast<std::size_t>(pick(random_, static_cast<int>(arrays.size())))];
      auto e = std::make_shared<Expr>();
      e->op = Op::Element;
      e->type = base;
      e->var = a;
      e->operands = {index(scope, depth, a->length)};
      return e;
    }
    if (scalars.empty()) {
      return nullptr;
    }
    auto e = std::make_shared<Expr>();
    e->op = Op::Read;
    e->type = base;
    e->var = scalars[static_cast<std::size_t>(pick(random_, static_cast<int>(scalars.size())))];
    return e;
  }

  /// A record: s0, s1, an element of sa, or a record parameter or local.
  ExprPtr recordRead(Scope &scope, int depth) {
    if (depth > 0 && chance(random_, 0.15)) {
      if (const Function *f = callee(scope, Base::Record)) {
        return call(*f, scope, depth);
      }
    }
    if (depth > 0 && chance(random_, 0.1)) {
      return make(
          Op::Choice, Base::Record,
          {boolean(scope, depth - 1), recordRead(scope, depth - 1), recordRead(scope, depth - 1)});
    }
    return storage(scope, Base::Record, depth);
  }

  /// A writable target of `base`; `plain` for plain ints only (increments, reference
  /// arguments). Null when there is none.
  ExprPtr target(Scope &scope, Base base, bool plain) {
    if (base == Base::Int && chance(random_, 0.08)) {
      // Either of two plain ints, as a condition chooses.
      ExprPtr a = target(scope, base, true);
      ExprPtr b = target(scope, base, true);
      if (a && b) {
        return make(Op::Choice, Base::Int, {boolean(scope, 1), a, b});
      }
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
      ExprPtr e = storage(scope, base, 1);
      if (!e) {
        return nullptr;
      }
      if (!modifiable(*e)) {
        continue;
      }
      const Var *v = e->op == Op::Member ? nullptr : e->var;
      if (plain && base == Base::Int) {
        const Type t = e->op == Op::Member ? kFields[e->field].type : v->type;
        if (!t.plainInt()) {
          continue;
        }
      }
      return e;
    }
    return nullptr;
  }

  /// A function of result `base` (Int also takes bounded ints) that may be called; null when
  /// none.
  const Function *callee(const Scope &scope, Base base) {
    std::vector<const Function *> candidates;
    for (int k = 0; k < scope.callable; ++k) {
      const Function &f = p_.functions[static_cast<std::size_t>(k)];
      if (f.result.base == base && (!scope.pure || f.pure)) {
        candidates.push_back(&f);
      }
    }
    if (candidates.empty()) {
      return nullptr;
    }
    return candidates[static_cast<std::size_t>(pick(random_, static_cast<int>(candidates.size())))];
  }

  ExprPtr call(const Function &f, Scope &scope, int depth) {
    auto e = std::make_shared<Expr>();
    e->op = Op::Call;
    e->type = f.result.base;
    e->function = &f;
    for (const Var *param : f.params) {
      if (param->reference) {
        ExprPtr t = target(scope, param->type.base, true);
        if (!t) {
          t = global(param->type.base);
        }
        e->operands.push_back(t);
        noteWrite(scope, t);
      } else {
        e->operands.push_back(param->length > 0 ? array(scope, *param)
                                                : valueFor(param->type, scope, depth - 1));
      }
    }
    if (!f.pure && scope.function != nullptr) {
      scope.function->pure = false;
    }
    return e;
  }

  /// Marks the function being generated impure when `target` lies outside its frame: a
  /// global, a reference parameter, or an element or field of one.
  static void noteWrite(Scope &scope, const ExprPtr &target) {
    switch (target->op) {
    case Op::Choice:
      noteWrite(scope, target->operands[1]);
      noteWrite(scope, target->operands[2]);
      return;
    case Op::Member:
      noteWrite(scope, target->operands[0]);
      return;
    case Op::Read:
    case Op::Element:
      if (scope.function != nullptr && (target->var->global || target->var->reference)) {
        scope.function->pure = false;
      }
      return;
    default:
      return;
    }
  }

  /// The first plain global scalar of `base`.
  ExprPtr global(Base base) const {
    for (const Var *v : p_.globals) {
      if (v->type.base == base && v->length == 0 && (base != Base::Int || v->type.plainInt())) {
        auto e = std::make_shared<Expr>();
        e->op = Op::Read;
        e->type = base;
        e->var = v;
        return e;
      }
    }
    return nullptr;
  }

  /// Whether the value of `e` depends on storage (variables, calls), so that it is not worked
  /// out when the model is compiled.
  static bool readsStorage(const Expr &e) {
    switch (e.op) {
    case Op::Read:
    case Op::Element:
    case Op::Member:
    case Op::Call:
      return true;
    default:
      return std::any_of(e.operands.begin(), e.operands.end(),
                         [](const ExprPtr &o) { return readsStorage(*o); });
    }
  }

  /// Whether `e` may be assigned: storage that is no call's result and no loop variable.
  static bool modifiable(const Expr &e) {
    switch (e.op) {
    case Op::Read:
    case Op::Element:
      return !e.var->readOnly;
    case Op::Member:
      return modifiable(*e.operands[0]);
    case Op::Choice:
      return modifiable(*e.operands[1]) && modifiable(*e.operands[2]);
    default:
      return false;
    }
  }

  /// An array of the type and length of `param`: a global, a parameter or a local.
  ExprPtr array(const Scope &scope, const Var &param) {
    std::vector<const Var *> candidates;
    for (const Var *v : names(scope, param.type.base, true)) {
      if (v->length == param.length) {
        candidates.push_back(v);
      }
    }
    auto e = std::make_shared<Expr>();
    e->op = Op::Read;
    e->type = param.type.base;
    e->var =
        candidates[static_cast<std::size_t>(pick(random_, static_cast<int>(candidates.size())))];
    return e;
  }

  ExprPtr choice(Scope &scope, int depth, Base base) {
    // Each branch is a variable, a value or a call.
    std::vector<ExprPtr> operands = {boolean(scope, depth - 1)};
    for (int k = 0; k < 2; ++k) {
      ExprPtr branch;
      switch (pick(random_, 3)) {
      case 0:
        branch = storage(scope, base == Base::Int && chance(random_, 0.25) ? Base::Bool : base,
                         depth - 1);
        break;
      case 1:
        if (const Function *f = callee(scope, base)) {
          branch = call(*f, scope, depth - 1);
        }
        break;
      default:
        break;
      }
      if (!branch) {
        switch (base) {
        case Base::Double:
          branch = chance(random_, 0.6) ? doubleValue(smallDouble()) : doubleOnly(scope, depth - 1);
          break;
        case Base::Bool:
          branch =
              chance(random_, 0.6) ? boolValue(chance(random_, 0.5)) : boolean(scope, depth - 1);
          break;
        default:
          branch = chance(random_, 0.6) ? intValue(smallInt()) : integral(scope, depth - 1);
          break;
        }
      }
      operands.push_back(branch);
    }
    // The choice has the type of its first branch.
    const Base type = operands[1]->type;
    return make(Op::Choice, type, operands);
  }

  /// exists, forall or sum over a small range that may be empty; a sum of doubles when `real`.
  ExprPtr quantifier(Scope &scope, int depth, Op op, bool real = false) {
    auto e = std::make_shared<Expr>();
    e->op = op;
    e->low = between(random_, -1, 1);
    e->high = e->low + between(random_, -1, 3);
    e->value = static_cast<std::int32_t>(scope.bounds.size());
    scope.bounds.emplace_back(e->low, e->high);
    const bool pure = scope.pure;
    scope.pure = true;
    if (op == Op::Sum) {
      e->operands = {real ? number(scope, depth) : integral(scope, depth)};
      e->type = e->operands[0]->type == Base::Double ? Base::Double : Base::Int;
    } else {
      e->type = Base::Bool;
      e->operands = {boolean(scope, depth)};
    }
    scope.pure = pure;
    scope.bounds.pop_back();
    return e;
  }

  ExprPtr bound(Scope &scope) {
    auto e = std::make_shared<Expr>();
    e->op = Op::Bound;
    e->value = pick(random_, static_cast<int>(scope.bounds.size()));
    return e;
  }

  /// An int or a bool expression.
  ExprPtr integral(Scope &scope, int depth) {
    return chance(random_, 0.8) ? integer(scope, depth) : boolean(scope, depth);
  }

  ExprPtr integer(Scope &scope, int depth) {
    const int k = pick(random_, depth <= 0 ? 30 : 100);
    if (k < 10) {
      return intValue(smallInt());
    }
    if (k < 20 && !scope.bounds.empty()) {
      return bound(scope);
    }
    if (k < 30) {
      if (ExprPtr e = storage(scope, Base::Int, depth)) {
        return e;
      }
      return intValue(smallInt());
    }
    if (k < 60) {
      static const Op ops[] = {Op::Plus,   Op::Minus,  Op::Times,     Op::Divide,
                               Op::Modulo, Op::BitAnd, Op::BitOr,     Op::BitXor,
                               Op::Min,    Op::Max,    Op::ShiftLeft, Op::ShiftRight};
      const Op op = ops[pick(random_, 12)];
      ExprPtr right = op == Op::ShiftLeft || op == Op::ShiftRight
                          ? (chance(random_, 0.8) ? intValue(between(random_, 0, 4))
                                                  : integral(scope, depth - 1))
                          : integral(scope, depth - 1);
      return make(op, Base::Int, {integral(scope, depth - 1), right});
    }
    if (k < 64) {
      return make(Op::Negate, Base::Int, {integer(scope, depth - 1)});
    }
    if (k < 67 && !scope.pure) {
      // An assignment or increment inside an expression.
      if (ExprPtr t = target(scope, Base::Int, true)) {
        noteWrite(scope, t);
        switch (pick(random_, 3)) {
        case 0:
          return make(Op::Assign, Base::Int, {t, integral(scope, depth - 1)});
        case 1:
          return make(Op::PreIncrement, Base::Int, {t});
        default:
          return make(Op::PostIncrement, Base::Int, {t});
        }
      }
    }
    if (k < 76) {
      return choice(scope, depth, Base::Int);
    }
    if (k < 90) {
      const Function *f = callee(scope, Base::Int);
      if (f == nullptr) {
        f = callee(scope, Base::Bool);
      }
      if (f != nullptr) {
        return call(*f, scope, depth);
      }
      return integer(scope, depth - 1);
    }
    return quantifier(scope, depth - 1, Op::Sum, false);
  }

  ExprPtr boolean(Scope &scope, int depth) {
    const int k = pick(random_, depth <= 0 ? 20 : 100);
    if (k < 6) {
      return boolValue(chance(random_, 0.5));
    }
    if (k < 20) {
      if (ExprPtr e = storage(scope, Base::Bool, depth)) {
        return e;
      }
      return boolValue(chance(random_, 0.5));
    }
    if (k < 45) {
      static const Op ops[] = {Op::Less,     Op::LessEqual,    Op::Equal,
                               Op::NotEqual, Op::GreaterEqual, Op::Greater};
      const Op op = ops[pick(random_, 6)];
      if (chance(random_, 0.35)) {
        // Doubles, or a double and an int.
        return make(op, Base::Bool, {number(scope, depth - 1), number(scope, depth - 1)});
      }
      return make(op, Base::Bool, {integral(scope, depth - 1), integral(scope, depth - 1)});
    }
    if (k < 60) {
      static const Op ops[] = {Op::And, Op::Or, Op::Xor, Op::Imply};
      return make(ops[pick(random_, 4)], Base::Bool,
                  {integral(scope, depth - 1), integral(scope, depth - 1)});
    }
    if (k < 65) {
      return make(Op::Not, Base::Bool, {integral(scope, depth - 1)});
    }
    if (k < 77) {
      return quantifier(scope, depth - 1, chance(random_, 0.5) ? Op::Exists : Op::Forall);
    }
    if (k < 84) {
      return make(chance(random_, 0.5) ? Op::Equal : Op::NotEqual, Base::Bool,
                  {recordRead(scope, depth - 1), recordRead(scope, depth - 1)});
    }
    if (k < 92) {
      if (const Function *f = callee(scope, Base::Bool)) {
        return call(*f, scope, depth);
      }
    }
    return choice(scope, depth, Base::Bool);
  }

  /// A double or, sometimes, an int where a double is expected.
  ExprPtr number(Scope &scope, int depth) {
    if (chance(random_, 0.15)) {
      return integer(scope, depth - 1);
    }
    const int k = pick(random_, depth <= 0 ? 30 : 100);
    if (k < 12) {
      return doubleValue(smallDouble());
    }
    if (k < 30) {
      if (ExprPtr e = storage(scope, Base::Double, depth)) {
        return e;
      }
      return doubleValue(smallDouble());
    }
    if (k < 50) {
      static const Op ops[] = {Op::Plus, Op::Minus, Op::Times, Op::Min, Op::Max};
      ExprPtr left = number(scope, depth - 1);
      ExprPtr right = left->type == Base::Double
                          ? number(scope, depth - 1)
                          : make(Op::Fabs, Base::Double, {number(scope, depth - 1)});
      return make(ops[pick(random_, 5)], Base::Double, {left, right});
    }
    if (k < 55) {
      // Division by a divisor that is never 0.
      ExprPtr divisor =
          chance(random_, 0.5)
              ? doubleValue(between(random_, 1, 8) / 4.0)
              : make(Op::Plus, Base::Double,
                     {make(Op::Fabs, Base::Double, {number(scope, depth - 1)}), doubleValue(0.5)});
      return make(Op::Divide, Base::Double, {number(scope, depth - 1), divisor});
    }
    if (k < 60) {
      return make(Op::Negate, Base::Double, {doubleOnly(scope, depth - 1)});
    }
    if (k < 66) {
      static const Op ops[] = {Op::Fabs, Op::Floor, Op::Ceil, Op::Sqrt};
      const Op op = ops[pick(random_, 4)];
      ExprPtr operand = number(scope, depth - 1);
      // Mostly not negative. Not generated: the square root of a negative constant (such as a
      // quantifier's variable in its body) refuses the upload, even where it is never run.
      if (op == Op::Sqrt && (chance(random_, 0.8) || !readsStorage(*operand))) {
        operand = make(Op::Fabs, Base::Double, {operand});
      }
      return make(op, Base::Double, {operand});
    }
    if (k < 80) {
      return choice(scope, depth, Base::Double);
    }
    if (k < 93) {
      if (const Function *f = callee(scope, Base::Double)) {
        return call(*f, scope, depth);
      }
      return doubleValue(smallDouble());
    }
    return quantifier(scope, depth - 1, Op::Sum, true);
  }

  /// A double-typed expression.
  ExprPtr doubleOnly(Scope &scope, int depth) {
    for (;;) {
      ExprPtr e = number(scope, depth);
      if (e->type == Base::Double) {
        return e;
      }
    }
  }

  Random random_;
  Program p_;
  int localCount_ = 0;
};

} // namespace function_test
