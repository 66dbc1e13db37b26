#pragma once

class Product;
class CommaExpression;
class Constant;
class NotExpression;
class DeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class SimpleConstraintExpr;
class ClockSupExpr;
class DoubleClockExpr;

/// Visitor over runtime expression trees (not the model-language statement walk of the same name
/// in namespace VEXA). Composite expressions hand the visitor to their operands first, left before
/// right, then call the operation of their own class, so a visitor sees a tree bottom-up. Classes
/// without an operation here accept a visitor without calling it. Every default does nothing.
class ExpressionVisitor {
public:
  virtual ~ExpressionVisitor() = default;
  virtual void visitProduct(Product &) {}
  virtual void visitCommaExpression(CommaExpression &) {}
  virtual void visitConstant(Constant &) {}
  virtual void visitNotExpression(NotExpression &) {}
  virtual void visitDeadlockExpr(DeadlockExpr &) {}
  virtual void visitNotDeadlockExpr(NotDeadlockExpr &) {}
  virtual void visitClockExpr(ClockExpr &) {}
  virtual void visitAndExpr(AndExpr &) {}
  virtual void visitOrExpr(OrExpr &) {}
  virtual void visitSumExpr(SumExpr &) {}
  virtual void visitSimpleConstraintExpr(SimpleConstraintExpr &) {}
  /// Also receives the infimum expressions, which derive from the supremum class.
  virtual void visitClockSupExpr(ClockSupExpr &) {}
  virtual void visitDoubleClockExpr(DoubleClockExpr &) {}
};
