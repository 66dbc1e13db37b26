/*
 * Implements model expressions as reference-counted handles to shared tree nodes. The factories
 * build nodes bottom-up; queries read a node's kind, type, symbol and one small value word whose
 * meaning depends on the kind. Handles share nodes, so a write through one handle shows in the
 * others, and the copy functions make separate nodes first. Walks over whole trees use explicit
 * stacks where long operator chains would make recursion deep. Text output splits into a loop down
 * the chain of first operands and a per-kind writer for the other forms, both guided by one
 * precedence table.
 */
#include "vexa/expression.h"

#include "vexa/expression_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace VEXA {

namespace {
// Gives each node a number in creation order, which operator< compares; a copied node gets a new
// number.
std::uint64_t nextExpressionSerial = 0;
} // namespace

// The node behind a handle. The value word serves several purposes by kind: an integer or double
// constant, the operand count of a variable-size kind, the field index of a DOT, or the direction
// of a SYNC.
struct expression_t::expression_data {
  // Starts at 1 for the handle that the creating function returns, so that handle adopts the node
  // without counting it again.
  std::int32_t count = 1;
  position_t position;
  kind_t kind;
  unsigned char value[8] = {}; // integer in the first four bytes, or a double over all eight
  symbol_t symbol;
  type_t type;
  std::vector<expression_t> sub;
  std::uint64_t serial = nextExpressionSerial++;

  // Copies through memcpy because the value is a byte array, which must not be read through an int
  // pointer.
  std::int32_t intValue() const {
    std::int32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  // Writes the first four bytes only. The other four keep the zeros of the initialiser, which
  // equal() needs because it compares all eight.
  void setInt(std::int32_t v) { std::memcpy(value, &v, sizeof v); }
  double doubleValue() const {
    double d;
    std::memcpy(&d, value, sizeof d);
    return d;
  }
};

// ---- lifetime ----

expression_t::expression_t(const expression_t &other) : data_(other.data_) {
  if (data_) {
    ++data_->count;
  }
}

// Takes over the node without touching its count; the source becomes empty, so its destructor does
// nothing.
expression_t::expression_t(expression_t &&other) noexcept : data_(other.data_) {
  other.data_ = nullptr;
}

expression_t::~expression_t() {
  if (data_ && --data_->count == 0) {
    release(data_);
  }
}

void expression_t::release(expression_data *node) noexcept {
  // A node whose last handle goes takes every sub-expression held only by it along. Freed one by
  // one instead of by recursive destruction, which a long operator chain would take as deep as
  // it is long, but in the same order: sub-expressions last first, each before its parent.
  // Dying nodes whose sub-expressions are being freed wait in a list linked through the last
  // slot of their own sub-expression vector, the slot just emptied: nothing is allocated, so
  // this works when memory has run out too.
  expression_data *waiting = nullptr;
  // For a node P holding A and B alone, the loop takes B, parks P in the waiting list, deletes B,
  // returns to P, does the same with A, and deletes P last.
  while (node != nullptr) {
    if (node->sub.empty()) {
      delete node;
      node = waiting;
      if (node != nullptr) {
        // The last slot of the resumed node holds the link to the next waiting one. Clearing it
        // before pop_back keeps the handle's destructor from counting down a node that the link
        // never counted.
        waiting = node->sub.back().data_;
        node->sub.back().data_ = nullptr;
        node->sub.pop_back();
      }
      continue;
    }
    expression_t last = std::move(node->sub.back());
    node->sub.pop_back();
    if (last.data_ == nullptr || last.data_->count > 1) {
      continue; // shared: dropping this handle only counts it down
    }
    expression_data *dying = last.data_;
    // The handle is emptied because this loop now owns the node; otherwise its destructor would
    // call release again and bring back the recursion.
    last.data_ = nullptr;
    dying->count = 0;
    node->sub.push_back(expression_t(waiting)); // into the slot just freed: no allocation
    waiting = node;
    node = dying;
  }
}

expression_t &expression_t::operator=(const expression_t &other) {
  expression_t copy(other); // counts the new node before the old one goes
  std::swap(data_, copy.data_);
  return *this;
}

// Goes through a temporary, so the old node is released when the temporary dies, and moving an
// expression onto itself leaves it unchanged.
expression_t &expression_t::operator=(expression_t &&other) noexcept {
  expression_t taken(std::move(other));
  std::swap(data_, taken.data_);
  return *this;
}

// ---- factories ----

expression_t expression_t::create(kind_t kind, position_t pos, const type_t &type) {
  expression_data *d = new expression_data();
  d->kind = kind;
  d->position = pos;
  d->type = type;
  return expression_t(d);
}

// The INT type is what makes getValue return the number as it is and the text writer print digits
// instead of true or false.
expression_t expression_t::createConstant(std::int32_t value, position_t pos) {
  expression_t e = create(CONSTANT, pos, type_t::createPrimitive(INT));
  e.data_->setInt(value);
  return e;
}

expression_t expression_t::createDouble(double value, position_t pos) {
  expression_t e = create(CONSTANT, pos, type_t::createPrimitive(DOUBLE));
  std::memcpy(e.data_->value, &value, sizeof value);
  return e;
}

// The type is read from the symbol once, at creation; an empty symbol gives an empty type.
expression_t expression_t::createIdentifier(const symbol_t &symbol, position_t pos) {
  expression_t e = create(IDENTIFIER, pos, symbol.empty() ? type_t() : symbol.getType());
  e.data_->symbol = symbol;
  return e;
}

expression_t expression_t::createUnary(kind_t kind, const expression_t &sub, position_t pos,
                                       const type_t &type) {
  expression_t e = create(kind, pos, type);
  e.data_->sub = {sub};
  return e;
}

expression_t expression_t::createBinary(kind_t kind, const expression_t &a, const expression_t &b,
                                        position_t pos, const type_t &type) {
  expression_t e = create(kind, pos, type);
  e.data_->sub = {a, b};
  return e;
}

expression_t expression_t::createTernary(kind_t kind, const expression_t &a, const expression_t &b,
                                         const expression_t &c, position_t pos,
                                         const type_t &type) {
  expression_t e = create(kind, pos, type);
  e.data_->sub = {a, b, c};
  return e;
}

// Stores the operand count in the value word, because getSize reads it from there for kinds such
// as LIST or FUNCALL. A call f(a, b) has the callee as operand 0 and therefore size 3.
expression_t expression_t::createNary(kind_t kind, const std::vector<expression_t> &subs,
                                      position_t pos, const type_t &type) {
  expression_t e = create(kind, pos, type);
  e.data_->sub = subs;
  e.data_->setInt(static_cast<std::int32_t>(subs.size()));
  return e;
}

// The index selects a field of the operand's record or process type. It can live in the value word
// because a DOT has a fixed size of 1 and needs no stored count.
expression_t expression_t::createDot(const expression_t &sub, std::int32_t index, position_t pos,
                                     const type_t &type) {
  expression_t e = createUnary(DOT, sub, pos, type);
  e.data_->setInt(index);
  return e;
}

// The direction shares the value word in the same way and is read back by getSync.
expression_t expression_t::createSync(const expression_t &channel, SyncDirection direction,
                                      position_t pos) {
  expression_t e = createUnary(SYNC, channel, pos);
  e.data_->setInt(direction);
  return e;
}

expression_t expression_t::createDeadlock(position_t pos) {
  return create(DEADLOCK, pos, type_t::createPrimitive(CONSTRAINT));
}

expression_t expression_t::createExit(position_t pos) {
  return create(EXIT, pos, type_t::createPrimitive(VOID_TYPE));
}

// ---- queries ----

kind_t expression_t::getKind() const { return data_->kind; }

const position_t &expression_t::getPosition() const { return data_->position; }

namespace {
// Number of sub-expressions of a fixed-size kind; -1 for the kinds that count theirs in the
// value word.
std::int32_t fixedSize(kind_t k) {
  switch (k) {
  case TIO_COMPOSITION:
  case TIO_CONJUNCTION:
  case SIMULATE:
  case SIMULATE_PRED:
  case TIO_STRUCT_COMPOSITION:
  case LIST:
  case FUNCALL:
  case SPAWN:
    return -1;
  case RATE:
  case NOT:
  case COS:
  case SIN:
  case LOG:
  case EXP:
  case SQRT:
  case RANDOM:
  case FABS:
  case LN:
  case CEIL:
  case FLOOR:
  case EF:
  case EG:
  case AF:
  case AG:
  case AG_MULT:
  case EF_MULT:
  case PMAX:
  case CONTROL:
  case EF_CONTROL:
  case CONTROL_TOPT_DEF2:
  case IMPLEMENTATION:
  case SPECIFICATION:
  case SCENARIO:
  case POST_INCREMENT:
  case PRE_INCREMENT:
  case POST_DECREMENT:
  case PRE_DECREMENT:
  case UNARY_MINUS:
  case DOT:
  case SYNC:
  case MITL_FORMULA:
  case MITL_NEXT:
  case MITL_ATOM:
  case NUMOF:
    return 1;
  case INLINE_IF:
  case CONTROL_TOPT:
  case SMC_CONTROL:
  case MITL_EXISTS:
  case MITL_FORALL:
  case FORALL_DYNAMIC:
  case EXISTS_DYNAMIC:
  case SUM_DYNAMIC:
  case FOREACH_DYNAMIC:
    return 3;
  case PROBA_QUALITATIVE_BOX:
  case PROBA_QUALITATIVE_DIAMOND:
  case PROBA_QUANTITATIVE_BOX:
  case PROBA_QUANTITATIVE_DIAMOND:
  case MITL_RELEASE:
  case MITL_UNTIL:
    return 4;
  case PROBA_EXPECTED:
    return 5;
  case PROBA_COMPARE:
    return 8;
  case IDENTIFIER:
  case CONSTANT:
  case DEADLOCK:
  case EXIT:
  case BOX:
  case DIAMOND:
    return 0;
  default:
    break;
  }
  // Relies on the order of the kind_t enumerators: a kind placed between PLUS and FUNCALL without
  // a case of its own above counts as binary.
  if (k >= PLUS && k <= FUNCALL) {
    return 2; // every remaining expression kind below the type kinds is binary
  }
  if (k >= MITL_FORMULA && k <= LOCATION_DOT) {
    return 2; // MITL_CONJ, MITL_DISJ, LOCATION_DOT
  }
  return 0; // type kinds and unknown values
}

// Gives the size the kind calls for, not the number of operands stored: a PLUS made by create()
// alone has size 2 but no operands. Code that indexes operands must respect the stored number as
// well.
std::uint32_t sizeOf(const expression_t::expression_data &d) {
  std::int32_t n = fixedSize(d.kind);
  if (n < 0) {
    return static_cast<std::uint32_t>(d.intValue());
  }
  return static_cast<std::uint32_t>(n);
}
} // namespace

// Accepts an empty handle, unlike most of the accessors here, which dereference the node and need
// a non-empty expression.
std::uint32_t expression_t::getSize() const { return data_ ? sizeOf(*data_) : 0; }

// The reference points into the shared node, so assigning through it changes the expression for
// every handle to that node; clone() first when only one of them should change. The const forms
// return a counted handle instead, and operand() a reference without counting. None checks the
// index.
expression_t &expression_t::operator[](std::uint32_t i) { return data_->sub[i]; }
expression_t expression_t::operator[](std::uint32_t i) const { return data_->sub[i]; }
expression_t &expression_t::get(std::uint32_t i) { return data_->sub[i]; }
expression_t expression_t::get(std::uint32_t i) const { return data_->sub[i]; }
const expression_t &expression_t::operand(std::uint32_t i) const { return data_->sub[i]; }

type_t expression_t::getType() const { return data_->type; }

// Changes the shared node, so all handles to it see the new type.
void expression_t::setType(const type_t &type) { data_->type = type; }

// An INT constant keeps its number; with another type the word is read as a truth value, so a
// stored 5 comes back as 1.
std::int32_t expression_t::getValue() const {
  std::int32_t v = data_->intValue();
  if (data_->type.is(INT)) {
    return v;
  }
  return v != 0 ? 1 : 0;
}

double expression_t::getDoubleValue() const { return data_->doubleValue(); }

std::int32_t expression_t::getIndex() const { return data_->intValue(); }

SyncDirection expression_t::getSync() const {
  return static_cast<SyncDirection>(data_->intValue());
}

// An empty expression counts as true. A constant must be integral with getValue() equal to 1, so
// an INT 2 is not true, while a non-INT integral constant with any non-zero word is.
bool expression_t::isTrue() const {
  if (!data_) {
    return true;
  }
  return data_->kind == CONSTANT && data_->type.isIntegral() && getValue() == 1;
}

// Finds the symbol an expression refers to by following one operand per node until an identifier
// is reached. For a[i].f it goes from DOT to ARRAY to a; for a call it yields the callee. Kinds
// outside the switch, a missing operand and an empty handle give an empty symbol.
symbol_t expression_t::getSymbol() const {
  const expression_data *d = data_;
  while (d) {
    switch (d->kind) {
    case IDENTIFIER:
      return d->symbol;
    case ASSIGN:
    case ASSPLUS:
    case ASSMINUS:
    case ASSDIV:
    case ASSMOD:
    case ASSMULT:
    case ASSAND:
    case ASSOR:
    case ASSXOR:
    case ASSLSHIFT:
    case ASSRSHIFT:
    case SCENARIO:
    case ARRAY:
    case PRE_INCREMENT:
    case PRE_DECREMENT:
    case DOT:
    case SYNC:
    case FUNCALL:
      d = d->sub.empty() ? nullptr : d->sub[0].data_;
      break;
    // The second operand carries the result here: c ? x : y yields the symbol of x without looking
    // at y, and the comma pair x, y yields that of y.
    case INLINE_IF:
    case COMMA:
      d = d->sub.size() < 2 ? nullptr : d->sub[1].data_;
      break;
    default:
      return symbol_t();
    }
  }
  return symbol_t();
}

// Structural comparison of kind, value word, symbol and operands. Types and positions are left
// out, so the same expression at two places in a model compares equal. Two empty handles are
// equal; an empty and a non-empty one are not.
bool expression_t::equal(const expression_t &other) const {
  // Pairs of nodes still to compare; walked with a stack of its own so that chains of any length
  // compare.
  WalkStack<std::pair<const expression_data *, const expression_data *>> pending;
  pending.push({data_, other.data_});
  while (!pending.empty()) {
    const auto [a, b] = pending.pop();
    // The same node, or two empty slots: a shared subtree needs no walk.
    if (a == b) {
      continue;
    }
    if (a == nullptr || b == nullptr) {
      return false;
    }
    std::size_t n = sizeOf(*a);
    if (n != sizeOf(*b) || a->kind != b->kind ||
        std::memcmp(a->value, b->value, sizeof a->value) != 0 || a->symbol != b->symbol) {
      return false;
    }
    // A node can hold fewer operands than its kind calls for, so the count is cut to what both
    // vectors really contain.
    n = std::min({n, a->sub.size(), b->sub.size()});
    // Pushed in reverse so that operand 0 is popped, and compared, first.
    for (std::size_t i = n; i > 0; --i) {
      pending.push({a->sub[i - 1].data_, b->sub[i - 1].data_});
    }
  }
  return true;
}

// Orders by creation, not by content: two nodes that equal() accepts still have an order between
// them. An empty handle is neither before nor after any other.
bool expression_t::operator<(const expression_t &other) const {
  return data_ && other.data_ && data_->serial < other.data_->serial;
}

// ---- copies ----

expression_t expression_t::copyNode() const {
  // Copies everything but the operands, the count and the serial. Callers must fill in the
  // operands, since a variable-size kind already carries its count in the copied value word.
  expression_data *d = new expression_data();
  d->position = data_->position;
  d->kind = data_->kind;
  std::memcpy(d->value, data_->value, sizeof d->value);
  d->symbol = data_->symbol;
  d->type = data_->type;
  return expression_t(d);
}

// Shallow: the new node has its own operand vector, but the operands in it are still shared with
// the original.
expression_t expression_t::clone() const {
  if (!data_) {
    return expression_t();
  }
  expression_t e = copyNode();
  e.data_->sub = data_->sub;
  return e;
}

// Copies the whole tree and passes each non-empty symbol through symbolOf, whose result may be
// empty. A subtree reachable by two paths is copied once for each, so the copy shares no nodes
// with the source. Node types are taken over unchanged, even where the symbol is replaced.
template <typename F> expression_t expression_t::deepCopy(const F &symbolOf) const {
  if (!data_) {
    return expression_t();
  }
  // Nodes are made parents first, sub-expressions in index order, as a recursive copy would make
  // them (their creation order is their order), with a stack of its own for deep trees.
  auto copyOf = [&](const expression_t &source) {
    expression_t copy = source.copyNode();
    if (!source.data_->symbol.empty()) {
      copy.data_->symbol = symbolOf(source.data_->symbol);
    }
    copy.data_->sub.reserve(source.data_->sub.size());
    return copy;
  };
  // One node whose operands are being copied; next is the index of the first operand still to do.
  struct Frame {
    const expression_data *source = nullptr;
    expression_data *copy = nullptr;
    std::size_t next = 0;
  };
  expression_t root = copyOf(*this);
  WalkStack<Frame> stack;
  stack.push({data_, root.data_, 0});
  while (!stack.empty()) {
    Frame &top = stack.top();
    if (top.next == top.source->sub.size()) {
      stack.pop();
      continue;
    }
    const expression_t &source = top.source->sub[top.next++];
    // An empty operand is copied as an empty slot, so that later operands keep their index.
    if (!source.data_) {
      top.copy->sub.emplace_back();
      continue;
    }
    expression_t copy = copyOf(source);
    // The node pointer is fetched before the move empties the handle. It stays valid when the
    // parent's vector changes, because the node itself does not move.
    expression_data *made = copy.data_;
    top.copy->sub.push_back(std::move(copy));
    if (!source.data_->sub.empty()) {
      stack.push({source.data_, made, 0});
    }
  }
  return root;
}

expression_t expression_t::deepClone() const {
  return deepCopy([](const symbol_t &s) { return s; });
}

// Matches by symbol identity, not by name, so another symbol with the same name stays as it is.
expression_t expression_t::deepCloneReplacing(const symbol_t &from, const symbol_t &to) const {
  return deepCopy([&](const symbol_t &s) { return s == from ? to : s; });
}

// Looks each symbol up again by name, first in frame and then in fallback, so a name found in both
// resolves to the one in frame. A name found in neither leaves the identifier with an empty
// symbol, which prints as nothing.
expression_t expression_t::deepCloneRebinding(const frame_t &frame, const frame_t &fallback) const {
  return deepCopy([&](const symbol_t &s) {
    symbol_t found;
    if (!frame.empty() && frame.resolve(s.getName(), found)) {
      return found;
    }
    if (!fallback.empty() && fallback.resolve(s.getName(), found)) {
      return found;
    }
    return symbol_t();
  });
}

// Replaces identifiers of the symbol by expr and leaves this expression unchanged. For x + x * 2
// the PLUS and the MULT are copied, both x slots share the one expr node, and the constant 2 is
// shared with the original. A result without operands is not a copy at all but the same node as
// this or as expr.
expression_t expression_t::substitute(const symbol_t &symbol, const expression_t &expr) const {
  auto replaced = [&](const expression_t &e) {
    return e.data_->kind == IDENTIFIER && e.data_->symbol == symbol;
  };
  if (!data_) {
    return expression_t();
  }
  if (replaced(*this)) {
    return expr;
  }
  if (data_->sub.empty()) {
    return *this;
  }
  // Parents are copied before their sub-expressions, in index order; the stack holds the copies
  // whose sub-expressions are still to be replaced.
  expression_t root = clone();
  WalkStack<std::pair<expression_data *, std::size_t>> stack;
  stack.push({root.data_, 0});
  while (!stack.empty()) {
    auto &[node, next] = stack.top();
    if (next == node->sub.size()) {
      stack.pop();
      continue;
    }
    expression_t &slot = node->sub[next++];
    if (!slot.data_) {
      continue;
    }
    // The inserted expression is not walked, so replacing x by x + 1 ends after one round.
    if (replaced(slot)) {
      slot = expr;
    } else if (!slot.data_->sub.empty()) {
      // The operand is cloned before its own slots are written; otherwise the original tree would
      // change. After the push, node and next must not be used, as the stack may have moved its
      // entries.
      slot = slot.clone();
      stack.push({slot.data_, 0});
    }
  }
  return root;
}

// ---- text ----

std::int32_t expression_t::getPrecedence(kind_t kind) {
  switch (kind) {
  case IDENTIFIER:
  case CONSTANT:
  case DEADLOCK:
  case FUNCALL:
    return 110;
  case RATE:
  case COS:
  case SIN:
  case LOG:
  case EXP:
  case SQRT:
  case RANDOM:
  case FABS:
  case LN:
  case POW:
  case CEIL:
  case FLOOR:
  case ARRAY:
  case POST_INCREMENT:
  case PRE_INCREMENT:
  case POST_DECREMENT:
  case PRE_DECREMENT:
  case DOT:
    return 100;
  case NOT:
  case UNARY_MINUS:
    return 90;
  case MULT:
  case DIV:
  case MOD:
    return 80;
  case PLUS:
  case MINUS:
    return 70;
  case BIT_LSHIFT:
  case BIT_RSHIFT:
  case RESTRICT:
    return 60;
  case MIN:
  case MAX:
    return 55;
  case LT:
  case LE:
  case GE:
  case GT:
  case SIMULATION_LE:
  case SIMULATION_GE:
  case REFINEMENT_LE:
  case REFINEMENT_GE:
  case SIMULATE:
    return 50;
  case EQ:
  case NEQ:
    return 40;
  case BIT_AND:
    return 37;
  case BIT_XOR:
    return 35;
  case BIT_OR:
    return 30;
  case AND:
    return 25;
  case OR:
    return 22;
  case XOR:
    return 20;
  case INLINE_IF:
    return 15;
  case FRACTION:
    return 14;
  case ASSIGN:
  case ASSPLUS:
  case ASSMINUS:
  case ASSDIV:
  case ASSMOD:
  case ASSMULT:
  case ASSAND:
  case ASSOR:
  case ASSXOR:
  case ASSLSHIFT:
  case ASSRSHIFT:
    return 10;
  case FORALL:
  case EXISTS:
  case SUM:
    return 8;
  case TIO_COMPOSITION:
  case TIO_CONJUNCTION:
  case TIO_QUOTIENT:
  case CONSISTENCY:
  case IMPLEMENTATION:
  case SPECIFICATION:
  case TIO_STRUCT_COMPOSITION:
  case A_UNTIL:
  case A_WEAK_UNTIL:
  case AG_AND_AF:
    return 7;
  case EF:
  case EG:
  case AF:
  case AG:
  case AG_MULT:
  case EF_MULT:
    return 6;
  case LEADSTO:
  case SCENARIO:
  case SCENARIO_BOUNDS:
    return 5;
  case COMMA:
    return 4;
  case PROBA_QUALITATIVE_BOX:
  case PROBA_QUALITATIVE_DIAMOND:
  case PROBA_QUANTITATIVE_BOX:
  case PROBA_QUANTITATIVE_DIAMOND:
  case PROBA_EXPECTED:
  case CONTROL:
  case BRACKET_CONTROL:
  case EF_CONTROL:
  case CONTROL_TOPT:
  case CONTROL_TOPT_DEF1:
  case CONTROL_TOPT_DEF2:
  case SMC_CONTROL:
  case SUP_VAR:
  case INF_VAR:
    return 3;
  case SYNC:
    return 0;
  case LIST:
  case MITL_FORMULA:
  case MITL_RELEASE:
  case MITL_UNTIL:
  case MITL_CONJ:
  case MITL_DISJ:
  case MITL_NEXT:
  case MITL_ATOM:
  case MITL_EXISTS:
  case MITL_FORALL:
  case SPAWN:
  case EXIT:
  case NUMOF:
  case FORALL_DYNAMIC:
  case EXISTS_DYNAMIC:
  case SUM_DYNAMIC:
  case FOREACH_DYNAMIC:
  case LOCATION_DOT:
  case PROCESSVAR:
    return -1;
  default:
    throw std::runtime_error("Strange expression");
  }
}

std::int32_t expression_t::getPrecedence() const { return getPrecedence(data_->kind); }

namespace {

// printf-formats one number whole, whatever its length (a double may need hundreds of digits).
template <typename T> void appendFormatted(std::string &out, const char *format, T value) {
  char small[64];
  // snprintf returns the full length without the terminator, even when the text was cut, so one
  // call both tries the small buffer and measures.
  int n = std::snprintf(small, sizeof small, format, value);
  if (n < 0) {
    return;
  }
  // Up to 63 characters fit beside the terminator; at 64 the text has lost its last character and
  // is formatted again.
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  // One extra character makes room for the terminator, which the resize below drops again.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, value);
  big.resize(static_cast<std::size_t>(n));
  out += big;
}

// Text of the plain infix operators; nullptr sends the caller to another form. XOR and POW are
// absent because they write their own parentheses. Only ASSIGN depends on the old syntax.
const char *binaryOperator(kind_t k, bool old) {
  switch (k) {
  case PLUS:
    return " + ";
  case MINUS:
    return " - ";
  case MULT:
    return " * ";
  case DIV:
    return " / ";
  case MOD:
    return " % ";
  case BIT_AND:
    return " & ";
  case BIT_OR:
    return " | ";
  case BIT_XOR:
    return " ^ ";
  case BIT_LSHIFT:
    return " << ";
  case BIT_RSHIFT:
    return " >> ";
  case AND:
    return " && ";
  case OR:
    return " || ";
  case MIN:
    return " <? ";
  case MAX:
    return " >? ";
  case FRACTION:
    return " : ";
  case LT:
    return " < ";
  case LE:
    return " <= ";
  case EQ:
    return " == ";
  case NEQ:
    return " != ";
  case GE:
    return " >= ";
  case GT:
    return " > ";
  case TIO_QUOTIENT:
    return " \\ ";
  case ASSIGN:
    return old ? " := " : " = ";
  case ASSPLUS:
    return " += ";
  case ASSMINUS:
    return " -= ";
  case ASSDIV:
    return " /= ";
  case ASSMOD:
    return " %= ";
  case ASSMULT:
    return " *= ";
  case ASSAND:
    return " &= ";
  case ASSOR:
    return " |= ";
  case ASSXOR:
    return " ^= ";
  case ASSLSHIFT:
    return " <<= ";
  case ASSRSHIFT:
    return " >>= ";
  default:
    return nullptr;
  }
}

// Kinds written as a prefix text followed by their one operand, never enclosed.
const char *queryPrefix(kind_t k) {
  switch (k) {
  case EF:
    return "E<> ";
  case EG:
    return "E[] ";
  case AF:
    return "A<> ";
  case AG:
    return "A[] ";
  case AG_MULT:
    return "A[]* ";
  case EF_MULT:
    return "E<>* ";
  case CONTROL:
    return "control: ";
  case EF_CONTROL:
    return "E<> control: ";
  case CONTROL_TOPT_DEF2:
    return "control_t*: ";
  case IMPLEMENTATION:
    return "implementation: ";
  case SPECIFICATION:
    return "specification: ";
  case MITL_FORMULA:
    return "MITL: ";
  case MITL_ATOM:
    // Empty text, not nullptr: the operand is written bare, whereas nullptr would mean that this
    // kind has no prefix form.
    return "";
  default:
    return nullptr;
  }
}

// The opening parenthesis is part of the name; appendNodeText adds the operand and the closing
// one.
const char *builtinName(kind_t k) {
  switch (k) {
  case COS:
    return "cos(";
  case SIN:
    return "sin(";
  case LOG:
    return "log(";
  case EXP:
    return "exp(";
  case SQRT:
    return "sqrt(";
  case RANDOM:
    return "random(";
  case FABS:
    return "fabs(";
  case LN:
    return "ln(";
  case CEIL:
    return "ceil(";
  case FLOOR:
    return "floor(";
  case NUMOF:
    return "numof(";
  default:
    return nullptr;
  }
}

const char *quantifierPrefix(kind_t k) {
  switch (k) {
  case MITL_EXISTS:
  case EXISTS_DYNAMIC:
    return "exists (";
  case MITL_FORALL:
  case FORALL_DYNAMIC:
    return "forall (";
  case SUM_DYNAMIC:
    return "sum (";
  case FOREACH_DYNAMIC:
    return "foreach (";
  default:
    return nullptr;
  }
}

} // namespace

// Tells whether the node's text starts with operand 0, apart from a fixed prefix, and records in
// lead how to open it. This lets appendChainText go down in a loop. A kind accepted here needs its
// remaining text in appendRest and, for the case without operands, an entry in appendNodeText.
bool expression_t::leadsWithOperand(bool old, Lead &lead) const {
  const kind_t k = data_->kind;
  if (data_->sub.empty()) {
    return false;
  }
  const expression_t &first = data_->sub[0];
  // Operand 0 is enclosed when it binds more loosely than the limit.
  auto below = [&](std::int32_t limit) { return !first.empty() && first.getPrecedence() < limit; };
  // The chain loop passes the same object for each node, so what the previous node left must be
  // cleared.
  lead = Lead();
  if (const char *op = binaryOperator(k, old)) {
    lead.op = op;
    lead.precedence = getPrecedence(k);
    lead.enclose = below(lead.precedence);
    return true;
  }
  switch (k) {
  case NOT:
  case PRE_INCREMENT:
    lead.prefix = k == NOT ? "!" : "++";
    lead.enclose = below(getPrecedence(k));
    return true;
  case POST_INCREMENT:
  case POST_DECREMENT:
  case ARRAY:
    lead.enclose = below(getPrecedence(k));
    return true;
  case DOT: {
    // A member written with its field name; without one, nothing is written at all.
    if (first.empty()) {
      return false;
    }
    const type_t t = first.getType();
    const auto index = static_cast<std::uint32_t>(data_->intValue());
    // The cast makes a negative index a huge unsigned number, so this one comparison rejects both
    // ends. appendRest relies on it when it fetches the label.
    if (!((t.is(RECORD) || t.is(PROCESS)) && index < t.getRecordSize())) {
      return false;
    }
    lead.enclose = below(getPrecedence(k));
    return true;
  }
  case XOR:
    // Both operands of xor are enclosed whatever their precedence; appendRest closes this
    // parenthesis, giving (a) xor (b).
    lead.prefix = "(";
    return true;
  case SYNC:
  case FUNCALL:
  case COMMA:
  case RATE:
  case MITL_RELEASE:
  case MITL_UNTIL:
  case MITL_CONJ:
  case MITL_DISJ:
  case LEADSTO:
    return true;
  default:
    return false;
  }
}

// Writes what follows operand 0. The lead must be the one leadsWithOperand filled for this same
// node, as it carries the operator and its precedence.
void expression_t::appendRest(std::string &out, bool old, const Lead &lead) const {
  const kind_t k = data_->kind;
  const std::vector<expression_t> &sub = data_->sub;
  auto plain = [&](std::size_t i) { sub[i].appendText(out, old); };
  if (lead.op != nullptr) {
    out += lead.op;
    // The right operand is enclosed at equal precedence too.
    const expression_t &right = sub[1];
    // With MINUS at 70, a - (b - c) keeps its parentheses, while (a - b) - c is written as a - b -
    // c, since the left operand is enclosed only below 70. The text thus groups as the tree does.
    const bool enclose = right.getPrecedence() <= lead.precedence;
    if (enclose) {
      out += '(';
    }
    right.appendText(out, old);
    if (enclose) {
      out += ')';
    }
    return;
  }
  switch (k) {
  case POST_INCREMENT:
  case POST_DECREMENT:
    out += k == POST_INCREMENT ? "++" : "--";
    return;
  case ARRAY:
    out += '[';
    plain(1);
    out += ']';
    return;
  case DOT:
    out += '.';
    out += sub[0].getType().getRecordLabel(static_cast<std::uint32_t>(data_->intValue()));
    return;
  case XOR:
    out += ") xor (";
    plain(1);
    out += ')';
    return;
  case SYNC:
    // Any other direction adds no mark and leaves the bare channel.
    if (data_->intValue() == SYNC_QUE) {
      out += '?';
    } else if (data_->intValue() == SYNC_BANG) {
      out += '!';
    }
    return;
  case FUNCALL:
    out += '(';
    // Starts at 1 because operand 0 is the callee, which is already written.
    for (std::size_t i = 1; i < sub.size(); ++i) {
      if (i > 1) {
        out += ", ";
      }
      plain(i);
    }
    out += ')';
    return;
  case COMMA:
    out += ", ";
    plain(1);
    return;
  case RATE:
    out += '\'';
    return;
  case MITL_RELEASE:
  case MITL_UNTIL:
    // Operands 1 and 2 are the bounds and 3 is the right-hand formula, as in aU[1;5]b.
    out += k == MITL_RELEASE ? "R[" : "U[";
    plain(1);
    out += ';';
    plain(2);
    out += ']';
    plain(3);
    return;
  case MITL_CONJ:
  case MITL_DISJ:
    out += k == MITL_CONJ ? "/\\" : "\\/";
    plain(1);
    return;
  case LEADSTO:
    out += " --> ";
    plain(1);
    return;
  default: // NOT, PRE_INCREMENT: nothing follows the operand
    return;
  }
}

// Entry point for each operand: an empty one writes nothing, so missing operands leave gaps in the
// text instead of failing.
void expression_t::appendText(std::string &out, bool old) const {
  if (data_ == nullptr) {
    return;
  }
  Lead lead;
  if (leadsWithOperand(old, lead)) {
    appendChainText(out, old, lead);
  } else {
    appendNodeText(out, old);
  }
}

void expression_t::appendChainText(std::string &out, bool old, const Lead &first) const {
  // Down the chain of first operands in a loop: a long left-nested chain (a + b + c ..., a list
  // of updates) is written without recursing once per operator. The nodes passed on the way wait
  // on a stack for the rest of their text, innermost first.
  struct Pending {
    const expression_t *node;
    Lead lead;
  };
  WalkStack<Pending, 8> pending;
  const expression_t *e = this;
  Lead lead = first;
  do {
    // The prefix goes before the parenthesis, as in !(a && b).
    out += lead.prefix;
    if (lead.enclose) {
      out += '(';
    }
    pending.push({e, lead});
    e = &e->data_->sub[0];
  } while (e->data_ != nullptr && e->leadsWithOperand(old, lead));
  // An empty first operand ends the chain without text, but the waiting nodes still write their
  // rest.
  if (e->data_ != nullptr) {
    e->appendNodeText(out, old);
  }
  // For (a + b) * c the way down writes "(" and a. Then PLUS is popped and adds " + b", and MULT
  // closes the parenthesis, because 70 is below 80, and adds " * c".
  while (!pending.empty()) {
    const Pending p = pending.pop();
    if (p.lead.enclose) {
      out += ')';
    }
    p.node->appendRest(out, old, p.lead);
  }
}

void expression_t::appendNodeText(std::string &out, bool old) const {
  const kind_t k = data_->kind;
  // Looked up for every kind, though few branches use it, so a kind missing from the precedence
  // table throws before it writes anything.
  const std::int32_t e = getPrecedence(k);
  const std::vector<expression_t> &sub = data_->sub;

  // Operand i, enclosed in parentheses when its precedence is below `limit` (or at it, when
  // `orEqual`).
  auto operand = [&](std::size_t i, std::int32_t limit, bool orEqual) {
    const expression_t &s = sub[i];
    std::int32_t p = s.getPrecedence();
    bool enclose = orEqual ? p <= limit : p < limit;
    if (enclose) {
      out += '(';
    }
    s.appendText(out, old);
    if (enclose) {
      out += ')';
    }
  };
  auto plain = [&](std::size_t i) { sub[i].appendText(out, old); };
  auto joined = [&](std::size_t from, const char *separator) {
    for (std::size_t i = from; i < sub.size(); ++i) {
      if (i > from) {
        out += separator;
      }
      plain(i);
    }
  };
  // The run bound of a statistical query: the bound kind's text (a clock) or "#" for a step
  // bound, then "<=" and the bound value. Always printed in the new syntax.
  auto boundPrefix = [&](std::size_t kindIndex) {
    // With the clock x and the bound 100 this gives x<=100; a constant 0 gives #<=100, and any
    // other constant just <=100.
    const expression_t &b = sub[kindIndex];
    if (b.getKind() != CONSTANT) {
      b.appendText(out, false);
    } else if (b.getValue() == 0) {
      out += '#';
    }
    out += "<=";
  };

  if (binaryOperator(k, old) != nullptr) {
    return; // without operands: written by appendText when it has them
  }
  if (const char *prefix = queryPrefix(k)) {
    out += prefix;
    plain(0);
    return;
  }
  if (const char *name = builtinName(k)) {
    out += name;
    plain(0);
    out += ')';
    return;
  }
  if (const char *prefix = quantifierPrefix(k)) {
    out += prefix;
    plain(0);
    out += " : ";
    plain(1);
    out += " )( ";
    plain(2);
    out += ')';
    return;
  }
  switch (k) {
  case PRE_DECREMENT:
  case UNARY_MINUS: {
    out += k == PRE_DECREMENT ? "--" : "-";
    // A minus followed by an operand that starts with a minus (-(-x), -(-3)) would read back
    // as a decrement: enclose such an operand.
    std::string text;
    // The operand is written to a string of its own because its first character decides about the
    // parentheses. That is why these two kinds stay out of the chain loop.
    sub[0].appendText(text, old);
    // Precedence alone would miss a negative constant: -3 is a CONSTANT with 110, well above the
    // 90 of the minus, yet its text starts with a minus.
    bool enclose = sub[0].getPrecedence() < e || (!text.empty() && text[0] == '-');
    out += enclose ? "(" + text + ")" : text;
    return;
  }
  // Written by appendText when they have their first operand (a DOT only when it names a
  // field); nothing without it.
  case NOT:
  case PRE_INCREMENT:
  case POST_INCREMENT:
  case POST_DECREMENT:
  case ARRAY:
  case DOT:
  case SYNC:
  case FUNCALL:
  case COMMA:
  case XOR:
  case RATE:
  case MITL_RELEASE:
  case MITL_UNTIL:
  case MITL_CONJ:
  case MITL_DISJ:
  case LEADSTO:
    return;
  case INLINE_IF:
    // The limit is the precedence of INLINE_IF itself and includes equality, so a nested
    // conditional is enclosed in each of the three places, as in a ? b : (c ? d : e).
    operand(0, 15, true);
    out += " ? ";
    operand(1, 15, true);
    out += " : ";
    operand(2, 15, true);
    return;
  case IDENTIFIER:
    if (!data_->symbol.empty()) {
      out += data_->symbol.getName();
    }
    return;
  case DEADLOCK:
    out += "deadlock";
    return;
  case SPAWN:
    out += "SPAWN";
    return;
  case EXIT:
    out += "EXIT";
    return;
  case CONSTANT:
    // The type decides how the value word is read. Doubles print with six decimals, so 0.1 becomes
    // 0.100000; a constant that is neither DOUBLE nor INT prints as a truth value.
    if (data_->type.is(DOUBLE)) {
      appendFormatted(out, "%f", data_->doubleValue());
    } else if (data_->type.is(INT)) {
      appendFormatted(out, "%d", data_->intValue());
    } else {
      out += data_->intValue() != 0 ? "true" : "false";
    }
    return;
  case LIST:
    joined(0, ", ");
    return;
  case TIO_COMPOSITION:
  case TIO_CONJUNCTION:
  case TIO_STRUCT_COMPOSITION:
    out += '(';
    joined(0, k == TIO_COMPOSITION ? " || " : k == TIO_CONJUNCTION ? " && " : " + ");
    out += ')';
    return;
  case POW:
    out += "pow(";
    plain(0);
    out += ',';
    plain(1);
    out += ')';
    return;
  case FORALL:
  case EXISTS:
  case SUM: {
    out += k == FORALL ? "forall (" : k == EXISTS ? "exists (" : "sum (";
    // Operand 0 is the bound variable. It is written as name:type from its symbol instead of as an
    // expression, which would give the name only; without a symbol the parentheses stay empty.
    symbol_t s = sub[0].getSymbol();
    if (!s.empty()) {
      out += s.getName();
      out += ':';
      out += s.getType().toString();
    }
    out += ") ";
    plain(1);
    return;
  }
  case MITL_NEXT:
    out += "X(";
    plain(0);
    out += ')';
    return;
  case LOCATION_DOT:
    // The operands are stored in the reverse of their written order.
    plain(1);
    out += '.';
    plain(0);
    return;
  case A_UNTIL:
  case A_WEAK_UNTIL:
    out += "A[";
    plain(0);
    out += k == A_UNTIL ? " U " : " W ";
    plain(1);
    out += "] ";
    return;
  case AG_AND_AF:
    out += "A[] ((";
    plain(0);
    out += ") and A<> ";
    plain(1);
    out += ") ";
    return;
  case SIMULATION_LE:
    out += "simulation: ";
    plain(0);
    out += " <= {";
    plain(1);
    out += '}';
    return;
  case SIMULATION_GE:
    out += "simulation: {";
    plain(0);
    out += "} >= ";
    plain(1);
    return;
  case REFINEMENT_LE:
    out += "refinement: ";
    plain(0);
    out += " <= ";
    plain(1);
    return;
  case REFINEMENT_GE:
    out += "refinement: {";
    plain(0);
    out += "} >= ";
    plain(1);
    return;
  case BRACKET_CONTROL:
    out += "{ ";
    plain(0);
    out += "} control: ";
    plain(1);
    return;
  case CONTROL_TOPT:
    out += "control_t*(";
    plain(0);
    out += ',';
    plain(1);
    out += "): ";
    plain(2);
    return;
  case CONTROL_TOPT_DEF1:
    out += "control_t*(";
    plain(0);
    out += "): ";
    plain(1);
    return;
  case CONSISTENCY: {
    out += "consistency: ";
    plain(0);
    const expression_t &b = sub[1];
    // A second operand that is just A[] over the constant 1 adds nothing to the query, so it is
    // left out and only the first operand is printed.
    bool trivial = !b.empty() && b.getKind() == AG && b.getSize() == 1 && !b[0].empty() &&
                   b[0].getKind() == CONSTANT && b[0].getValue() == 1;
    if (!trivial) {
      out += " : ";
      plain(1);
    }
    return;
  }
  case RESTRICT:
    out += '{';
    plain(0);
    out += "}{";
    plain(1);
    out += '}';
    return;
  case SUP_VAR:
  case INF_VAR:
    out += k == SUP_VAR ? "sup{" : "inf{";
    plain(0);
    out += "}: ";
    plain(1);
    return;
  case PROBA_QUALITATIVE_BOX:
  case PROBA_QUALITATIVE_DIAMOND:
  case PROBA_QUANTITATIVE_BOX:
  case PROBA_QUANTITATIVE_DIAMOND: {
    bool box = k == PROBA_QUALITATIVE_BOX || k == PROBA_QUANTITATIVE_BOX;
    out += "Pr[";
    boundPrefix(0);
    plain(1);
    out += box ? "]([] " : "](<> ";
    plain(2);
    // Only the qualitative kinds print operand 3, a threshold stored as a double: Pr[x<=100](<> p)
    // >= 0.950000. The quantitative ones end in a question mark.
    if (k == PROBA_QUALITATIVE_BOX || k == PROBA_QUALITATIVE_DIAMOND) {
      out += ") >= ";
      appendFormatted(out, "%f", sub[3].getDoubleValue());
    } else {
      out += ") ?";
    }
    return;
  }
  case PROBA_EXPECTED:
    out += "E[";
    boundPrefix(0);
    plain(1);
    out += "; ";
    plain(2);
    out += "] (";
    // Operand 4 is a flag printed ahead of operand 3, as in E[x<=100; 10] (max: e), where 10 is
    // operand 2.
    out += sub[4].getValue() != 0 ? "max: " : "min: ";
    plain(3);
    out += ')';
    return;
  case SMC_CONTROL:
    out += "control[";
    boundPrefix(0);
    plain(1);
    out += "]: ";
    plain(2);
    return;
  case SIMULATE:
    // Operand 0 is the number before the x, 1 and 2 form the bound, and the rest are the listed
    // expressions: simulate[5x #<=100]{a, b}.
    out += "simulate[";
    plain(0);
    out += "x ";
    boundPrefix(1);
    plain(2);
    out += "]{";
    joined(3, ", ");
    out += '}';
    return;
  case SCENARIO:
  case SCENARIO_BOUNDS:
  default:
    // Kinds without a text form end here. The exception passes through toString, whose partly
    // written string is lost with it.
    throw std::runtime_error("Strange exception");
  }
}

// An empty expression gives an empty string. The old flag is handed down to the operands and
// changes how assignments are written, := instead of =.
std::string expression_t::toString(bool old) const {
  std::string out;
  if (data_) {
    out.reserve(16);
    appendText(out, old);
  }
  return out;
}

std::ostream &operator<<(std::ostream &out, const expression_t &expr) {
  return out << expr.toString(false);
}

} // namespace VEXA
