/*
 * Checks a registry that maps stage names to factories: what it holds by default, and how
 * replacing, erasing, aliasing and assigning change what a lookup builds. Tests register factories
 * whose stages carry a tag, ask the registry for a name and compare the tag that comes back, so
 * the result shows which factory ran. Edits are made on local registries and end with the test.
 * The static start-up hook is different: it affects registries constructed after the call, so the
 * test that uses it has to undo it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "exploration/delay_filter.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"

namespace {

/// A stage that remembers which factory built it and under which name.
class NamedStage : public pipeline::Connectable {
public:
  NamedStage(std::string factory, std::string name)
      : factory(std::move(factory)), name(std::move(name)) {}
  std::string factory;
  std::string name;
};

// The tag is a template parameter, so each instantiation is a separate plain function that needs
// no captured state: makeStage<'T'> builds a stage whose factory is "T".
template <char Tag>
std::unique_ptr<pipeline::Connectable> makeStage(FilterConfiguration &, const char *name) {
  return std::make_unique<NamedStage>(std::string(1, Tag), name);
}

/// A compound-like factory that builds its member through the same registry.
std::unique_ptr<pipeline::Connectable> makeOuter(FilterConfiguration &configuration, const char *) {
  // The inner stage is looked up when the outer one is built, so it follows whatever is registered
  // at that moment. With makeStage<'d'> there the result is "outer(d)"; with nothing to build it
  // is "outer(none)".
  auto inner = configuration.getFilterAs<NamedStage>(stagenames::DELAY_FILTER);
  return std::make_unique<NamedStage>("outer(" + (inner ? inner->factory : "none") + ")", "");
}

/// What `getFilter` of `name` builds: the factory tag, or "null".
std::string built(FilterConfiguration &configuration, const char *name) {
  // Use this only for names whose factory makes a NamedStage or nothing, because a stage of
  // another type makes getFilterAs throw. The text "null" covers both an absent name and a present
  // name without a stage; contains tells them apart.
  auto stage = configuration.getFilterAs<NamedStage>(name);
  return stage ? stage->factory : "null";
}

// Two tests walk this list and also compare the registry size with 19, so a change to the defaults
// has to update the list and both counts.
const char *const kDefaultNames[] = {
    stagenames::EXTRAPOLATION_FILTER,
    stagenames::VORN_EXTRAPOLATION_FILTER,
    stagenames::DIFFERENCE_EXTRAPOLATION_FILTER,
    stagenames::LOCAL_EXTRAPOLATION_FILTER,
    stagenames::LU_LOCAL_EXTRAPOLATION_FILTER,
    stagenames::DELAY_FILTER,
    stagenames::SUCCESSOR_FILTER,
    stagenames::SUCCESSOR_FILTER_LIVENESS,
    stagenames::TRANSITION_FILTER,
    stagenames::TRANSITION_FILTER_LIVENESS,
    stagenames::TRACESTORE_FILTER,
    stagenames::COPY_FILTER,
    stagenames::PRIORITY_FILTER,
    stagenames::QUERY_FILTER,
    stagenames::POLYHEDRA_FILTER,
    stagenames::EXPANSION_FILTER,
    stagenames::CANONIZE_FILTER,
    stagenames::REACHABILITY_FILTER,
    stagenames::DISTANCE_FILTER,
};

TEST(FilterConfiguration, DefaultsHoldTheNineteenNamesAndNoOthers) {
  FilterConfiguration configuration;
  // The exact size, together with finding each listed name, rules out extra entries.
  EXPECT_EQ(configuration.size(), 19u);
  for (const char *name : kDefaultNames) {
    EXPECT_TRUE(configuration.contains(name)) << name;
  }
  for (const char *name :
       {stagenames::SORTING_FILTER, stagenames::PASSED_WAITING_LIST, stagenames::PASSED_LIST,
        stagenames::SYMMETRY_FILTER, stagenames::PROGRESS_FILTER}) {
    EXPECT_FALSE(configuration.contains(name)) << name;
    EXPECT_EQ(configuration.getFilter(name), nullptr) << name;
  }
  EXPECT_EQ(configuration.getFilter("no-such-filter"), nullptr);
}

TEST(FilterConfiguration, EditsFollowTheTableRules) {
  // Each row applies its edit to a fresh registry, builds the stage called probe and compares its
  // tag with expected. The edits capture nothing, which lets the lambdas convert to plain function
  // pointers.
  struct Case {
    const char *name;
    void (*edit)(FilterConfiguration &);
    const char *probe;
    const char *expected;
  };
  const Case cases[] = {
      {"replace builds the new factory",
       [](FilterConfiguration &c) { c.replace(stagenames::TRANSITION_FILTER, makeStage<'T'>); },
       stagenames::TRANSITION_FILTER, "T"},
      {"erase leaves the name null",
       [](FilterConfiguration &c) {
         c.replace(stagenames::EXTRAPOLATION_FILTER, makeStage<'E'>);
         c.replace(stagenames::DIFFERENCE_EXTRAPOLATION_FILTER, makeStage<'D'>);
         c.erase(stagenames::EXTRAPOLATION_FILTER);
       },
       stagenames::EXTRAPOLATION_FILTER, "null"},
      {"erase leaves the other names alone",
       [](FilterConfiguration &c) {
         c.replace(stagenames::EXTRAPOLATION_FILTER, makeStage<'E'>);
         c.replace(stagenames::DIFFERENCE_EXTRAPOLATION_FILTER, makeStage<'D'>);
         c.erase(stagenames::EXTRAPOLATION_FILTER);
       },
       stagenames::DIFFERENCE_EXTRAPOLATION_FILTER, "D"},
      {"erasing an absent name does nothing",
       [](FilterConfiguration &c) {
         c.replace(stagenames::COPY_FILTER, makeStage<'C'>);
         c.erase(stagenames::SORTING_FILTER);
       },
       stagenames::COPY_FILTER, "C"},
      {"alias keeps the factory the target had",
       [](FilterConfiguration &c) {
         c.replace(stagenames::LOCAL_EXTRAPOLATION_FILTER, makeStage<'L'>);
         // The alias takes the factory registered at this moment, not a link to the target.
         // Replacing the target with 'N' afterwards therefore leaves the alias building "L".
         c.alias(stagenames::VORN_EXTRAPOLATION_FILTER, stagenames::LOCAL_EXTRAPOLATION_FILTER);
         c.replace(stagenames::LOCAL_EXTRAPOLATION_FILTER, makeStage<'N'>);
       },
       stagenames::VORN_EXTRAPOLATION_FILTER, "L"},
      {"the aliased target changes",
       [](FilterConfiguration &c) {
         c.replace(stagenames::LOCAL_EXTRAPOLATION_FILTER, makeStage<'L'>);
         c.alias(stagenames::VORN_EXTRAPOLATION_FILTER, stagenames::LOCAL_EXTRAPOLATION_FILTER);
         c.replace(stagenames::LOCAL_EXTRAPOLATION_FILTER, makeStage<'N'>);
       },
       stagenames::LOCAL_EXTRAPOLATION_FILTER, "N"},
      {"alias to an absent target gives null",
       [](FilterConfiguration &c) {
         c.replace(stagenames::COPY_FILTER, makeStage<'C'>);
         // The name held 'C' just before, so a null result shows that the alias overwrote it
         // instead of leaving it untouched.
         c.alias(stagenames::COPY_FILTER, stagenames::SORTING_FILTER);
       },
       stagenames::COPY_FILTER, "null"},
      {"the absent target is inserted null",
       [](FilterConfiguration &c) { c.alias(stagenames::COPY_FILTER, stagenames::SORTING_FILTER); },
       stagenames::SORTING_FILTER, "null"},
      {"a factory builds its members through the registry",
       [](FilterConfiguration &c) {
         c.replace(stagenames::DELAY_FILTER, makeStage<'d'>);
         c.replace(stagenames::QUERY_FILTER, makeOuter);
       },
       stagenames::QUERY_FILTER, "outer(d)"},
  };
  for (const Case &c : cases) {
    FilterConfiguration configuration;
    c.edit(configuration);
    EXPECT_EQ(built(configuration, c.probe), c.expected) << c.name;
  }
  // The table sees "null" for an absent name as well as for an empty entry, so the insertion
  // itself needs this separate check.
  FilterConfiguration configuration;
  configuration.alias(stagenames::COPY_FILTER, stagenames::SORTING_FILTER);
  EXPECT_TRUE(configuration.contains(stagenames::SORTING_FILTER));
}

TEST(FilterConfiguration, NamesAreFoundByTextAndCopied) {
  FilterConfiguration configuration;
  configuration.replace(stagenames::TRANSITION_FILTER, makeStage<'T'>);
  // A separate array has a different address from the constant, so the lookup succeeds only if
  // names are compared by their characters.
  char typed[32];
  std::strcpy(typed, "transition-filter");
  EXPECT_EQ(built(configuration, typed), "T");

  // A name registered from a buffer that is then reused stays registered under its old text.
  std::string buffer = "custom-filter";
  configuration.replace(buffer.c_str(), makeStage<'X'>);
  // Assigning changes the text and may move the storage, so a registry that had kept the pointer
  // would lose the old name.
  buffer.assign("other-filter-with-a-longer-name");
  EXPECT_EQ(built(configuration, "custom-filter"), "X");
  EXPECT_EQ(built(configuration, buffer.c_str()), "null");

  // The factory receives the name it was asked for.
  auto stage = configuration.getFilterAs<NamedStage>(typed);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->name, "transition-filter");
}

TEST(FilterConfiguration, AssigningADefaultRegistryRestoresTheDefaults) {
  FilterConfiguration configuration;
  configuration.replace(stagenames::SORTING_FILTER, makeStage<'S'>);
  configuration.replace(stagenames::DELAY_FILTER, makeStage<'d'>);
  configuration.erase(stagenames::CANONIZE_FILTER);
  configuration = FilterConfiguration();
  // One name was added and one erased, so the size was 19 before the assignment too (19 + 1 - 1).
  // The loop below is what notices a missing canonize entry.
  EXPECT_EQ(configuration.size(), 19u);
  for (const char *name : kDefaultNames) {
    EXPECT_TRUE(configuration.contains(name)) << name;
  }
  EXPECT_EQ(built(configuration, stagenames::SORTING_FILTER), "null");
  // The replacement is gone: the default delay stage is back.
  std::unique_ptr<pipeline::Connectable> delay = configuration.getFilter(stagenames::DELAY_FILTER);
  EXPECT_NE(dynamic_cast<DelayFilter *>(delay.get()), nullptr);
}

TEST(FilterConfiguration, CheckerStagesComeThroughTheStartUpHook) {
  FilterConfiguration before;
  // The name is among the defaults, yet it builds nothing until the hook supplies a factory.
  EXPECT_EQ(built(before, stagenames::REACHABILITY_FILTER), "null");
  // The first factory serves the tracestore name and the second the reachability name. The call
  // has to come before the construction of the registry that is to see them.
  FilterConfiguration::installCheckerStages({makeStage<'t'>, makeStage<'r'>});
  FilterConfiguration after;
  EXPECT_EQ(built(after, stagenames::TRACESTORE_FILTER), "t");
  EXPECT_EQ(built(after, stagenames::REACHABILITY_FILTER), "r");
  // The vorn alias still takes the extrapolation factory, not a checker stage.
  std::unique_ptr<pipeline::Connectable> vorn =
      after.getFilter(stagenames::VORN_EXTRAPOLATION_FILTER);
  EXPECT_NE(dynamic_cast<ExtrapolationFilter *>(vorn.get()), nullptr);
  // Clears the shared hook so that later tests in this process start without checker stages. The
  // checks above are EXPECT, not ASSERT, so a failed one still reaches this line.
  FilterConfiguration::installCheckerStages({nullptr, nullptr});
}

TEST(FilterConfiguration, AStageOfTheWrongTypeIsABug) {
  // Shares the base class but is not a NamedStage, so the factory succeeds and only the typed
  // lookup fails. That raises Bug, whereas null is the answer when there is no stage.
  struct Other : pipeline::Connectable {};
  FilterConfiguration configuration;
  configuration.replace(stagenames::DELAY_FILTER, [](FilterConfiguration &, const char *) {
    return std::unique_ptr<pipeline::Connectable>(std::make_unique<Other>());
  });
  EXPECT_THROW(configuration.getFilterAs<NamedStage>(stagenames::DELAY_FILTER), Bug);
}

} // namespace
