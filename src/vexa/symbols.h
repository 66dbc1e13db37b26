#pragma once
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "vexa/type.h"

namespace VEXA {

class frame_t;

/// Counted handle to one declared name: variable, constant, function, template, process,
/// location, channel, typedef, parameter or loop variable. The untyped user data leads to the
/// model's record of the declared thing; the symbol never owns or frees it. Symbols are made only
/// by frame_t::addSymbol. Handles compare by identity and order by creation, so ordered sets of
/// symbols iterate the same way from run to run.
class symbol_t {
public:
  symbol_t() = default;
  symbol_t(const symbol_t &other);
  symbol_t(symbol_t &&other) noexcept;
  ~symbol_t();
  symbol_t &operator=(const symbol_t &other);
  symbol_t &operator=(symbol_t &&other) noexcept;

  bool operator==(const symbol_t &other) const { return data_ == other.data_; }
  bool operator!=(const symbol_t &other) const { return data_ != other.data_; }
  /// Creation order; the empty symbol first.
  bool operator<(const symbol_t &other) const;

  bool empty() const { return data_ == nullptr; }
  /// The home frame; the empty frame once that frame is gone.
  frame_t getFrame() const;
  type_t getType() const;
  void setType(const type_t &type);
  void *getData();
  const void *getData() const;
  void setData(void *data);
  const std::string &getName() const;
  void setName(const std::string &name);

  struct symbol_data;

private:
  friend class frame_t;
  explicit symbol_t(symbol_data *data) : data_(data) {}

  symbol_data *data_ = nullptr;
};

/// Writes the type's debugging text, a blank and the name.
std::ostream &operator<<(std::ostream &out, const symbol_t &symbol);

/// Counted handle to a scope: its symbols in declaration order, a map from name to the newest
/// symbol of that name, and an optional parent in which names not found here are looked up.
/// A frame counts its parent, so a parent lives at least as long as its children.
class frame_t {
public:
  frame_t() = default;
  frame_t(const frame_t &other);
  frame_t(frame_t &&other) noexcept;
  ~frame_t();
  frame_t &operator=(const frame_t &other);
  frame_t &operator=(frame_t &&other) noexcept;

  bool operator==(const frame_t &other) const { return data_ == other.data_; }
  bool operator!=(const frame_t &other) const { return data_ != other.data_; }

  bool empty() const { return data_ == nullptr; }

  static frame_t createFrame();
  static frame_t createFrame(const frame_t &parent);

  /// Number of symbols of this frame (parents not counted).
  std::uint32_t getSize() const;
  /// Symbol at the index. Requires index < getSize().
  symbol_t operator[](std::uint32_t index) const;
  symbol_t getSymbol(std::uint32_t index) const;
  /// Index of that very symbol (scan from 0); -1 if absent.
  std::int32_t getIndexOf(const symbol_t &symbol) const;
  /// Index the name maps to in this frame (parents not searched); -1 if absent.
  std::int32_t getIndexOf(const std::string &name) const;
  /// Looks the name up here, then along the parents. True and `out` set when found; false and
  /// `out` unchanged otherwise.
  bool resolve(const std::string &name, symbol_t &out) const;
  bool hasParent() const;
  /// Throws NoParentException for a frame without parent.
  frame_t getParent() const;

  /// Declares a new symbol whose home is this frame; a non-empty name now maps to it.
  symbol_t addSymbol(const std::string &name, const type_t &type, void *data = nullptr);
  /// Appends an existing symbol (its home frame is unchanged).
  void add(const symbol_t &symbol);
  /// Appends every symbol of the other frame in order (their home frames are unchanged).
  void add(const frame_t &frame);
  /// Appends every symbol to `frame`, makes it their home, and empties this frame.
  void moveTo(frame_t &frame);
  /// Removes the symbol; later indices drop by one, and its name maps again to the latest
  /// remaining symbol of that name.
  void remove(const symbol_t &symbol);

  struct frame_data;

private:
  friend class symbol_t;
  explicit frame_t(frame_data *data);

  frame_data *data_ = nullptr;
};

/// "{" symbols joined by ", " "}".
std::ostream &operator<<(std::ostream &out, const frame_t &frame);

/// A closed interval of 32-bit integers, empty when upper < lower. The default range is the
/// neutral element of the hull (join).
struct range_t {
  std::int32_t lower;
  std::int32_t upper;

  range_t() : lower(INT32_MAX), upper(INT32_MIN) {}
  explicit range_t(std::int32_t value) : lower(value), upper(value) {}
  range_t(std::int32_t l, std::int32_t u) : lower(l), upper(u) {}

  bool operator==(const range_t &other) const {
    return lower == other.lower && upper == other.upper;
  }
  bool operator!=(const range_t &other) const { return !(*this == other); }

  range_t intersect(const range_t &other) const;
  range_t operator&(const range_t &other) const { return intersect(other); }
  range_t join(const range_t &other) const;
  range_t operator|(const range_t &other) const { return join(other); }
  bool startsNoLaterThan(const range_t &other) const { return lower <= other.lower; }
  bool contains(std::int32_t value) const { return lower <= value && value <= upper; }
  bool isEmpty() const { return upper < lower; }
  /// Number of values; 0 when empty; UINT32_MAX for the whole int range.
  std::uint32_t size() const;
};

} // namespace VEXA
