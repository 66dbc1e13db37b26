#pragma once
// Builds parsed models from model text through the real parse entries and SystemBuilder.
#include "vexa/builders/system_builder.h"
#include "vexa/exceptions.h"
#include "vexa/parser/parser.h"
#include "vexa/records.h"
#include "vexa/system.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VEXA::testing {

/// A system builder that also takes queries: each finished query leaves the expression stack
/// for `queries`. Exposes the stack depths so that tests can see the builder stays balanced.
class QueryTakingBuilder : public SystemBuilder {
public:
  using SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<expression_t> queries;
  std::uint32_t expressionDepth() const { return fragments.size(); }
  std::size_t typeDepth() const { return typeFragments.size(); }
  std::uint32_t scopeDepth() const { return frameDepth(); }
  bool inFunction() const { return currentFunction != nullptr; }
};

struct Built {
  std::unique_ptr<TimedAutomataSystem> system = std::make_unique<TimedAutomataSystem>();
  std::unique_ptr<QueryTakingBuilder> builder = std::make_unique<QueryTakingBuilder>(system.get());
  int result = 0;

  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const error_t &e : system->getErrors())
      out.push_back(e.message);
    return out;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const error_t &e : system->getWarnings())
      out.push_back(e.message);
    return out;
  }
  bool hasError(const std::string &message) const {
    std::vector<std::string> all = errors();
    return std::find(all.begin(), all.end(), message) != all.end();
  }
  /// The error with that message; throws when there is none.
  const error_t &error(const std::string &message) const {
    for (const error_t &e : system->getErrors())
      if (e.message == message)
        return e;
    throw std::runtime_error("no error " + message);
  }
  template_t &templ(const std::string &name) {
    for (template_t &t : system->getTemplates())
      if (t.uid.getName() == name)
        return t;
    throw std::runtime_error("no template " + name);
  }
  static variable_t &variable(declarations_t &decl, const std::string &name) {
    for (variable_t &v : decl.variables)
      if (v.uid.getName() == name)
        return v;
    throw std::runtime_error("no variable " + name);
  }
  variable_t &global(const std::string &name) { return variable(system->getGlobals(), name); }
  function_t &function(declarations_t &decl, const std::string &name) {
    for (function_t &f : decl.functions)
      if (f.uid.getName() == name)
        return f;
    throw std::runtime_error("no function " + name);
  }
  /// Parses queries over the built model; returns the last one taken.
  expression_t query(const std::string &text) {
    std::size_t before = builder->queries.size();
    parsePropertyBuffer(text.c_str(), builder.get());
    if (builder->queries.size() == before)
      throw std::runtime_error("no query taken from " + text);
    return builder->queries.back();
  }
  /// The initialiser of a global variable declared by `declaration` over this model.
  expression_t declare(const std::string &declaration, const std::string &name) {
    parseTextModelPart(declaration.c_str(), builder.get(), true, S_DECLARATION, "");
    return global(name).expr;
  }
};

/// A whole text model in the new syntax.
inline Built buildModel(const std::string &text) {
  Built b;
  b.result = parseTextModelBuffer(text.c_str(), b.builder.get(), true);
  return b;
}

/// Global declarations only.
inline Built buildDeclarations(const std::string &text) {
  Built b;
  b.result = parseTextModelPart(text.c_str(), b.builder.get(), true, S_DECLARATION, "");
  return b;
}

/// The text that an error's source range covers, within the one text it came from.
inline std::string rangeText(const std::string &text, const error_t &e) {
  std::uint32_t begin = e.startPosition - e.start.position + e.start.offset;
  std::uint32_t end = e.endPosition - e.end.position + e.end.offset;
  if (begin > text.size() || end > text.size() || end < begin)
    return "<" + std::to_string(begin) + "," + std::to_string(end) + ">";
  return text.substr(begin, end - begin);
}

} // namespace VEXA::testing
