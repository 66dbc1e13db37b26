// MITL formulas of statistical queries: operator nodes over atoms compiled as state formulas,
// with the time bounds of until and release evaluated once.
#include <cstdint>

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
  case VEXA::MITL_CONJ: {
    MitlExprRef left = createMitlFormula(f[0]);
    return MitlExprRef(new MitlConj(left, createMitlFormula(f[1])));
  }
  case VEXA::MITL_DISJ: {
    MitlExprRef left = createMitlFormula(f[0]);
    return MitlExprRef(new MitlDisj(left, createMitlFormula(f[1])));
  }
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
