#pragma once
#include <cstdint>
#include <utility>

namespace base {

/// Root of every object that several owners share. Its lifetime follows an intrusive reference
/// count that starts at 0: a fresh object is owned by nobody until the first handle takes it.
/// Single-threaded: the count is a plain integer.
class Object {
public:
  Object() = default;
  /// A copy is a new object: it starts unowned, whatever the count of its original.
  Object(const Object &) noexcept {}
  /// Assignment copies contents, never ownership: the count stays with the object.
  Object &operator=(const Object &) noexcept { return *this; }
  virtual ~Object();

  /// Called exactly once, when the last reference is dropped. The default deletes the object;
  /// a subclass may override it to recycle its storage instead.
  virtual void destroy();

  /// Adds one reference (for owners that keep objects in containers of their own).
  void retain() noexcept { ++references_; }
  /// Drops one reference; the release that brings the count from 1 to 0 calls `destroy`.
  void release() {
    if (references_-- == 1) {
      destroy();
    }
  }
  std::int32_t referenceCount() const noexcept { return references_; }

private:
  std::int32_t references_ = 0;
};

/// Counted handle to a `base::Object`-derived T: holds one reference while it points at an
/// object. Copying adds a reference; dropping the last one calls the object's `destroy`.
template <typename T> class ObjectRef {
public:
  ObjectRef() noexcept = default;
  ObjectRef(T *object) noexcept : object_(object) { // NOLINT: implicit by design
    if (object_ != nullptr) {
      object_->retain();
    }
  }
  ObjectRef(const ObjectRef &other) noexcept : ObjectRef(other.object_) {}
  ObjectRef(ObjectRef &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U>
  ObjectRef(const ObjectRef<U> &other) noexcept : ObjectRef(other.get()) {} // NOLINT
  ~ObjectRef() {
    if (object_ != nullptr) {
      object_->release();
    }
  }

  /// The new object gains its reference before the old one loses its own, so assigning a
  /// handle to itself (or to another handle on the same object) never destroys the object.
  ObjectRef &operator=(const ObjectRef &other) {
    assign(other.object_);
    return *this;
  }
  ObjectRef &operator=(ObjectRef &&other) {
    if (this != &other) {
      T *old = std::exchange(object_, std::exchange(other.object_, nullptr));
      if (old != nullptr) {
        old->release();
      }
    }
    return *this;
  }
  ObjectRef &operator=(T *object) {
    assign(object);
    return *this;
  }

  T *get() const noexcept { return object_; }
  T *operator->() const noexcept { return object_; }
  T &operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  template <typename U> bool operator==(const ObjectRef<U> &other) const noexcept {
    return object_ == other.get();
  }
  bool operator==(const T *object) const noexcept { return object_ == object; }

private:
  void assign(T *object) {
    if (object != nullptr) {
      object->retain();
    }
    T *old = std::exchange(object_, object);
    if (old != nullptr) {
      old->release();
    }
  }

  T *object_ = nullptr;
};

} // namespace base
