/*
 * Checks what a builder inherits from AbstractBuilder when it implements nothing beyond the
 * mandatory callbacks: an initial source range, no known type names, and callbacks that throw
 * NotSupportedException. MinimalBuilder supplies the empty overrides that make the class
 * instantiable, and each test makes a fresh one, so no state passes between them. The refusals are
 * driven from a table that pairs an expected message with a call through the ParserBuilder
 * interface.
 */
#include "vexa/builders/abstract_builder.h"
#include "vexa/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace VEXA {
namespace {

// The smallest concrete builder: only the callbacks without a default.
class MinimalBuilder : public AbstractBuilder {
public:
  void recordPosition(std::uint32_t, std::uint32_t, std::uint32_t, const std::string &) override {}
  void reportError(const std::string &) override {}
  void reportWarning(const std::string &) override {}
  void exprProbaQuantitative(std::int32_t, kind_t, bool) override {}
  void exprMitlDiamond(std::int32_t, std::int32_t) override {}
  void exprMitlBox(std::int32_t, std::int32_t) override {}
  void exprSimulate(std::int32_t, std::int32_t, std::uint32_t, bool, std::int32_t) override {}
};

TEST(AbstractBuilder, SourceRangeStartsUnboundedAndFollowsSetSourceRange) {
  MinimalBuilder b;
  EXPECT_EQ(b.rangeStart(), 0u);
  // 2147483647 is 2^31 - 1, so the end bound still fits a signed 32-bit integer although it is
  // compared as unsigned.
  EXPECT_EQ(b.rangeEnd(), 2147483647u);
  b.setSourceRange(3, 9);
  EXPECT_EQ(b.rangeStart(), 3u);
  EXPECT_EQ(b.rangeEnd(), 9u);
  EXPECT_TRUE(b.lscTemplateNames.empty());
}

TEST(AbstractBuilder, NoNameIsATypeAndDocumentEndDoesNothing) {
  MinimalBuilder b;
  EXPECT_FALSE(b.isTypeName("int"));
  EXPECT_FALSE(b.isTypeName("T"));
  EXPECT_NO_THROW(b.documentEnd());
}

// One refused callback. The call takes the interface type, so overloads such as the two forms of
// procMessage are picked by their arguments there and dispatched virtually.
struct DefaultCase {
  const char *message;
  std::function<void(ParserBuilder &)> call;
};

// Older callbacks name themselves with " is not supported"; the later additions with the name.
const DefaultCase kDefaults[] = {
    {"typeBool is not supported", [](ParserBuilder &b) { b.typeBool(0); }},
    {"typeDuplicate is not supported", [](ParserBuilder &b) { b.typeDuplicate(); }},
    {"procBegin is not supported", [](ParserBuilder &b) { b.procBegin("P", true, "", ""); }},
    {"procMessage is not supported", [](ParserBuilder &b) { b.procMessage(0); }},
    {"procMessage is not supported", [](ParserBuilder &b) { b.procMessage("a", "b", 1, false); }},
    {"procCondition is not supported",
     [](ParserBuilder &b) { b.procCondition({"a"}, 1, false, true); }},
    {"procLscUpdate is not supported", [](ParserBuilder &b) { b.procLscUpdate(); }},
    {"breakStatement is not supported", [](ParserBuilder &b) { b.breakStatement(); }},
    {"exprNar is not supported", [](ParserBuilder &b) { b.exprNar(1); }},
    {"exprMitlAtom is not supported", [](ParserBuilder &b) { b.exprMitlAtom(); }},
    {"parse is not supported", [](ParserBuilder &b) { b.parse("x"); }},
    {"exprSync", [](ParserBuilder &b) { b.exprSync(1); }},
    {"declIO", [](ParserBuilder &b) { b.declIO("P", 0, 1); }},
    {"property", [](ParserBuilder &b) { b.property(); }},
    {"incProcPriority", [](ParserBuilder &b) { b.incProcPriority(); }},
    {"declDynamicTemplate", [](ParserBuilder &b) { b.declDynamicTemplate("D"); }},
    {"exprSpawn", [](ParserBuilder &b) { b.exprSpawn(0); }},
    {"exprDynamicProcessExpr", [](ParserBuilder &b) { b.exprDynamicProcessExpr(); }},
};

TEST(AbstractBuilder, DefaultsThrowNotSupportedWithTheCallbackName) {
  MinimalBuilder b;
  for (const DefaultCase &c : kDefaults) {
    try {
      c.call(b);
      // Reached only when the call returned normally. The failure is not fatal, so the remaining
      // rows still run; an exception of another type would end the loop.
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const NotSupportedException &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(AbstractBuilder, OlderQueryFormsAreRejected) {
  MinimalBuilder b;
  // The overrides in MinimalBuilder hide base overloads of the same name, so the shorter argument
  // lists have to be called through a base reference.
  AbstractBuilder &a = b;
  EXPECT_THROW(a.exprProbaQuantitative(1, DIAMOND), NotSupportedException);
  EXPECT_THROW(a.exprSimulate(1, 1, 2u), NotSupportedException);
  // The interface forms stay reachable through the builder.
  EXPECT_NO_THROW(b.exprProbaQuantitative(1, DIAMOND, false));
}

} // namespace
} // namespace VEXA
