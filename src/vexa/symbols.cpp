/*
 * Implements reference-counted handles to shared symbols and frames, and the arithmetic of integer
 * ranges. Copying a handle shares the data, so a change made through one handle shows in the
 * others. Ownership runs one way, from a frame to its symbols and to its parent, while a symbol's
 * link to its home frame is a plain pointer that the frame must keep right. Additions go through
 * appendSymbol, which keeps the symbol list and the name index in step for the lookups. Accessors
 * such as getType and getSize read straight through the data pointer and need a non-empty handle.
 */
#include "vexa/symbols.h"

#include <algorithm>
#include <ostream>

#include "vexa/exceptions.h"

namespace VEXA {

namespace {
std::uint64_t nextSymbolSerial = 0;
} // namespace

struct symbol_t::symbol_data {
  std::int32_t count = 1;
  frame_t::frame_data *frame; // home frame, not counted: a frame counts its symbols
  type_t type;
  void *data;
  std::string name;
  std::uint64_t serial = nextSymbolSerial++;
};

struct frame_t::frame_data {
  std::int32_t count = 1;
  frame_t parent; // counted: a parent outlives its children
  std::vector<symbol_t> symbols;
  // Maps a name to its position in symbols, so it has to be rebuilt whenever positions shift.
  std::map<std::string, std::int32_t> names;
};

// ---- symbol_t ----

symbol_t::symbol_t(const symbol_t &other) : data_(other.data_) {
  if (data_) {
    ++data_->count;
  }
}

symbol_t::symbol_t(symbol_t &&other) noexcept : data_(other.data_) { other.data_ = nullptr; }

symbol_t::~symbol_t() {
  if (data_ && --data_->count == 0) {
    delete data_;
  }
}

symbol_t &symbol_t::operator=(const symbol_t &other) {
  // The copy takes its count before the old data is released, which keeps self-assignment from
  // freeing the data in use.
  symbol_t copy(other);
  std::swap(data_, copy.data_);
  return *this;
}

symbol_t &symbol_t::operator=(symbol_t &&other) noexcept {
  symbol_t taken(std::move(other));
  std::swap(data_, taken.data_);
  return *this;
}

// Orders by creation, not by address, so a std::set of symbols iterates in the same order from run
// to run. Empty handles come first and are equal to each other.
bool symbol_t::operator<(const symbol_t &other) const {
  if (!other.data_) {
    return false;
  }
  return !data_ || data_->serial < other.data_->serial;
}

// Makes a new counted handle, or an empty one once the home frame is gone.
frame_t symbol_t::getFrame() const { return frame_t(data_->frame); }

type_t symbol_t::getType() const { return data_->type; }

void symbol_t::setType(const type_t &type) { data_->type = type; }

void *symbol_t::getData() { return data_->data; }

const void *symbol_t::getData() const { return data_->data; }

void symbol_t::setData(void *data) { data_->data = data; }

const std::string &symbol_t::getName() const { return data_->name; }

void symbol_t::setName(const std::string &name) { data_->name = name; }

std::ostream &operator<<(std::ostream &out, const symbol_t &symbol) {
  return out << symbol.getType().toString() << ' ' << symbol.getName();
}

// ---- frame_t ----

frame_t::frame_t(frame_data *data) : data_(data) {
  if (data_) {
    ++data_->count;
  }
}

frame_t::frame_t(const frame_t &other) : frame_t(other.data_) {}

frame_t::frame_t(frame_t &&other) noexcept : data_(other.data_) { other.data_ = nullptr; }

frame_t::~frame_t() {
  if (data_ && --data_->count == 0) {
    // Symbols may outlive their home frame (expressions hold them): drop their back links so
    // that getFrame gives the empty frame instead of a dangling one.
    for (symbol_t &s : data_->symbols) {
      // A symbol that was only added here has its home elsewhere, and that link must stay.
      if (s.data_->frame == data_) {
        s.data_->frame = nullptr;
      }
    }
    data_->names.clear();
    // Also releases the parent handle, which may free the parent in turn.
    delete data_;
  }
}

frame_t &frame_t::operator=(const frame_t &other) {
  frame_t copy(other);
  std::swap(data_, copy.data_);
  return *this;
}

frame_t &frame_t::operator=(frame_t &&other) noexcept {
  frame_t taken(std::move(other));
  std::swap(data_, taken.data_);
  return *this;
}

frame_t frame_t::createFrame() {
  frame_t f;
  // New data starts with a count of 1, which belongs to f. Going through the counting constructor
  // would make it 2, and the frame would never be freed.
  f.data_ = new frame_data();
  return f;
}

frame_t frame_t::createFrame(const frame_t &parent) {
  frame_t f = createFrame();
  f.data_->parent = parent;
  return f;
}

std::uint32_t frame_t::getSize() const { return static_cast<std::uint32_t>(data_->symbols.size()); }

symbol_t frame_t::operator[](std::uint32_t index) const { return data_->symbols[index]; }

symbol_t frame_t::getSymbol(std::uint32_t index) const { return data_->symbols[index]; }

std::int32_t frame_t::getIndexOf(const symbol_t &symbol) const {
  const std::vector<symbol_t> &symbols = data_->symbols;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i] == symbol) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

// Looks in this frame alone, unlike resolve, which climbs to the parents.
std::int32_t frame_t::getIndexOf(const std::string &name) const {
  auto it = data_->names.find(name);
  return it == data_->names.end() ? -1 : it->second;
}

// The innermost frame with the name wins, so a local symbol hides an outer one. When nothing
// matches, out is left untouched.
bool frame_t::resolve(const std::string &name, symbol_t &out) const {
  for (const frame_data *f = data_; f != nullptr; f = f->parent.data_) {
    auto it = f->names.find(name);
    if (it != f->names.end()) {
      out = f->symbols[it->second];
      return true;
    }
  }
  return false;
}

bool frame_t::hasParent() const { return !data_->parent.empty(); }

frame_t frame_t::getParent() const {
  if (data_->parent.empty()) {
    throw NoParentException();
  }
  return data_->parent;
}

namespace {
void appendSymbol(std::vector<symbol_t> &symbols, std::map<std::string, std::int32_t> &names,
                  const symbol_t &symbol) {
  std::int32_t index = static_cast<std::int32_t>(symbols.size());
  symbols.push_back(symbol);
  if (!symbol.getName().empty()) {
    // A repeated name points to the newest symbol: with "x" at 0 and again at 2, lookup gives 2,
    // while index 0 still reaches the first.
    names[symbol.getName()] = index;
  }
}
} // namespace

symbol_t frame_t::addSymbol(const std::string &name, const type_t &type, void *data) {
  // The braces stop before serial, which therefore takes its default and draws the next number.
  symbol_t symbol(new symbol_t::symbol_data{1, data_, type, data, name});
  appendSymbol(data_->symbols, data_->names, symbol);
  return symbol;
}

// The symbol keeps its home frame; addSymbol and moveTo are what set one.
void frame_t::add(const symbol_t &symbol) { appendSymbol(data_->symbols, data_->names, symbol); }

void frame_t::add(const frame_t &frame) {
  if (frame.empty()) {
    return;
  }
  // Copy first: the other frame may be this one.
  std::vector<symbol_t> symbols = frame.data_->symbols;
  for (const symbol_t &s : symbols) {
    add(s);
  }
}

void frame_t::moveTo(frame_t &frame) {
  // Moving a frame onto itself would grow the list being looped over and then clear it.
  if (frame.data_ == data_) {
    return;
  }
  for (symbol_t &s : data_->symbols) {
    frame.add(s);
    // The home link must follow the symbol, or it would still name the old frame after the move.
    s.data_->frame = frame.data_;
  }
  data_->symbols.clear();
  data_->names.clear();
}

void frame_t::remove(const symbol_t &symbol) {
  std::vector<symbol_t> symbols;
  // Swapping keeps the elements in place in memory, so the argument stays valid even if it refers
  // to an entry of this very list. Later symbols move down one index as the list is refilled.
  symbols.swap(data_->symbols);
  data_->names.clear();
  for (symbol_t &s : symbols) {
    if (s != symbol) {
      appendSymbol(data_->symbols, data_->names, s);
      s.data_->frame = data_;
    }
  }
}

std::ostream &operator<<(std::ostream &out, const frame_t &frame) {
  out << '{';
  for (std::uint32_t i = 0; i < frame.getSize(); ++i) {
    if (i > 0) {
      out << ", ";
    }
    out << frame[i];
  }
  return out << '}';
}

// ---- range_t ----

range_t range_t::intersect(const range_t &other) const {
  // Ranges that do not meet give crossed bounds: 0..5 with 7..9 yields lower 7 and upper 5.
  return range_t(std::max(lower, other.lower), std::min(upper, other.upper));
}

range_t range_t::join(const range_t &other) const {
  // Covers any gap between the two: 0..2 joined with 5..7 is 0..7, including 3 and 4.
  return range_t(std::min(lower, other.lower), std::max(upper, other.upper));
}

std::uint32_t range_t::size() const {
  if (isEmpty()) {
    return 0;
  }
  // The whole int range holds 2^32 values, one more than the count can say: saturate rather
  // than wrap to 0, which would read as empty.
  std::int64_t n = static_cast<std::int64_t>(upper) - lower + 1;
  return n > INT64_C(0xffffffff) ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

} // namespace VEXA
