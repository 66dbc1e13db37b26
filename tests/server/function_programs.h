#pragma once
// Programs of the model language as the function differential test makes them: global
// declarations, functions over them and the updates of the edges of one process, as trees that
// print as the model's text. Every int is stored in [-32767, 32767] unless its type bounds it.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/xml_text.h"

namespace function_test {

/// The range of `int` wherever it is stored.
inline constexpr std::int32_t kIntLow = -32767;
inline constexpr std::int32_t kIntHigh = 32767;

enum class Base { Int, Bool, Double, Record, Void };

struct Type {
  Base base = Base::Int;
  std::int32_t low = kIntLow;
  std::int32_t high = kIntHigh;

  bool ranged() const { return base == Base::Int && (low != kIntLow || high != kIntHigh); }
  bool plainInt() const { return base == Base::Int && !ranged(); }
  std::string text() const {
    switch (base) {
    case Base::Int:
      return ranged() ? "int[" + std::to_string(low) + "," + std::to_string(high) + "]" : "int";
    case Base::Bool:
      return "bool";
    case Base::Double:
      return "double";
    case Base::Record:
      return "S";
    case Base::Void:
      return "void";
    }
    return "?";
  }
};

inline Type intType(std::int32_t low = kIntLow, std::int32_t high = kIntHigh) {
  return {Base::Int, low, high};
}
inline Type boolType() { return {Base::Bool, 0, 1}; }
inline Type doubleType() { return {Base::Double, 0, 0}; }
inline Type recordType() { return {Base::Record, 0, 0}; }

/// The record type S: its fields, in order.
struct Field {
  const char *name;
  Type type;
};
inline const Field kFields[] = {{"x", intType()}, {"b", boolType()}, {"y", intType(0, 3)}};
inline constexpr int kFieldCount = 3;

struct Function;

/// A declared name: a global, a parameter, a local, a loop counter or an iteration variable.
struct Var {
  std::string name;
  Type type;      // of an array: of its elements
  int length = 0; // 0 for a scalar
  bool global = false;
  bool reference = false;
  bool readOnly = false; // loop counters and iteration variables: read, never written
  int cells() const {
    return (type.base == Base::Record ? kFieldCount : 1) * (length ? length : 1);
  }
};

enum class Op {
  IntValue,
  BoolValue,
  DoubleValue,
  Read,    // a scalar or record variable
  Element, // var[operand 0]
  Member,  // operand 0 (a record) . field
  Bound,   // a quantifier's variable
  Negate,
  Not,
  Fabs,
  Floor,
  Ceil,
  Sqrt,
  Plus,
  Minus,
  Times,
  Divide,
  Modulo,
  BitAnd,
  BitOr,
  BitXor,
  ShiftLeft,
  ShiftRight,
  Min,
  Max,
  Less,
  LessEqual,
  Equal,
  NotEqual,
  GreaterEqual,
  Greater,
  And,
  Or,
  Xor,
  Imply,
  Choice, // operand 0 ? operand 1 : operand 2
  Call,
  Exists,
  Forall,
  Sum,
  Assign,        // (operand 0 = operand 1)
  PreIncrement,  // (++operand 0)
  PostIncrement, // (operand 0++)
};

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Expr {
  Op op = Op::IntValue;
  Base type = Base::Int;  // Int, Bool, Double or Record
  std::int32_t value = 0; // constants; a bound's number; a quantifier's own number
  std::int32_t low = 0;   // a quantifier's range
  std::int32_t high = 0;
  double real = 0.0;
  const Var *var = nullptr;
  int field = 0;
  const Function *function = nullptr;
  std::vector<ExprPtr> operands;
};

enum class Do {
  Assign,    // target = value
  Compound,  // target op= value
  Increment, // ++target, target++, --target, target-- (op Plus or Minus; post)
  Call,      // a void function called for its effect
  If,        // if (value) body [else otherwise]
  While,     // while (value) body
  For,       // for (init; value; step) body
  DoWhile,   // do body while (value)
  Iterate,   // for (counter : int[low,high]) body
  Return,    // return [value]
  Assert,    // assert(value)
};

struct Stmt;
using StmtPtr = std::shared_ptr<const Stmt>;

struct Local {
  const Var *var = nullptr;
  ExprPtr init;              // a scalar's initialiser; null: the type's default
  std::vector<ExprPtr> list; // an array's initialiser
};

struct Block {
  std::vector<Local> locals;
  std::vector<StmtPtr> statements;
};

struct Stmt {
  Do kind = Do::Assign;
  ExprPtr target;
  ExprPtr value;
  Op op = Op::Plus;
  bool post = false;
  bool hasElse = false;
  const Var *counter = nullptr;
  std::int32_t low = 0;
  std::int32_t high = 0;
  StmtPtr init; // For
  StmtPtr step; // For
  Block body;
  Block otherwise;
};

struct Function {
  std::string name;
  Type result;
  std::vector<const Var *> params;
  Block body;
  /// Writes nothing outside its own frame: may be called in a quantifier's body.
  bool pure = true;
};

/// One part of an edge's update: an assignment to a global or a void call.
using Update = StmtPtr;

struct Program {
  std::deque<Var> vars; // every declared name; a deque keeps their addresses
  std::vector<const Var *> globals;
  /// The initial values of the globals' cells, in declaration order.
  std::vector<std::int32_t> initialInts;
  std::vector<double> initialDoubles;
  std::deque<Function> functions;
  std::vector<std::vector<Update>> edges;
};

// --- Text of a program -------------------------------------------------------------------------

inline std::string doubleText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  std::string s = text;
  if (s.find_first_of(".en") == std::string::npos) {
    s += ".0";
  }
  return s;
}

/// The operator of a binary operation or the name of a built-in function.
inline const char *operatorText(Op op) {
  switch (op) {
  case Op::Plus:
    return "+";
  case Op::Minus:
    return "-";
  case Op::Times:
    return "*";
  case Op::Divide:
    return "/";
  case Op::Modulo:
    return "%";
  case Op::BitAnd:
    return "&";
  case Op::BitOr:
    return "|";
  case Op::BitXor:
    return "^";
  case Op::ShiftLeft:
    return "<<";
  case Op::ShiftRight:
    return ">>";
  case Op::Min:
    return "<?";
  case Op::Max:
    return ">?";
  case Op::Less:
    return "<";
  case Op::LessEqual:
    return "<=";
  case Op::Equal:
    return "==";
  case Op::NotEqual:
    return "!=";
  case Op::GreaterEqual:
    return ">=";
  case Op::Greater:
    return ">";
  case Op::And:
    return "&&";
  case Op::Or:
    return "||";
  case Op::Xor:
    return "xor";
  case Op::Imply:
    return "imply";
  case Op::Fabs:
    return "fabs";
  case Op::Floor:
    return "floor";
  case Op::Ceil:
    return "ceil";
  case Op::Sqrt:
    return "sqrt";
  default:
    return "?";
  }
}

inline std::string text(const ExprPtr &e);

inline std::string quantifierName(std::int32_t number) { return "q" + std::to_string(number); }

inline std::string text(const ExprPtr &e) {
  switch (e->op) {
  case Op::IntValue:
    return e->value < 0 ? "(" + std::to_string(e->value) + ")" : std::to_string(e->value);
  case Op::BoolValue:
    return e->value != 0 ? "true" : "false";
  case Op::DoubleValue:
    return e->real < 0 ? "(" + doubleText(e->real) + ")" : doubleText(e->real);
  case Op::Read:
    return e->var->name;
  case Op::Element:
    return e->var->name + "[" + text(e->operands[0]) + "]";
  case Op::Member:
    return text(e->operands[0]) + "." + kFields[e->field].name;
  case Op::Bound:
    return quantifierName(e->value);
  case Op::Negate:
    return "(-" + text(e->operands[0]) + ")";
  case Op::Not:
    return "(!" + text(e->operands[0]) + ")";
  case Op::Fabs:
  case Op::Floor:
  case Op::Ceil:
  case Op::Sqrt:
    return operatorText(e->op) + ("(" + text(e->operands[0]) + ")");
  case Op::Choice:
    return "(" + text(e->operands[0]) + " ? " + text(e->operands[1]) + " : " +
           text(e->operands[2]) + ")";
  case Op::Call: {
    std::string s = e->function->name + "(";
    for (std::size_t k = 0; k < e->operands.size(); ++k) {
      s += (k > 0 ? ", " : "") + text(e->operands[k]);
    }
    return s + ")";
  }
  case Op::Assign:
    return "(" + text(e->operands[0]) + " = " + text(e->operands[1]) + ")";
  case Op::PreIncrement:
    return "(++" + text(e->operands[0]) + ")";
  case Op::PostIncrement:
    return "(" + text(e->operands[0]) + "++)";
  case Op::Exists:
  case Op::Forall:
  case Op::Sum:
    return std::string("(") +
           (e->op == Op::Exists   ? "exists"
            : e->op == Op::Forall ? "forall"
                                  : "sum") +
           " (" + quantifierName(e->value) + " : int[" + std::to_string(e->low) + "," +
           std::to_string(e->high) + "]) " + text(e->operands[0]) + ")";
  default:
    return "(" + text(e->operands[0]) + " " + operatorText(e->op) + " " + text(e->operands[1]) +
           ")";
  }
}

inline void write(std::ostringstream &out, const Block &block, int indent);

inline std::string simpleText(const Stmt &s) {
  switch (s.kind) {
  case Do::Assign:
    return text(s.target) + " = " + text(s.value);
  case Do::Compound:
    return text(s.target) + " " + operatorText(s.op) + "= " + text(s.value);
  case Do::Increment: {
    const char *sign = s.op == Op::Plus ? "++" : "--";
    return s.post ? text(s.target) + sign : sign + text(s.target);
  }
  case Do::Call:
    return text(s.value);
  default:
    return "?";
  }
}

inline void write(std::ostringstream &out, const Stmt &s, int indent) {
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  switch (s.kind) {
  case Do::Assign:
  case Do::Compound:
  case Do::Increment:
  case Do::Call:
    out << pad << simpleText(s) << ";\n";
    return;
  case Do::If:
    out << pad << "if (" << text(s.value) << ") {\n";
    write(out, s.body, indent + 1);
    if (s.hasElse) {
      out << pad << "} else {\n";
      write(out, s.otherwise, indent + 1);
    }
    out << pad << "}\n";
    return;
  case Do::While:
    out << pad << "while (" << text(s.value) << ") {\n";
    write(out, s.body, indent + 1);
    out << pad << "}\n";
    return;
  case Do::For:
    out << pad << "for (" << simpleText(*s.init) << "; " << text(s.value) << "; "
        << simpleText(*s.step) << ") {\n";
    write(out, s.body, indent + 1);
    out << pad << "}\n";
    return;
  case Do::DoWhile:
    out << pad << "do {\n";
    write(out, s.body, indent + 1);
    out << pad << "} while (" << text(s.value) << ");\n";
    return;
  case Do::Iterate:
    out << pad << "for (" << s.counter->name << " : int[" << s.low << "," << s.high << "]) {\n";
    write(out, s.body, indent + 1);
    out << pad << "}\n";
    return;
  case Do::Return:
    out << pad << "return" << (s.value ? " " + text(s.value) : std::string()) << ";\n";
    return;
  case Do::Assert:
    out << pad << "assert(" << text(s.value) << ");\n";
    return;
  }
}

inline void write(std::ostringstream &out, const Block &block, int indent) {
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  for (const Local &l : block.locals) {
    out << pad << l.var->type.text() << " " << l.var->name;
    if (l.var->length > 0) {
      out << "[" << l.var->length << "]";
    }
    if (l.init) {
      out << " = " << text(l.init);
    } else if (!l.list.empty()) {
      out << " = {";
      for (std::size_t k = 0; k < l.list.size(); ++k) {
        out << (k > 0 ? ", " : "") << text(l.list[k]);
      }
      out << "}";
    }
    out << ";\n";
  }
  for (const StmtPtr &s : block.statements) {
    write(out, *s, indent);
  }
}

/// The global declarations, functions included.
inline std::string declarations(const Program &p) {
  std::ostringstream out;
  out << "typedef struct { int x; bool b; int[0,3] y; } S;\n";
  std::size_t i = 0;
  std::size_t d = 0;
  for (const Var *v : p.globals) {
    out << v->type.text() << " " << v->name;
    if (v->length > 0) {
      out << "[" << v->length << "]";
    }
    out << " = ";
    auto one = [&](Base base) {
      if (base == Base::Double) {
        out << doubleText(p.initialDoubles[d++]);
      } else if (base == Base::Bool) {
        out << (p.initialInts[i++] != 0 ? "true" : "false");
      } else {
        out << p.initialInts[i++];
      }
    };
    auto record = [&] {
      out << "{";
      for (int f = 0; f < kFieldCount; ++f) {
        out << (f > 0 ? ", " : "");
        one(kFields[f].type.base);
      }
      out << "}";
    };
    auto element = [&] { v->type.base == Base::Record ? record() : one(v->type.base); };
    if (v->length > 0) {
      out << "{";
      for (int k = 0; k < v->length; ++k) {
        out << (k > 0 ? ", " : "");
        element();
      }
      out << "}";
    } else {
      element();
    }
    out << ";\n";
  }
  for (const Function &f : p.functions) {
    out << f.result.text() << " " << f.name << "(";
    for (std::size_t k = 0; k < f.params.size(); ++k) {
      const Var *v = f.params[k];
      out << (k > 0 ? ", " : "") << v->type.text() << (v->reference ? " &" : " ") << v->name;
      if (v->length > 0) {
        out << "[" << v->length << "]";
      }
    }
    out << ") {\n";
    write(out, f.body, 1);
    out << "}\n";
  }
  return out.str();
}

inline std::string updateText(const std::vector<Update> &parts) {
  std::string s;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    s += (k > 0 ? ", " : "") + simpleText(*parts[k]);
  }
  return s;
}

/// Every edge's update, one a line.
inline std::string updates(const Program &p) {
  std::string s;
  for (const auto &edge : p.edges) {
    s += updateText(edge) + "\n";
  }
  return s;
}

inline std::string modelText(const Program &p) {
  using test_tools::xmlEscaped;
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>"
      << xmlEscaped(declarations(p))
      << "</declaration><template><name>P</name><location id=\"a\"><name>L0</name></location>"
         "<location id=\"b\"><name>L1</name></location><init ref=\"a\"/>";
  for (const auto &edge : p.edges) {
    xml << "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"assignment\">"
        << xmlEscaped(updateText(edge)) << "</label></transition>";
  }
  xml << "</template><system>system P;</system></nta>\n";
  return xml.str();
}

/// Whether running `e` computes with doubles, in the functions it calls too.
inline bool computesDoubles(const Expr &e);

inline bool computesDoubles(const Block &b) {
  for (const Local &l : b.locals) {
    if (l.var->type.base == Base::Double || (l.init && computesDoubles(*l.init))) {
      return true;
    }
    for (const ExprPtr &e : l.list) {
      if (computesDoubles(*e)) {
        return true;
      }
    }
  }
  for (const StmtPtr &s : b.statements) {
    for (const ExprPtr &e : {s->target, s->value}) {
      if (e && computesDoubles(*e)) {
        return true;
      }
    }
    for (const StmtPtr &part : {s->init, s->step}) {
      if (part && computesDoubles(*part->target)) {
        return true;
      }
    }
    if (computesDoubles(s->body) || computesDoubles(s->otherwise)) {
      return true;
    }
  }
  return false;
}

inline bool computesDoubles(const Function &f) {
  if (f.result.base == Base::Double) {
    return true;
  }
  for (const Var *v : f.params) {
    if (v->type.base == Base::Double) {
      return true;
    }
  }
  return computesDoubles(f.body);
}

inline bool computesDoubles(const Expr &e) {
  if (e.type == Base::Double || (e.op == Op::Call && computesDoubles(*e.function))) {
    return true;
  }
  for (const ExprPtr &o : e.operands) {
    if (computesDoubles(*o)) {
      return true;
    }
  }
  return false;
}

/// The names of a global's cells as the compiled model names its variables, in cell order.
inline std::vector<std::string> cellNames(const Var &v) {
  std::vector<std::string> element;
  if (v.type.base == Base::Record) {
    for (const Field &f : kFields) {
      element.push_back(std::string(".") + f.name);
    }
  } else {
    element.push_back("");
  }
  std::vector<std::string> names;
  for (int k = 0; k < (v.length ? v.length : 1); ++k) {
    for (const std::string &field : element) {
      names.push_back(v.name + (v.length ? "[" + std::to_string(k) + "]" : "") + field);
    }
  }
  return names;
}

} // namespace function_test
