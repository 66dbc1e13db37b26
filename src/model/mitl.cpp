/*
 * Builds, walks and prints the nodes of a temporal formula tree. Constructors move their operands
 * in, so a tree is put together from the leaves up, and each concrete class dispatches a visitor
 * by calling the operation for its own type. Quantifiers hold a body and, once expanded, a list of
 * per-instance formulas. Expansion changes what is printed but not which atoms are collected,
 * since collection goes through the body.
 */
#include "model/mitl.h"

#include <ostream>

#include "model/exceptions.h"

const std::set<std::int32_t> &MitlExpr::getReads() const {
  throw Bug("getReads should not be called on MitlExpressions");
}

MitlBinary::MitlBinary(MitlExprRef left, MitlExprRef right)
    : left_(std::move(left)), right_(std::move(right)) {}

// Starts the recursion with no enclosing quantifier. The one `around` vector serves as a stack for
// the whole walk, so an override that pushes onto it has to pop again before returning.
void MitlExpr::collectAtoms(std::vector<MitlAtomSite> &sites) const {
  std::vector<MitlBinding> around;
  collectAtomsWithin(sites, around);
}

void MitlBinary::collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                                    std::vector<MitlBinding> &around) const {
  left_->collectAtomsWithin(sites, around);
  right_->collectAtomsWithin(sites, around);
}

bool MitlBinary::containsNext() const { return left_->containsNext() || right_->containsNext(); }

MitlConj::MitlConj(MitlExprRef left, MitlExprRef right)
    : MitlBinary(std::move(left), std::move(right)) {}

void MitlConj::accept(MitlVisitor &visitor) { visitor.visitConj(this); }

void MitlConj::print(std::ostream &out) const {
  out << "(";
  left_->print(out);
  out << "/\\";
  right_->print(out);
  out << ")";
}

MitlDisj::MitlDisj(MitlExprRef left, MitlExprRef right)
    : MitlBinary(std::move(left), std::move(right)) {}

void MitlDisj::accept(MitlVisitor &visitor) { visitor.visitDisj(this); }

void MitlDisj::print(std::ostream &out) const {
  out << "(";
  left_->print(out);
  out << "\\/";
  right_->print(out);
  out << ")";
}

MitlTimed::MitlTimed(MitlExprRef left, MitlExprRef right, double lower, double upper,
                     std::int32_t starred)
    : MitlBinary(std::move(left), std::move(right)), lower_(lower), upper_(upper),
      starred_(starred) {}

// With bounds 0 and 5 and operator U the text is `(`, left, `U[0;5]`, right, `)`; a non-zero mark
// puts `*` between the interval and the right operand.
void MitlTimed::printTimed(std::ostream &out, const char *op) const {
  out << "(";
  left_->print(out);
  out << op << "[" << lower_ << ";" << upper_ << "]";
  if (starred_ != 0) {
    out << "*";
  }
  right_->print(out);
  out << ")";
}

MitlUntil::MitlUntil(MitlExprRef left, MitlExprRef right, double lower, double upper,
                     std::int32_t starred)
    : MitlTimed(std::move(left), std::move(right), lower, upper, starred) {}

void MitlUntil::accept(MitlVisitor &visitor) { visitor.visitUntil(this); }

void MitlUntil::print(std::ostream &out) const { printTimed(out, "U"); }

MitlRelease::MitlRelease(MitlExprRef left, MitlExprRef right, double lower, double upper,
                         std::int32_t starred)
    : MitlTimed(std::move(left), std::move(right), lower, upper, starred) {}

void MitlRelease::accept(MitlVisitor &visitor) { visitor.visitRelease(this); }

void MitlRelease::print(std::ostream &out) const { printTimed(out, "R"); }

MitlNext::MitlNext(MitlExprRef operand) : operand_(std::move(operand)) {}

void MitlNext::accept(MitlVisitor &visitor) { visitor.visitNext(this); }

void MitlNext::collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                                  std::vector<MitlBinding> &around) const {
  // A next operator binds no iterator, so the stack goes down unchanged.
  operand_->collectAtomsWithin(sites, around);
}

void MitlNext::print(std::ostream &out) const {
  out << "(X ";
  operand_->print(out);
  out << ")";
}

MitlAtom::MitlAtom(ExpressionRef compiled, VEXA::expression_t source)
    : compiled_(std::move(compiled)), source_(std::move(source)) {
  // Reads the member because the parameter has been moved from by now; the compiled expression
  // must not be null.
  trivial = compiled_->trivial;
  convex = compiled_->convex;
}

void MitlAtom::accept(MitlVisitor &visitor) { visitor.visitAtom(this); }

void MitlAtom::collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                                  std::vector<MitlBinding> &around) const {
  // The site takes its own copy of the stack, because enclosing quantifiers pop their entries
  // later. With i over template 2 around j over template 3, the copy holds {i, 2}, {j, 3}.
  sites.push_back({compiled_, around});
}

void MitlAtom::print(std::ostream &out) const { out << source_.toString(false); }

void MitlTrue::accept(MitlVisitor &visitor) { visitor.visitTrue(this); }

void MitlTrue::print(std::ostream &out) const { out << "(true)"; }

void MitlFalse::accept(MitlVisitor &visitor) { visitor.visitFalse(this); }

void MitlFalse::print(std::ostream &out) const { out << "(false)"; }

MitlQuantifier::MitlQuantifier(VariableRef iterator, MitlExprRef body, std::int32_t templateNumber)
    : iterator_(std::move(iterator)), body_(std::move(body)), template_(templateNumber) {}

void MitlQuantifier::collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                                        std::vector<MitlBinding> &around) const {
  // On the stack only while the body is walked: atoms inside see this binding last, and a
  // right-hand sibling of the quantifier does not see it.
  around.push_back({iterator_, template_});
  body_->collectAtomsWithin(sites, around);
  around.pop_back();
}

// `instances_` and `ids_` run in parallel, entry i of both describing the same instance, so they
// must grow and shrink together.
void MitlQuantifier::addInstance(std::int32_t id, MitlExprRef formula) {
  instances_.push_back(std::move(formula));
  ids_.push_back(id);
  expanded_ = true;
}

void MitlQuantifier::replaceInstance(std::size_t i, MitlExprRef formula) {
  if (i >= instances_.size()) {
    throw Bug("MITL quantifier: no instance to replace");
  }
  instances_[i] = std::move(formula);
}

// Compacts both lists in one pass. With four instances and indices {1, 2}, entry 0 stays, 1 and 2
// are skipped, entry 3 moves to slot 1, and both lists end at size 2. Duplicate indices and
// indices past the end have no effect, but an index that follows a larger one can be missed, hence
// the ascending order.
void MitlQuantifier::removeInstances(const std::vector<std::size_t> &ascending) {
  std::size_t next = 0; // first index of `ascending` not below i
  std::size_t kept = 0;
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    while (next < ascending.size() && ascending[next] < i) {
      ++next;
    }
    if (next < ascending.size() && ascending[next] == i) {
      continue;
    }
    // Until the first removal `kept` equals i, and the entry would be moved onto itself.
    if (kept != i) {
      instances_[kept] = std::move(instances_[i]);
      ids_[kept] = ids_[i];
    }
    ++kept;
  }
  // Cuts off the tail, whose entries were removed or already moved forward.
  instances_.resize(kept);
  ids_.resize(kept);
}

void MitlQuantifier::printQuantifier(std::ostream &out, const char *word, const char *op,
                                     const char *empty) const {
  // Must come before the emptiness test: an unexpanded quantifier has no instances either, yet its
  // truth is still open.
  if (!expanded_) {
    out << "(" << word << "[" << template_ << "] ";
    body_->print(out);
    out << ")";
    return;
  }
  if (instances_.empty()) {
    out << empty;
    return;
  }
  out << "(";
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    if (i > 0) {
      out << op;
    }
    instances_[i]->print(out);
  }
  out << ")";
}

MitlExists::MitlExists(VariableRef iterator, MitlExprRef body, std::int32_t templateNumber)
    : MitlQuantifier(std::move(iterator), std::move(body), templateNumber) {}

void MitlExists::accept(MitlVisitor &visitor) { visitor.visitExists(this); }

void MitlExists::print(std::ostream &out) const {
  printQuantifier(out, "exists", "\\/", "(false)");
}

MitlForall::MitlForall(VariableRef iterator, MitlExprRef body, std::int32_t templateNumber)
    : MitlQuantifier(std::move(iterator), std::move(body), templateNumber) {}

void MitlForall::accept(MitlVisitor &visitor) { visitor.visitForall(this); }

void MitlForall::print(std::ostream &out) const {
  printQuantifier(out, "forall", "/\\", "(true)\n");
}
