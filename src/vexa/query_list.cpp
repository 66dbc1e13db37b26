/*
 * Prints queries as one cached text and keeps the printed formulas in a process-wide store,
 * numbered across every list.
 */
#include "vexa/query_list.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace VEXA {

namespace {
// Formulas in the order the query texts were built; read back by number.
std::vector<std::string> &storedFormulas() {
  static std::vector<std::string> formulas;
  return formulas;
}
} // namespace

void QueryList::add(const std::string &formula, const std::string &comment) {
  queries_.push_back(query_t{formula, comment});
}

const char *QueryList::getText() {
  if (text_) {
    return text_.get();
  }
  if (queries_.empty()) {
    return nullptr;
  }
  std::string text;
  for (query_t &q : queries_) {
    text += "/*\n" + q.comment + "\n*/\n";
    // Stored before escaping, so the copy keeps its plain line breaks. Empty formulas take no
    // number: "a", "", "b" add two entries.
    if (!q.formula.empty()) {
      storedFormulas().push_back(q.formula);
    }
    replaceAll(q.formula, "\n", "\\\n");
    if (q.formula.empty()) {
      text += "//NO_QUERY\n";
    } else {
      text += "\n" + q.formula + "\n\n";
    }
  }
  text_ = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(text_.get(), text.c_str(), text.size() + 1);
  return text_.get();
}

// The reference points into a growing vector, so it may dangle once a later getText stores more
// formulas.
std::string &getStoredQuery(std::size_t index) {
  std::string &formula = storedFormulas().at(index);
  formula.erase(std::remove(formula.begin(), formula.end(), '\\'), formula.end());
  return formula;
}

std::string &replaceAll(std::string &text, const std::string &from, const std::string &to) {
  // An empty pattern matches everywhere and would keep the loop running forever.
  if (from.empty()) {
    return text;
  }
  std::string::size_type pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Skipping the inserted text keeps the line break inside an escaped break from being matched
    // again.
    pos += to.size();
  }
  return text;
}

} // namespace VEXA
