#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_seed.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"
#include "vexa/typechecker/type_checker.h"

namespace {

using namespace VEXA;

std::string fixture(const std::string &name) {
  std::ifstream in(std::string(KARVEL_TEST_DIR) + "/fixtures/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> messages(const std::vector<VEXA::error_t> &reports) {
  std::vector<std::string> out;
  for (const VEXA::error_t &e : reports) {
    out.push_back(e.message);
  }
  return out;
}

TEST(ModelEntry, CleanModelIsTypedWithoutReports) {
  TimedAutomataSystem system;
  ASSERT_EQ(parseXMLBuffer(fixture("clean.xml").c_str(), &system, true), 0);
  EXPECT_EQ(messages(system.getErrors()), std::vector<std::string>());
  const template_t &p = system.getTemplates().front();
  EXPECT_EQ(p.locations[0].invariant.getType().getKind(), RATE_INVARIANT);
  EXPECT_EQ(p.locations[1].invariant.getType().getKind(), INVARIANT);
  EXPECT_EQ(p.edges[0].guard.getType().getKind(), INVARIANT);
  EXPECT_EQ(p.edges[1].guard.getType().getKind(), INVARIANT);
}

TEST(ModelEntry, BuildErrorsAreNotFollowedByTypeErrors) {
  TimedAutomataSystem system;
  ASSERT_EQ(parseXMLBuffer(fixture("build-error.xml").c_str(), &system, true), 0);
  ASSERT_FALSE(system.getErrors().empty());
  for (const VEXA::error_t &e : system.getErrors()) {
    EXPECT_NE(e.message, "$Type_error") << e;
  }
  // The same model without the build fault reports its type errors.
  std::string fixed = fixture("build-error.xml");
  fixed.replace(fixed.find("undefinedBound"), 14, "4");
  TimedAutomataSystem checked;
  ASSERT_EQ(parseXMLBuffer(fixed.c_str(), &checked, true), 0);
  EXPECT_EQ(messages(checked.getErrors()),
            (std::vector<std::string>{"$Type_error", "$Type_error"}));
}

TEST(ModelEntry, ErrorsComeInWalkOrder) {
  TimedAutomataSystem system;
  ASSERT_EQ(parseXMLBuffer(fixture("walk-order.xml").c_str(), &system, true), 0);
  // Globals, then template P (declarations, locations, edges), then template Q.
  const std::vector<std::string> expected = {
      "$Type_error",
      "$Left_hand_side_value_expected",
      "$Number_expected",
      "$Integer_expected",
      "$Non-integer_types_must_use_regular_assignment_operator",
      "$Expression_of_type (constraint) $cannot_be_used_as_an_invariant",
      "$Expression_of_type (constraint) $cannot_be_used_as_a_guard",
      "$Incompatible_types",
  };
  EXPECT_EQ(messages(system.getErrors()), expected);
  for (const VEXA::error_t &e : system.getErrors()) {
    EXPECT_LE(e.startPosition, e.endPosition) << e;
  }
  // The disjunction of clock bounds is typed as a constraint, which the location then refuses.
  // A failed assignment is left untyped even where the builder had typed it.
  const template_t &p = system.getTemplates().front();
  EXPECT_TRUE(p.edges[0].assign.getType().unknown());
  const template_t &q = *std::next(system.getTemplates().begin());
  EXPECT_TRUE(q.edges[0].assign.getType().unknown());
  EXPECT_EQ(q.locations[0].invariant.getType().getKind(), CONSTRAINT);
  EXPECT_EQ(q.edges[0].guard.getType().getKind(), CONSTRAINT);
}

TEST(ModelEntry, ReadableDocumentsReturnZeroAndOthersAreTheReaders) {
  // A document with model errors is still read: the errors are in the model, not the result.
  TimedAutomataSystem faulty;
  EXPECT_EQ(parseXMLBuffer(fixture("walk-order.xml").c_str(), &faulty, true), 0);
  EXPECT_TRUE(faulty.hasErrors());
  // What is not a document at all is the reader's fault to report; nothing is checked.
  TimedAutomataSystem empty;
  EXPECT_THROW(parseXMLBuffer("", &empty, true), std::runtime_error);
  EXPECT_FALSE(empty.hasErrors());
}

/// Mutates label and declaration texts (the parts of a document between '>' and '</label' or
/// '</declaration') with characters of the model language, keeping the XML well formed.
std::string mutate(const std::string &document, std::mt19937 &random) {
  static const std::string kAlphabet = "xyzbdcNvw0123456789.()[]{}+-*/%=!?:;,|^ '\"\n";
  std::string out = document;
  std::vector<std::pair<std::size_t, std::size_t>> texts;
  for (const char *end : {"</label>", "</declaration>"}) {
    for (std::size_t at = out.find(end); at != std::string::npos; at = out.find(end, at + 1)) {
      std::size_t start = out.rfind('>', at) + 1;
      if (start < at) {
        texts.emplace_back(start, at);
      }
    }
  }
  if (texts.empty()) {
    return out;
  }
  // Edit back to front so that earlier offsets stay valid.
  std::sort(texts.begin(), texts.end());
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    if (random() % 3 != 0) {
      continue;
    }
    auto [start, end] = *it;
    std::uint32_t edits = 1 + random() % 4;
    for (std::uint32_t k = 0; k < edits && end > start; ++k) {
      std::size_t at = start + random() % (end - start);
      // An entity such as "&lt;" stays whole, so the document stays well formed.
      std::size_t from = at >= start + 6 ? at - 6 : start;
      if (out.find('&', from) <= at + 1) {
        continue;
      }
      char c = kAlphabet[random() % kAlphabet.size()];
      switch (random() % 3) {
      case 0:
        out[at] = c;
        break;
      case 1:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), c);
        ++end;
        break;
      default:
        out.erase(at, 1);
        --end;
        break;
      }
    }
  }
  return out;
}

TEST(ModelEntry, MutatedLabelTextsGiveOnlyReports) {
  const std::uint32_t seed = karvel::test::seed(0xcc623af3u);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<std::string> models = {fixture("clean.xml"), fixture("walk-order.xml"),
                                     fixture("build-error.xml")};
  // The shipped example models, too, in name order so that a seed replays.
  std::vector<std::filesystem::path> examples;
  const std::filesystem::path folder = std::filesystem::path(KARVEL_SOURCE_DIR) / "examples";
  if (std::filesystem::is_directory(folder)) {
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".xml") {
        examples.push_back(entry.path());
      }
    }
  }
  std::sort(examples.begin(), examples.end());
  for (const auto &path : examples) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    models.push_back(text.str());
  }
  std::uint32_t withReports = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string document = mutate(models[round % models.size()], random);
    TimedAutomataSystem system;
    try {
      EXPECT_EQ(parseXMLBuffer(document.c_str(), &system, true), 0);
      withReports += system.hasErrors() || system.hasWarnings();
    } catch (const std::exception &e) {
      ADD_FAILURE() << "seed " << seed << " round " << round << ": " << e.what() << "\n"
                    << document;
      return;
    }
  }
  // The mutations do reach the label texts.
  EXPECT_GT(withReports, 100u);
}

} // namespace
