// MITL formulas of statistical queries: operator nodes over atoms compiled as state formulas,
// with the time bounds of until and release evaluated once.
#include <cstdint>
#include <vector>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "model/mitl.h"
#include "model/variable.h"
#include "vexa/system.h"

using VEXA::expression_t;

MitlExprRef Compiler::createMitlQuantifier(const expression_t &f, bool exists) {
  // The iterator first, so that a missing template leaves the same variables as a found one.
  Variable *v = addIteratorVariable(exists ? "EXISTS" : "FORALL", -1);
  const VEXA::template_t &templ = dynamicTemplateOf(f[1], "temp should not be NULL at this time");
  const std::string key = f[0].getSymbol().getName();
  processVariables_[key] = v;
  processTemplates_[key] = &templ;
  MitlExprRef body = createMitlFormula(f[2]);
  const VariableRef iterator(v);
  if (exists) {
    return MitlExprRef(new MitlExists(iterator, body, templ.dynamicIndex));
  }
  return MitlExprRef(new MitlForall(iterator, body, templ.dynamicIndex));
}

namespace {

// A chain of more conjunctions (or disjunctions) than this is joined as a balanced tree, so that
// rewriting the formula along a run recurses only as deep as the logarithm of its length; a
// shorter one keeps its nested form.
constexpr std::size_t kNestedChain = 32;

MitlExprRef joinMitl(VEXA::kind_t kind, const std::vector<MitlExprRef> &parts, std::size_t from,
                     std::size_t to) {
  if (to - from == 1) {
    return parts[from];
  }
  std::size_t middle = from + (to - from + 1) / 2;
  if (to - from <= kNestedChain) {
    middle = to - 1; // the nested form: ((a /\ b) /\ c) ...
  }
  MitlExprRef left = joinMitl(kind, parts, from, middle);
  MitlExprRef right = joinMitl(kind, parts, middle, to);
  if (kind == VEXA::MITL_CONJ) {
    return MitlExprRef(new MitlConj(left, right));
  }
  return MitlExprRef(new MitlDisj(left, right));
}

} // namespace

MitlExprRef Compiler::createMitlChain(const expression_t &f) {
  // Down the first operands in a loop: a formula may join a hundred thousand parts. The parts
  // are compiled in order, left to right.
  const VEXA::kind_t kind = f.getKind();
  std::vector<expression_t> chain; // outermost first
  expression_t inner = f;
  while (inner.getKind() == kind) {
    chain.push_back(inner);
    inner = inner[0];
  }
  std::vector<MitlExprRef> parts;
  parts.reserve(chain.size() + 1);
  parts.push_back(createMitlFormula(inner));
  for (std::size_t i = chain.size(); i > 0; --i) {
    parts.push_back(createMitlFormula(chain[i - 1][1]));
  }
  return joinMitl(kind, parts, 0, parts.size());
}

MitlExprRef Compiler::createMitlFormula(const expression_t &f) {
  switch (f.getKind()) {
  case VEXA::MITL_UNTIL:
  case VEXA::MITL_RELEASE: {
    MitlExprRef left = createMitlFormula(f[0]);
    MitlExprRef right = createMitlFormula(f[3]);
    const auto lower = static_cast<double>(evaluateConstant(f[1]));
    const auto upper = static_cast<double>(evaluateConstant(f[2]));
    if (f.getKind() == VEXA::MITL_UNTIL) {
      return MitlExprRef(new MitlUntil(left, right, lower, upper, 0));
    }
    return MitlExprRef(new MitlRelease(left, right, lower, upper, 0));
  }
  case VEXA::MITL_CONJ:
  case VEXA::MITL_DISJ:
    return createMitlChain(f);
  case VEXA::MITL_NEXT:
    return MitlExprRef(new MitlNext(createMitlFormula(f[0])));
  case VEXA::MITL_ATOM: {
    ExpressionRef atom = createRunFormula(f[0]);
    if (curvedRunFormula) {
      // A run samples an atom that curves with time inside each delay.
      atom->sampledInDelays = true;
    }
    return MitlExprRef(new MitlAtom(atom, f[0]));
  }
  case VEXA::MITL_EXISTS:
    return createMitlQuantifier(f, true);
  case VEXA::MITL_FORALL:
    return createMitlQuantifier(f, false);
  default:
    throw Bug("Not an MITL formula");
  }
}
