/*
 * Implements types as trees of counted nodes, where a node has a kind, a position, an optional
 * expression and labelled children. The factories build the nodes, and the code here writes only
 * to nodes it has just made, which is what lets many types share a subtree. By convention child 0
 * is the thing a node qualifies, and the queries find the real type by following it. rename and
 * subst answer with changed copies, and two text forms are produced, one for debugging and one in
 * declaration syntax. Counts and serials are plain integers without locking.
 */
#include "vexa/type.h"

#include <boost/format.hpp>
#include <ostream>

#include "vexa/expression.h"
#include "vexa/symbols.h"

namespace VEXA {

namespace {
// Grows by one per node, giving operator< a creation order that does not depend on addresses.
std::uint64_t nextTypeSerial = 0;

struct child_t {
  std::string label;
  type_t type;
};
} // namespace

struct type_t::type_data {
  // Starts at 1 for the handle that a factory wraps around the new node; the node dies with its
  // last handle.
  std::int32_t count = 1;
  kind_t kind;
  position_t position;
  expression_t expr;
  std::vector<child_t> children;
  std::uint64_t serial = nextTypeSerial++;
};

namespace {

const std::string emptyLabel;

// A kind not excluded here counts as a prefix, a node that merely qualifies its child 0. The range
// tests depend on the order of the kind_t enumerators: a new kind placed outside these ranges
// becomes a prefix unless it is listed.
bool isPrefixKind(kind_t k) {
  switch (k) {
  case RATE:
  case FRACTION:
  case ARRAY:
    return false;
  default:
    break;
  }
  if ((k >= UNKNOWN && k <= BRANCHPOINT) || (k >= TIOGRAPH && k <= REF) ||
      (k >= TYPEDEF && k <= INSTANCE) || k == FUNCTION || k == LSC_INSTANCE) {
    return false;
  }
  return true;
}

std::string kindNumber(kind_t k) { return (boost::format("type(%1%)") % int(k)).str(); }

// Word of the debugging text; null for a kind that prints its number.
const char *textWord(kind_t k) {
  switch (k) {
  case RATE:
    return "rate";
  case FRACTION:
    return "fraction";
  case CONSTANT:
    return "const";
  case ARRAY:
    return "array";
  case UNKNOWN:
    return "unknown";
  case VOID_TYPE:
    return "void";
  case CLOCK:
    return "clock";
  case INT:
    return "int";
  case DOUBLE:
    return "double";
  case BOOL:
    return "bool";
  case SCALAR:
    return "scalar";
  case LOCATION:
    return "location";
  case CHANNEL:
    return "channel";
  case COST:
    return "cost";
  case INVARIANT:
    return "invariant";
  case GUARD:
    return "guard";
  case DIFF:
    return "diff";
  case CONSTRAINT:
    return "constraint";
  case FORMULA:
    return "formula";
  case BRANCHPOINT:
    return "branchpoint";
  case TIOGRAPH:
    return "TIgraph";
  case INSTANCE_LINE:
    return "instance line";
  case MESSAGE:
    return "message";
  case CONDITION:
    return "condition";
  case UPDATE:
    return "update";
  case RANGE:
    return "range";
  case LABEL:
    return "label";
  case RECORD:
    return "struct";
  case REF:
    return "ref";
  case URGENT:
    return "urgent";
  case COMMITTED:
    return "committed";
  case BROADCAST:
    return "broadcast";
  case TYPEDEF:
    return "def";
  case PROCESS:
    return "process";
  case INSTANCE:
    return "instance";
  case FUNCTION:
    return "function";
  case LSC_INSTANCE:
    return "LSC instance";
  case PROCESSVAR:
    return "PROCESSVAR";
  default:
    return nullptr;
  }
}

// Word of the declaration text; null for a kind that prints its number.
const char *declarationWord(kind_t k) {
  // Differs from textWord in places: "chan" for CHANNEL, "typedef" for TYPEDEF. ARRAY, RANGE and
  // LABEL have no word because toDeclarationString writes them in branches of their own.
  switch (k) {
  case RATE:
    return "rate";
  case CONSTANT:
    return "const";
  case UNKNOWN:
    return "unknown";
  case VOID_TYPE:
    return "void";
  case CLOCK:
    return "clock";
  case INT:
    return "int";
  case DOUBLE:
    return "double";
  case BOOL:
    return "bool";
  case SCALAR:
    return "scalar";
  case CHANNEL:
    return "chan";
  case COST:
    return "cost";
  case INVARIANT:
    return "invariant";
  case GUARD:
    return "guard";
  case DIFF:
    return "diff";
  case CONSTRAINT:
    return "constraint";
  case FORMULA:
    return "formula";
  case RECORD:
    return "struct";
  case REF:
    return "ref";
  case URGENT:
    return "urgent";
  case COMMITTED:
    return "committed";
  case BROADCAST:
    return "broadcast";
  case TYPEDEF:
    return "typedef";
  case PROCESS:
    return "process";
  case INSTANCE:
    return "instance";
  case FUNCTION:
    return "function";
  default:
    return nullptr;
  }
}

} // namespace

// ---- handle ----

type_t::type_t(const type_t &other) : data_(other.data_) {
  if (data_) {
    ++data_->count;
  }
}

type_t::type_t(type_t &&other) noexcept : data_(other.data_) { other.data_ = nullptr; }

type_t::~type_t() {
  // Only the last handle frees the node. Popping a child drops one count, so a subtree shared with
  // another type lives on.
  if (data_ && --data_->count == 0) {
    // Children go last to first, then the bound expression, then the node.
    while (!data_->children.empty()) {
      data_->children.pop_back();
    }
    delete data_;
  }
}

type_t &type_t::operator=(const type_t &other) {
  // The new node is counted before the old one is released with `copy`, so assigning a type to
  // itself, or its own subtree to it, works.
  type_t copy(other);
  std::swap(data_, copy.data_);
  return *this;
}

type_t &type_t::operator=(type_t &&other) noexcept {
  type_t taken(std::move(other));
  std::swap(data_, taken.data_);
  return *this;
}

// A null handle comes before all nodes, and two null handles are not less than each other, as a
// sorted container requires.
bool type_t::operator<(const type_t &other) const {
  if (!other.data_) {
    return false;
  }
  return !data_ || data_->serial < other.data_->serial;
}

kind_t type_t::getKind() const { return data_ ? data_->kind : UNKNOWN; }

position_t type_t::getPosition() const { return data_ ? data_->position : position_t(); }

std::uint32_t type_t::size() const {
  return data_ ? static_cast<std::uint32_t>(data_->children.size()) : 0;
}

// Unchecked: the handle must not be null and `i` must be below size(). The same holds for get and
// getLabel.
type_t type_t::operator[](std::uint32_t i) const { return data_->children[i].type; }

type_t type_t::get(std::uint32_t i) const { return data_->children[i].type; }

const std::string &type_t::getLabel(std::uint32_t i) const { return data_->children[i].label; }

expression_t type_t::getExpression() const { return data_ ? data_->expr : expression_t(); }

bool type_t::unknown() const { return !data_ || data_->kind == UNKNOWN; }

// ---- looking through ----

bool type_t::isPrefix() const { return data_ && isPrefixKind(data_->kind); }

// Asks whether the kind appears on the way down through prefixes, ranges, references and labels.
// For const int[0,5] the answer is yes for CONSTANT, RANGE and INT; an array of int says no to
// INT, since ARRAY ends the way.
bool type_t::is(kind_t kind) const {
  if (!data_) {
    return kind == UNKNOWN;
  }
  kind_t k = data_->kind;
  // These two match themselves alone: testing them before the prefix rule keeps their children
  // from answering.
  if (k == PROCESSVAR || k == DYNAMIC_INVARIANT_SUM) {
    return k == kind;
  }
  if (k == kind) {
    return true;
  }
  if (data_->children.empty()) {
    return false;
  }
  if (isPrefixKind(k) || k == RANGE || k == REF || k == LABEL) {
    return data_->children[0].type.is(kind);
  }
  return false;
}

namespace {
// Follows child 0 while the node qualifies it; `throughRange` also passes RANGE nodes.
type_t throughPrefixes(type_t t, bool throughRange) {
  while (t.size() > 0) {
    kind_t k = t.getKind();
    if (t.isPrefix() || k == LABEL || k == REF || (throughRange && k == RANGE)) {
      t = t[0];
    } else {
      break;
    }
  }
  return t;
}
} // namespace

type_t type_t::strip() const { return throughPrefixes(*this, true); }

type_t type_t::stripArray() const {
  // Qualifiers can sit between the dimensions as well as around them, hence a strip at each level:
  // const int a[2][3] ends at INT.
  type_t t = strip();
  while (t.getKind() == ARRAY && t.size() > 0) {
    t = t[0].strip();
  }
  return t;
}

type_t type_t::getArraySize() const {
  type_t t = throughPrefixes(*this, false);
  return t.size() > 1 ? t[1] : type_t();
}

std::uint32_t type_t::getRecordSize() const { return throughPrefixes(*this, false).size(); }

std::string type_t::getRecordLabel(std::uint32_t i) const {
  return throughPrefixes(*this, false).getLabel(i);
}

std::int32_t type_t::findIndexOf(const std::string &name) const {
  // Labels are record fields or, in a type made from a frame, symbol names, so the index is the
  // position of the field or symbol. The first match wins.
  type_t t = strip();
  for (std::uint32_t i = 0; i < t.size(); ++i) {
    if (t.getLabel(i) == name) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

std::pair<expression_t, expression_t> type_t::getRange() const {
  type_t t = *this;
  // Goes down child 0 through other kinds, arrays included: an array of int[0,3] gives the
  // element's bounds 0 and 3. Without a full range both expressions are empty.
  while (t.data_ && t.getKind() != RANGE && t.size() > 0) {
    t = t[0];
  }
  if (t.getKind() != RANGE || t.size() < 3) {
    return {};
  }
  return {t[1].getExpression(), t[2].getExpression()};
}

type_t type_t::getSub(std::uint32_t i) const {
  kind_t k = getKind();
  if (size() > 0 && isPrefix()) {
    // The prefix is put back on the child, so field 0 of a const struct { int a; } is a const int.
    // Labels and references on the way are dropped instead.
    return createPrefix(k, get(0).getSub(i), position_t());
  }
  if (size() > 0 && (k == LABEL || k == REF)) {
    return get(0).getSub(i);
  }
  // Outside the shapes the builders make (a childless node reached), there is no such child.
  return i < size() ? get(i) : type_t();
}

type_t type_t::stripLabelsAndRefs() const { return getSub(0); }

// ---- predicates ----

bool type_t::isIntegral() const { return is(INT) || is(BOOL) || is(PROCESSVAR); }
// From here to isFormula each test takes in the one before it, so an int passes as invariant,
// guard, constraint and formula.
bool type_t::isInvariant() const { return is(INVARIANT) || isIntegral(); }
bool type_t::isGuard() const { return is(GUARD) || isInvariant(); }
bool type_t::isConstraint() const { return is(CONSTRAINT) || isGuard(); }
bool type_t::isFormula() const { return is(FORMULA) || isConstraint(); }
bool type_t::isProbability() const { return is(PROBABILITY_WEIGHT) || is(INT); }

bool type_t::isConstant() const {
  switch (getKind()) {
  case RECORD:
    for (const child_t &c : data_->children) {
      if (!c.type.isConstant()) {
        return false;
      }
    }
    return true;
  case CONSTANT:
    return true;
  case PROCESS:
  case INSTANCE:
  case FUNCTION:
  case LSC_INSTANCE:
    return false;
  default:
    return size() > 0 && get(0).isConstant();
  }
}

// Not the opposite of isConstant: a record with one const and one plain field is neither, a
// function is neither, and a record without fields is both.
bool type_t::isNonConstant() const {
  switch (getKind()) {
  case CONSTANT:
  case PROCESS:
  case INSTANCE:
  case FUNCTION:
  case LSC_INSTANCE:
    return false;
  case RECORD:
    for (const child_t &c : data_->children) {
      if (!c.type.isNonConstant()) {
        return false;
      }
    }
    return true;
  default:
    return size() == 0 || get(0).isNonConstant();
  }
}

// ---- factories ----

namespace {
type_t::type_data *newNode(kind_t kind, position_t pos) {
  type_t::type_data *d = new type_t::type_data();
  d->kind = kind;
  d->position = pos;
  return d;
}
} // namespace

type_t type_t::createPrimitive(kind_t kind, position_t pos) { return type_t(newNode(kind, pos)); }

type_t type_t::createPrefix(kind_t kind, const type_t &type, position_t pos) {
  type_data *d = newNode(kind, pos);
  d->children.push_back({std::string(), type});
  return type_t(d);
}

// The name is kept as the label of child 0, where rename and toDeclarationString look for it.
type_t type_t::createLabel(const type_t &type, const std::string &name, position_t pos) {
  type_data *d = newNode(LABEL, pos);
  d->children.push_back({name, type});
  return type_t(d);
}

type_t type_t::createTypeDef(const std::string &name, const type_t &type, position_t pos) {
  type_data *d = newNode(TYPEDEF, pos);
  d->children.push_back({name, type});
  return type_t(d);
}

type_t type_t::createRange(const type_t &base, const expression_t &lower, const expression_t &upper,
                           position_t pos) {
  // Children are types, so each bound is wrapped in an UNKNOWN leaf that carries the expression.
  // int[0,5] becomes INT, the leaf 0 and the leaf 5, in the order getRange reads them.
  type_t low(newNode(UNKNOWN, pos));
  low.data_->expr = lower;
  type_t high(newNode(UNKNOWN, pos));
  high.data_->expr = upper;
  type_data *d = newNode(RANGE, pos);
  d->children.push_back({std::string(), base});
  d->children.push_back({std::string(), low});
  d->children.push_back({std::string(), high});
  return type_t(d);
}

type_t type_t::createArray(const type_t &element, const type_t &size, position_t pos) {
  type_data *d = newNode(ARRAY, pos);
  d->children.push_back({std::string(), element});
  d->children.push_back({std::string(), size});
  return type_t(d);
}

type_t type_t::createRecord(const std::vector<type_t> &types,
                            const std::vector<std::string> &labels, position_t pos) {
  type_t t(newNode(RECORD, pos));
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Missing labels become empty ones; surplus labels are ignored.
    t.data_->children.push_back({i < labels.size() ? labels[i] : std::string(), types[i]});
  }
  return t;
}

type_t type_t::createFunction(const type_t &result, const std::vector<type_t> &types,
                              const std::vector<std::string> &labels, position_t pos) {
  type_t t(newNode(FUNCTION, pos));
  // The result takes child 0, so parameter i is child i + 1.
  t.data_->children.push_back({std::string(), result});
  for (std::size_t i = 0; i < types.size(); ++i) {
    t.data_->children.push_back({i < labels.size() ? labels[i] : std::string(), types[i]});
  }
  return t;
}

type_t type_t::createFromFrame(kind_t kind, const frame_t &frame, position_t pos) {
  type_t t(newNode(kind, pos));
  // A snapshot in frame order: child i stands for symbol i, and symbols added to the frame later
  // do not show up in the type. An empty frame handle gives no children.
  for (std::uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
    symbol_t s = frame[i];
    t.data_->children.push_back({s.getName(), s.getType()});
  }
  return t;
}

type_t type_t::createInstance(const frame_t &frame, position_t pos) {
  return createFromFrame(INSTANCE, frame, pos);
}

type_t type_t::createLscInstance(const frame_t &frame, position_t pos) {
  return createFromFrame(LSC_INSTANCE, frame, pos);
}

type_t type_t::createProcess(const frame_t &frame, position_t pos) {
  return createFromFrame(PROCESS, frame, pos);
}

type_t type_t::createProcessSet(const type_t &type, position_t pos) {
  type_t t(newNode(PROCESS_SET, pos));
  if (type.data_) {
    t.data_->children = type.data_->children;
  }
  return t;
}

// ---- copies with changes ----

type_t type_t::rename(const std::string &from, const std::string &to) const {
  if (!data_) {
    return type_t();
  }
  // The node may be shared with other types, so the change goes into a full copy, whose nodes get
  // serials of their own.
  type_t t(newNode(data_->kind, data_->position));
  t.data_->expr = data_->expr;
  for (const child_t &c : data_->children) {
    t.data_->children.push_back({c.label, c.type.rename(from, to)});
  }
  // Only names held by LABEL nodes change; a record field or parameter called `from` keeps its
  // name.
  if (data_->kind == LABEL && !t.data_->children.empty() && t.data_->children[0].label == from) {
    t.data_->children[0].label = to;
  }
  return t;
}

type_t type_t::subst(const symbol_t &symbol, const expression_t &expr) const {
  if (!data_) {
    return type_t();
  }
  type_t t(newNode(data_->kind, data_->position));
  if (!data_->expr.empty()) {
    // Reaches range bounds through their leaves: int[0,N] with N replaced by 5 gives int[0,5].
    t.data_->expr = data_->expr.substitute(symbol, expr);
  }
  for (const child_t &c : data_->children) {
    t.data_->children.push_back({c.label, c.type.subst(symbol, expr)});
  }
  return t;
}

// ---- text ----

std::string type_t::toString() const {
  if (!data_) {
    return "unknown";
  }
  // An expression leaf prints quoted, so int[0,5] reads (range (int) "0" "5").
  if (!data_->expr.empty()) {
    return "\"" + data_->expr.toString() + "\"";
  }
  const char *word = textWord(data_->kind);
  std::string out = "(";
  out += word ? std::string(word) : kindNumber(data_->kind);
  for (const child_t &c : data_->children) {
    out += ' ';
    if (!c.label.empty()) {
      out += c.label;
      out += ':';
    }
    out += c.type.toString();
  }
  out += ')';
  return out;
}

namespace {

/// The text inside the brackets of an array type's size.
std::string arraySizeText(const type_t &array) {
  type_t sizeType = array.getArraySize();
  auto [lower, upper] = sizeType.getRange();
  // The value is read only after the tests for an integer constant have passed; a lower bound that
  // is some other expression counts as not from 0.
  const bool fromZero = !lower.empty() && lower.getKind() == CONSTANT &&
                        lower.getType().is(INT) && lower.getValue() == 0;
  if (upper.empty() || !fromZero) {
    // Indexed by a type that is not a range from 0 (a scalar set, a typedef name, int[1,N]):
    // that type, since a size alone would give other indices.
    return sizeType.toDeclarationString();
  }
  if (upper.getSize() > 0) {
    // The builders write an array of size N with the index range 0 to N - 1.
    return upper[0].toString();
  }
  if (upper.getKind() == CONSTANT && upper.getType().is(INT)) {
    // An upper bound of 4 gives "5"; the 64-bit sum keeps the largest int from overflowing.
    return std::to_string(static_cast<std::int64_t>(upper.getValue()) + 1);
  }
  return upper.toString() + " + 1";
}

/// The keyword of a prefix as a declaration writes it; null for other kinds. Hybrid and meta
/// have no word in the type's declaration text, which prints their numbers.
const char *prefixKeyword(kind_t k) {
  switch (k) {
  case CONSTANT:
  case URGENT:
  case COMMITTED:
  case BROADCAST:
    return declarationWord(k);
  case HYBRID:
    return "hybrid";
  case META:
    return "meta";
  default:
    return nullptr;
  }
}

} // namespace

std::string type_t::toDeclarationString(const std::string &name) const {
  // A declaration wraps the type around the name, so the qualifiers are sorted into three parts on
  // the way down. A reference to an array, indexed 0 to 4, of const int gives "const int &a[5]"
  // for the name a.
  std::string prefixes;
  std::string sizes;
  bool reference = false;
  type_t base = *this;
  while (base.data_ && base.data_->expr.empty() && base.size() > 0) {
    const kind_t k = base.getKind();
    if (k == REF) {
      reference = true;
    } else if (k == ARRAY) {
      sizes += "[" + arraySizeText(base) + "]";
    } else if (const char *word = prefixKeyword(k)) {
      prefixes += std::string(word) + " ";
    } else {
      // Labels end the walk too, so a typedef name is printed instead of the type behind it.
      break;
    }
    base = base[0];
  }
  std::string baseText;
  if (base.data_ && base.getKind() == RECORD) {
    // Written out here because the unnamed form would list the fields as label:type.
    baseText = "struct { ";
    for (std::uint32_t i = 0; i < base.size(); ++i) {
      baseText += base[i].toDeclarationString(base.getLabel(i)) + "; ";
    }
    baseText += "}";
  } else {
    baseText = base.toDeclarationString();
  }
  return prefixes + baseText + " " + (reference ? "&" : "") + name + sizes;
}

std::string type_t::toDeclarationString() const {
  if (!data_) {
    return "unknown";
  }
  // A bound's leaf has no declaration text; the RANGE branch prints its expression itself.
  if (!data_->expr.empty()) {
    return "";
  }
  const std::vector<child_t> &ch = data_->children;
  switch (data_->kind) {
  case RANGE: {
    std::string out = ch.empty() ? std::string() : ch[0].type.toDeclarationString();
    if (ch.size() >= 3) {
      expression_t lower = ch[1].type.getExpression();
      expression_t upper = ch[2].type.getExpression();
      // The builders bound a plain int by -32767 and 32767: such a range shows no brackets.
      if (lower.empty() || lower.getValue() != -32767) {
        out += "[" + lower.toString() + "," + upper.toString() + "]";
      }
    }
    return out;
  }
  case ARRAY: {
    // The sizes follow the innermost element type, the outermost first, as they are written.
    std::string sizes;
    type_t element = *this;
    while (element.data_ && element.data_->expr.empty() && element.getKind() == ARRAY) {
      sizes += "[" + arraySizeText(element) + "]";
      if (element.size() == 0) {
        return sizes;
      }
      element = element[0];
    }
    return element.toDeclarationString() + sizes;
  }
  case LABEL:
    return ch.empty() ? std::string() : ch[0].label;
  case TYPEDEF:
    return ch.empty() ? std::string("typedef")
                      : "typedef " + ch[0].type.toDeclarationString() + " " + ch[0].label;
  default: {
    const char *word = declarationWord(data_->kind);
    std::string out = word ? std::string(word) : kindNumber(data_->kind);
    // A qualifier and its child are joined by a blank, giving "const int"; labelled children read
    // as label:type.
    for (const child_t &c : ch) {
      out += ' ';
      if (!c.label.empty()) {
        out += c.label;
        out += ':';
      }
      out += c.type.toDeclarationString();
    }
    return out;
  }
  }
}

std::ostream &operator<<(std::ostream &out, const type_t &type) { return out << type.toString(); }

} // namespace VEXA
