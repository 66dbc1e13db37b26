#pragma once
#include <map>
#include <memory>
#include <string>

#include "base/object.h"
#include "exploration/pipeline.h"

/// The registry from which every pipeline stage is created by name. A new registry holds the
/// default stage of each of nineteen names; the model checker resets it to these defaults before
/// each run and then replaces, aliases or erases entries by the options and the model. It
/// decides nothing itself: it only maps names to factories.
class FilterConfiguration : public base::Object {
public:
  /// Builds a new stage for `name`. A factory may call `getFilter` on `configuration` to build the
  /// members of a compound stage, so that they follow the same replacements.
  using Factory = std::unique_ptr<pipeline::Connectable> (*)(FilterConfiguration &configuration,
                                                             const char *name);

  /// The factories of the two default stages that the model checker builds in a library above
  /// this one. It installs them once at start-up; until then both names have null factories.
  struct CheckerStages {
    Factory traceStoreFilter;
    Factory reachabilityFilter;
  };
  static void installCheckerStages(const CheckerStages &stages);

  /// The nineteen default entries.
  FilterConfiguration();
  /// A copy has the same entries (the count stays with each object).
  FilterConfiguration(const FilterConfiguration &other) = default;
  /// Replaces the whole table by a copy of the other's; assigning a new registry restores the
  /// defaults.
  FilterConfiguration &operator=(const FilterConfiguration &other) = default;

  /// A new stage for `name`, owned by the caller, or null when the name is absent, erased or has
  /// a null factory. Names are found by their text.
  std::unique_ptr<pipeline::Connectable> getFilter(const char *name);

  /// `getFilter` converted to the stage type the caller needs; null when nothing was built.
  /// Throws `Bug` when the stage built is not a T (a factory registered under the wrong name).
  template <typename T> std::unique_ptr<T> getFilterAs(const char *name) {
    std::unique_ptr<pipeline::Connectable> stage = getFilter(name);
    if (!stage) {
      return nullptr;
    }
    T *typed = dynamic_cast<T *>(stage.get());
    if (typed == nullptr) {
      throwWrongStageType(name);
    }
    stage.release();
    return std::unique_ptr<T>(typed);
  }

  /// `getFilter` converted to a T, or null when nothing was built or the stage built is of
  /// another kind: for a stage that a chain leaves out when the registry does not offer it.
  template <typename T> std::unique_ptr<T> getOptionalFilterAs(const char *name) {
    std::unique_ptr<pipeline::Connectable> stage = getFilter(name);
    T *typed = dynamic_cast<T *>(stage.get());
    if (typed == nullptr) {
      return nullptr;
    }
    stage.release();
    return std::unique_ptr<T>(typed);
  }

  /// Sets the factory of `name` (null allowed), inserting the name when it is absent.
  void replace(const char *name, Factory factory);
  /// Gives `name` the factory that `target` has now; later changes of `target` do not follow.
  /// An absent target is inserted with a null factory, and `name` then gets null too.
  void alias(const char *name, const char *target);
  /// Removes `name`; erasing an absent name does nothing.
  void erase(const char *name);

  /// Whether `name` has an entry (possibly with a null factory).
  bool contains(const char *name) const;
  /// The number of entries.
  std::size_t size() const { return factories_.size(); }

private:
  [[noreturn]] static void throwWrongStageType(const char *name);

  // Keeps its own copy of every name, ordered by byte comparison.
  std::map<std::string, Factory, std::less<>> factories_;
};
