/*
 * Exercises an intrusive reference count: the count lives inside the object, and handles raise and
 * lower it as they are made, assigned and dropped. When the count falls back to zero the object's
 * destroy hook runs, which deletes it unless a type overrides the hook. The tests watch this from
 * outside through an int that the destructor increments, so a result can still be read once the
 * object is gone.
 */
#include "base/object.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts destructions so that every test can see "destroyed exactly once".
struct Tracked : base::Object {
  explicit Tracked(int *destroyed) : destroyed_(destroyed) {}
  // The counter belongs to the test and must outlive the object, so each test declares it before
  // any handle or copy.
  ~Tracked() override { ++*destroyed_; }
  int *destroyed_;
};

struct Derived : Tracked {
  using Tracked::Tracked;
};

// Recycles itself instead of being deleted: the release must leave the storage alone.
struct Recycled : base::Object {
  void destroy() override { ++recycled; }
  int recycled = 0;
};

TEST(ObjectRef, EmptyHandleTouchesNothing) {
  base::ObjectRef<Tracked> empty;
  EXPECT_EQ(empty.get(), nullptr);
  EXPECT_FALSE(empty);
  empty = base::ObjectRef<Tracked>();
  base::ObjectRef<Tracked> copy = empty;
  EXPECT_FALSE(copy);
}

TEST(ObjectRef, FreshObjectIsUnownedUntilTheFirstHandle) {
  int destroyed = 0;
  auto *object = new Tracked(&destroyed);
  EXPECT_EQ(object->referenceCount(), 0);
  {
    base::ObjectRef<Tracked> ref(object);
    EXPECT_EQ(object->referenceCount(), 1);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(ObjectRef, SelfAssignmentOfTheOnlyHandleKeepsTheObject) {
  int destroyed = 0;
  base::ObjectRef<Tracked> ref(new Tracked(&destroyed));
  base::ObjectRef<Tracked> &alias = ref;
  // With a count of 1, releasing the old object before retaining the new one would reach zero and
  // delete the object being assigned.
  ref = alias;
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(ref->referenceCount(), 1);
  ref = ref.get(); // assigning the same raw pointer is just as safe
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(ref->referenceCount(), 1);
}

TEST(ObjectRef, LastOfTwoHandlesDestroysOnce) {
  int destroyed = 0;
  // Holding the first handle in a unique_ptr lets the test end its life early with reset(), while
  // the second handle is still in scope.
  auto first = std::make_unique<base::ObjectRef<Tracked>>(new Tracked(&destroyed));
  base::ObjectRef<Tracked> second = *first;
  EXPECT_EQ(second->referenceCount(), 2);
  first.reset();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(second->referenceCount(), 1);
  second = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(ObjectRef, ReassignmentReleasesTheOldObject) {
  int destroyedA = 0;
  int destroyedB = 0;
  base::ObjectRef<Tracked> ref(new Tracked(&destroyedA));
  // The raw pointer becomes owned here: B goes from 0 to 1 while A drops from 1 to 0 and is
  // destroyed.
  ref = new Tracked(&destroyedB);
  EXPECT_EQ(destroyedA, 1);
  EXPECT_EQ(destroyedB, 0);
  base::ObjectRef<Tracked> moved = std::move(ref);
  EXPECT_FALSE(ref); // NOLINT: a moved-from handle is empty
  EXPECT_EQ(moved->referenceCount(), 1);
  // Moving a handle onto itself must not empty it, or B would lose its last owner here.
  moved = std::move(moved);
  EXPECT_EQ(destroyedB, 0);
}

TEST(ObjectRef, HandleToDerivedConvertsToHandleToBase) {
  int destroyed = 0;
  base::ObjectRef<Derived> derived(new Derived(&destroyed));
  base::ObjectRef<Tracked> asBase = derived;
  base::ObjectRef<base::Object> asRoot = asBase;
  // The three handles have different static types but share the one count stored in the object.
  EXPECT_EQ(derived->referenceCount(), 3);
  EXPECT_TRUE(asRoot == derived);
  derived = nullptr;
  asBase = nullptr;
  EXPECT_EQ(destroyed, 0);
  // The last release goes through a handle to the root type, so reaching ~Tracked depends on
  // virtual dispatch.
  asRoot = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(Object, OverriddenDestroyIsCalledInsteadOfDelete) {
  // The object is on the stack, so it can be handed to handles only because destroy() does not
  // delete it.
  Recycled object;
  {
    base::ObjectRef<Recycled> a(&object);
    base::ObjectRef<Recycled> b(a);
  }
  // The count went 1, 2 and, at the end of the block, 1, 0; only that last step calls destroy().
  EXPECT_EQ(object.recycled, 1);
  EXPECT_EQ(object.referenceCount(), 0);
}

TEST(Object, ManualCountFollowsTheSameReleaseRule) {
  int destroyed = 0;
  auto *object = new Tracked(&destroyed);
  // The manual retain makes 1 and the handle 2; clearing the handle leaves 1, so only the explicit
  // release destroys the object.
  object->retain();
  base::ObjectRef<Tracked> ref(object);
  ref = nullptr;
  EXPECT_EQ(destroyed, 0);
  object->release();
  EXPECT_EQ(destroyed, 1);
}

TEST(Object, CopyStartsUnowned) {
  int destroyed = 0;
  base::ObjectRef<Tracked> ref(new Tracked(&destroyed));
  // The count describes the handles to one particular object, so neither copy construction nor
  // assignment may carry it over.
  Tracked copy(*ref);
  EXPECT_EQ(copy.referenceCount(), 0);
  copy = *ref;
  EXPECT_EQ(copy.referenceCount(), 0);
  EXPECT_EQ(ref->referenceCount(), 1);
}

} // namespace
