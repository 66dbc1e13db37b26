#pragma once
// A model built from text with every kind of name the typing rules tell apart, type-checked
// once; expressions and queries are then parsed over it through the real query entry, and each
// check's reports are read as "message@text", the text being what the report's range covers.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/system.h"
#include "vexa/typechecker/type_checker.h"

namespace tc_query {

using namespace VEXA;

/// A system builder that also takes queries: each finished query is kept for the test.
class QueryBuilder : public SystemBuilder {
public:
  using SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<expression_t> queries;
};

/// Globals: clocks x, y and array xs[4]; bool b and array bs[4]; ints i, j (bounds differ),
/// array a[4], array sa indexed by scalar set S; s of S and t of T (same size as S); double d
/// and ds[4]; channels c and cs[4]; const int N; int n (not constant); record r; functions
/// f(int, int&), v() (void) and g() (writes i); a dynamic template D(int k) with a clock z and
/// a channel e, whose edge exits, and a plain template P.
inline const char *kModel = R"(typedef scalar[3] S;
typedef scalar[3] T;
clock x, y;
clock xs[4];
bool b;
bool bs[4];
int i;
int[0,6] j;
int a[4];
int sa[S];
S s;
T t;
double d;
double ds[4];
chan c;
chan cs[4];
const int N = 10;
int n;
struct { int f; } r;
int f(int p, int &q) { return p + q; }
void v() { }
void g() { i = 1; }
dynamic D(int k);
process D(int k) { clock z; chan e; state A, B; init A; trans A -> B { assign exit(); }; }
process P() { state L; init L; }
system P;
)";

struct Checked {
  std::unique_ptr<TimedAutomataSystem> system = std::make_unique<TimedAutomataSystem>();
  std::unique_ptr<QueryBuilder> builder = std::make_unique<QueryBuilder>(system.get());
  std::unique_ptr<TypeChecker> checker;
  std::string lastText;

  explicit Checked(const std::string &model = kModel) {
    if (parseTextModelBuffer(model.c_str(), builder.get(), true) != 0 ||
        !system->getErrors().empty()) {
      throw std::runtime_error("fixture model does not build: " +
                               system->getErrors().front().toString());
    }
    checker = std::make_unique<TypeChecker>(system.get());
    system->accept(*checker);
    if (!system->getErrors().empty()) {
      throw std::runtime_error("fixture model does not check: " +
                               system->getErrors().front().toString());
    }
  }

  /// Parses one query over the model; throws when the text yields none or the parse reported.
  expression_t parse(const std::string &text) {
    std::size_t before = builder->queries.size();
    std::size_t errorsBefore = system->getErrors().size();
    lastText = text;
    parsePropertyBuffer(text.c_str(), builder.get());
    if (builder->queries.size() == before || system->getErrors().size() != errorsBefore) {
      std::string why = system->getErrors().size() > errorsBefore
                            ? ": " + system->getErrors()[errorsBefore].message
                            : "";
      throw std::runtime_error("query does not parse: " + text + why);
    }
    return builder->queries.back();
  }

  /// The text a report covers within the last parsed query.
  std::string covered(const VEXA::error_t &e) const {
    std::uint32_t begin = e.startPosition - e.start.position + e.start.offset;
    std::uint32_t end = e.endPosition - e.end.position + e.end.offset;
    if (begin > lastText.size() || end > lastText.size() || end < begin) {
      return "<" + std::to_string(begin) + "," + std::to_string(end) + ">";
    }
    return lastText.substr(begin, end - begin);
  }

  /// Reports appended since `from` as "message@covered text".
  std::vector<std::string> reports(const std::vector<VEXA::error_t> &all, std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t k = from; k < all.size(); ++k) {
      out.push_back(all[k].message + "@" + covered(all[k]));
    }
    return out;
  }

  struct Outcome {
    bool passed;
    expression_t expr;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };

  /// Parses `text` as a query and types it with checkExpression.
  Outcome typeOf(const std::string &text) {
    expression_t e = parse(text);
    std::size_t errors = system->getErrors().size();
    std::size_t warnings = system->getWarnings().size();
    bool passed = checker->checkExpression(e);
    return {passed, e, reports(system->getErrors(), errors),
            reports(system->getWarnings(), warnings)};
  }

  /// Parses `text` as the operand of an E<> query and types that operand alone.
  Outcome typeOfExpression(const std::string &text) {
    expression_t q = parse("E<> " + text);
    expression_t e = q[0];
    std::size_t errors = system->getErrors().size();
    std::size_t warnings = system->getWarnings().size();
    bool passed = checker->checkExpression(e);
    return {passed, e, reports(system->getErrors(), errors),
            reports(system->getWarnings(), warnings)};
  }

  /// Parses `text` as a query and checks it as a property.
  std::vector<std::string> property(const std::string &text) {
    expression_t e = parse(text);
    std::size_t errors = system->getErrors().size();
    checker->checkProperty(e);
    return reports(system->getErrors(), errors);
  }
};

} // namespace tc_query
