#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace VEXA {

/// One query of a model document's queries section.
struct query_t {
  std::string formula;
  std::string comment;
};

/// The queries of a model document, printable as one query-file text.
class QueryList {
public:
  void add(const std::string &formula, const std::string &comment);
  /// All queries: each comment in a block comment, each formula on its own logical line (line
  /// breaks escaped with a backslash), "//NO_QUERY" for an empty formula. Built once; later
  /// calls return the same text. Null for a list without queries. Building it escapes the line
  /// breaks of the held formulas and appends the non-empty formulas to the stored formulas.
  const char *getText();
  std::size_t size() const { return queries_.size(); }
  const query_t &operator[](std::size_t i) const { return queries_[i]; }

private:
  std::vector<query_t> queries_;
  std::unique_ptr<char[]> text_;
};

/// Stored formula number `index` with every backslash removed (in place). Throws
/// std::out_of_range for an index beyond the stored formulas.
std::string &getStoredQuery(std::size_t index);

/// Replaces every occurrence of `from` in `text`, left to right, continuing after each inserted
/// `to`. Returns `text`.
std::string &replaceAll(std::string &text, const std::string &from, const std::string &to);

} // namespace VEXA
