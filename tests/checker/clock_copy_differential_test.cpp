// Clock copies against the search without extrapolation, on seeded random models: clocks copied
// into one another on edges, inside functions (through reference parameters and of globals) and
// into array cells chosen by a variable, by one or two processes, with guards, invariants and
// sometimes clock differences. Every extrapolation must give the verdicts and the sup and inf
// values of the search without extrapolation wherever that search ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "clock_copy_models.h"
#include "symbolic_kit.h"
#include "test_seed.h"

namespace {

using clock_copy_test::EdgeText;
using clock_copy_test::modelText;
using clock_copy_test::TemplateText;
using symbolic_test::Kit;
using symbolic_test::KitJob;

// Each check builds and prepares a fresh checker, which the address sanitizer makes slow: fewer
// models there.
constexpr int kModels = karvel::test::plainOrSanitized(120, 12);
/// States beyond which the search without extrapolation counts as not ending.
constexpr std::uint64_t kExactLimit = 3000;
/// An extrapolated search keeps fewer zones; far more than the exact one had is a fault too.
constexpr std::uint64_t kExtrapolatedLimit = 20000;

struct RandomModel {
  std::string text;
  std::vector<std::string> properties;
  bool differences = false;
};

RandomModel randomCopyModel(std::mt19937 &random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const int clocks = pick(2, 3);
  auto clock = [&] { return "c[" + std::to_string(pick(0, clocks - 1)) + "]"; };
  auto comparison = [&](bool strictToo) {
    static const char *const ops[] = {" <= ", " >= ", " < ", " > "};
    return ops[pick(0, strictToo ? 3 : 1)];
  };
  RandomModel m;
  m.differences = pick(0, 4) == 0;
  std::string declarations = "clock c[" + std::to_string(clocks) + "]; int[0," +
                             std::to_string(clocks - 1) +
                             "] k; chan h;\nvoid cp(clock &a, clock &b) { a = b; }\n";
  // Functions that copy one global clock into another, by their own code.
  for (int i = 0; i < clocks; ++i) {
    for (int j = 0; j < clocks; ++j) {
      if (i != j) {
        declarations += "void f" + std::to_string(i) + std::to_string(j) + "() { c[" +
                        std::to_string(i) + "] = c[" + std::to_string(j) + "]; }\n";
      }
    }
  }
  auto copy = [&] {
    const int i = pick(0, clocks - 1);
    int j = pick(0, clocks - 2);
    j += j >= i ? 1 : 0;
    const std::string to = "c[" + std::to_string(i) + "]";
    const std::string from = "c[" + std::to_string(j) + "]";
    switch (pick(0, 3)) {
    case 0:
      return to + " = " + from;
    case 1:
      return "cp(" + to + ", " + from + ")";
    case 2:
      return "f" + std::to_string(i) + std::to_string(j) + "()";
    default:
      return "c[k] = " + from;
    }
  };

  const int processes = pick(1, 2);
  std::vector<TemplateText> templates;
  std::vector<int> locations;
  for (int p = 0; p < processes; ++p) {
    TemplateText t{"T" + std::to_string(p), "", 'L', pick(3, 4), {}};
    const int edges = t.locations + pick(0, 3);
    for (int e = 0; e < edges; ++e) {
      EdgeText edge{e < t.locations ? e : pick(0, t.locations - 1), pick(0, t.locations - 1), "",
                    "", ""};
      if (pick(0, 1) == 0) {
        edge.guard = clock() + comparison(true) + std::to_string(pick(0, 3));
      }
      if (m.differences && pick(0, 3) == 0) {
        edge.guard += (edge.guard.empty() ? "" : " && ") + clock() + " - " + clock() +
                      comparison(false) + std::to_string(pick(0, 2));
      }
      std::vector<std::string> parts;
      if (pick(0, 2) == 0) {
        parts.push_back(clock() + " = 0");
      }
      if (pick(0, 1) == 0) {
        parts.push_back(copy());
      }
      if (pick(0, 3) == 0) {
        parts.push_back("k = " + std::to_string(pick(0, clocks - 1)));
      }
      for (const std::string &part : parts) {
        edge.update += (edge.update.empty() ? "" : ", ") + part;
      }
      if (processes == 2 && pick(0, 3) == 0) {
        edge.sync = p == 0 ? "h!" : "h?";
      }
      t.edges.push_back(edge);
    }
    for (int l = 0; l < t.locations; ++l) {
      t.invariants.push_back(pick(0, 2) == 0 ? clock() + " <= " + std::to_string(pick(1, 4))
                                             : std::string());
    }
    locations.push_back(t.locations);
    templates.push_back(t);
  }
  std::string system;
  for (int p = 0; p < processes; ++p) {
    system += "P" + std::to_string(p) + " = T" + std::to_string(p) + "();\n";
  }
  system += "system P0";
  for (int p = 1; p < processes; ++p) {
    system += ", P" + std::to_string(p);
  }
  system += ";";
  m.text = modelText(declarations, templates, system);

  auto location = [&] {
    const int p = pick(0, processes - 1);
    return "P" + std::to_string(p) + ".L" + std::to_string(pick(0, locations[p] - 1));
  };
  // Constants up to 5: the property's may exceed every one of the model's.
  auto constant = [&] { return std::to_string(pick(0, 5)); };
  m.properties = {
      "E<> " + location(),
      "E<> " + location() + " && " + clock() + comparison(true) + constant(),
      "A[] (" + location() + " imply " + clock() + comparison(true) + constant() + ")",
      "sup{" + location() + "}: " + clock(),
      "inf{" + location() + "}: " + clock(),
  };
  return m;
}

/// The answer of one check: its status and, for sup and inf, the bounds it found.
struct Answer {
  bool ended = false;
  AbstractJob::Status status = AbstractJob::NOT_RUN;
  std::vector<BoundEntry> bounds;
};

Answer answer(Kit &kit, const std::string &property, std::uint64_t limit) {
  Answer a;
  KitJob &job = kit.job(property);
  job.limit = limit;
  try {
    kit.run(job);
  } catch (const KitJob::StateLimit &) {
    return a;
  }
  a.ended = true;
  a.status = job.status;
  a.bounds = kit.checker().getBoundArray();
  return a;
}

bool isSupOrInf(const std::string &property) {
  return property.rfind("sup", 0) == 0 || property.rfind("inf", 0) == 0;
}

TEST(ClockCopyDifferential, EveryExtrapolationAnswersAsTheSearchWithoutIt) {
  const std::uint32_t seed = karvel::test::seed(8201);
  std::mt19937 random(seed);
  int compared = 0;
  int holding = 0;
  int failing = 0;
  for (int m = 0; m < kModels && !testing::Test::HasFailure(); ++m) {
    const RandomModel model = randomCopyModel(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", model " + std::to_string(m) + ":\n" +
                 model.text);
    Options options = symbolic_test::kitOptions();
    options.progress = true;
    options.extrapolation = 1;
    Kit exact(model.text, options);
    std::vector<Answer> expected;
    for (const std::string &property : model.properties) {
      expected.push_back(answer(exact, property, kExactLimit));
    }
    // The local extrapolations refuse clock differences.
    const std::vector<int> extrapolations =
        model.differences ? std::vector<int>{0, 2} : std::vector<int>{0, 2, 3, 4};
    for (const int extrapolation : extrapolations) {
      options.extrapolation = extrapolation;
      Kit kit(model.text, options);
      for (std::size_t i = 0; i < model.properties.size(); ++i) {
        if (!expected[i].ended) {
          continue;
        }
        const std::string &property = model.properties[i];
        const Answer got = answer(kit, property, kExtrapolatedLimit);
        ASSERT_TRUE(got.ended) << property << " under extrapolation " << extrapolation;
        ++compared;
        if (isSupOrInf(property)) {
          // Lower/upper extrapolation marks its sup and inf as not exact; the values must agree.
          ASSERT_EQ(got.bounds.size(), expected[i].bounds.size()) << property;
          for (std::size_t b = 0; b < got.bounds.size(); ++b) {
            EXPECT_EQ(got.bounds[b].found, expected[i].bounds[b].found)
                << property << " under extrapolation " << extrapolation;
            EXPECT_EQ(got.bounds[b].low, expected[i].bounds[b].low)
                << property << " under extrapolation " << extrapolation;
            EXPECT_EQ(got.bounds[b].high, expected[i].bounds[b].high)
                << property << " under extrapolation " << extrapolation;
          }
          continue;
        }
        EXPECT_EQ(got.status, expected[i].status)
            << property << " under extrapolation " << extrapolation;
        (expected[i].status == AbstractJob::SATISFIED ? holding : failing) += 1;
      }
    }
  }
  if (kModels < 120) {
    return;
  }
  // Not an empty comparison: most checks end without extrapolation, with answers of both kinds.
  EXPECT_GT(compared, kModels * 8) << "seed " << seed;
  EXPECT_GT(holding, kModels) << "seed " << seed;
  EXPECT_GT(failing, kModels) << "seed " << seed;
}

} // namespace
