/*
 * Implements the channel bit vectors, the locations with their idle flag, and the table that
 * numbers and owns locations. The idle flag turns true only in markIdle; setInvariant and addRate
 * can afterwards only clear it. In the table, static records must be reserved first and all added
 * before the first dynamic location, because a dynamic number is offset by the count of records
 * and lookup subtracts the current count.
 */
#include "model/location.h"

#include <ostream>
#include <utility>

#include "model/edge.h"
#include "model/exceptions.h"

namespace {

// Bit 37 lands in word 1 at position 5, growing a shorter vector to two words. The bit must not be
// negative, as the cast would turn it into a huge index.
void setBit(std::vector<std::uint32_t> &bits, std::int32_t bit) {
  const auto position = static_cast<std::uint32_t>(bit);
  const std::size_t word = position / 32u;
  if (word >= bits.size()) {
    bits.resize(word + 1, 0u);
  }
  bits[word] |= std::uint32_t{1} << (position % 32u);
}

// Words beyond the shorter vector count as zero, so pairs sized for different channel counts can
// be compared.
bool meet(const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b) {
  const std::size_t words = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < words; ++i) {
    if ((a[i] & b[i]) != 0u) {
      return true;
    }
  }
  return false;
}

bool anySet(const std::vector<std::uint32_t> &bits) {
  for (std::uint32_t word : bits) {
    if (word != 0u) {
      return true;
    }
  }
  return false;
}

} // namespace

// 33 channels need (33 + 31) / 32 = 2 words; zero or fewer need none. send_ takes its length from
// receive_, so receive_ must stay declared first.
ChannelBitPair::ChannelBitPair(std::int32_t channels)
    : receive_(static_cast<std::size_t>(channels > 0 ? (channels + 31) / 32 : 0), 0u),
      send_(receive_.size(), 0u) {}

// A bit beyond the vectors (a channel registered after the pair was sized) grows both, so the
// vectors keep one length and no bit is lost.
void ChannelBitPair::setReceive(std::int32_t bit) {
  setBit(receive_, bit);
  send_.resize(receive_.size(), 0u);
}

void ChannelBitPair::setSend(std::int32_t bit) {
  setBit(send_, bit);
  receive_.resize(send_.size(), 0u);
}

bool ChannelBitPair::canSynchronise(const ChannelBitPair &other) const {
  return meet(receive_, other.send_) || meet(send_, other.receive_);
}

bool ChannelBitPair::any() const { return anySet(receive_) || anySet(send_); }

namespace {

// No invariant, or the constant true that stands for none: it never bounds a stay.
bool alwaysHolds(const Expression *invariant) {
  // The cast of a null pointer yields null, so it can precede the null test. A non-constant
  // expression does not count, even if it happens to be true.
  const auto *constant = dynamic_cast<const Constant *>(invariant);
  return invariant == nullptr || (constant != nullptr && constant->getValue() != 0);
}

} // namespace

Location::Location(std::int32_t number, std::int32_t processIndex, std::int32_t localIndex,
                   std::string name, bool committed, bool urgent)
    : number_(number), localIndex_(localIndex), committed_(committed), urgent_(urgent),
      name_(std::move(name)), processIndex_(processIndex) {}

void Location::addUrgentEdge(Edge *edge) { urgentEdges_.emplace_back(edge); }

void Location::addUrgentBroadcastSend(Edge *edge) { urgentBroadcastSends_.emplace_back(edge); }

void Location::setInvariant(ExpressionRef invariant, std::string text) {
  invariant_ = std::move(invariant);
  invariantText_ = std::move(text);
  idle_ = idle_ && alwaysHolds(invariant_.get());
  if (invariant_) {
    // Variables are only added: replacing an invariant leaves those of the previous one in the
    // set.
    liveVariables_.insert(invariant_->reads.begin(), invariant_->reads.end());
  }
}

void Location::setExponentialRate(ExpressionRef rate, std::string text) {
  exponentialRate_ = std::move(rate);
  exponentialRateText_ = std::move(text);
}

void Location::addRate(ExpressionRef clock, ExpressionRef rate, bool doubleValued,
                       bool nonConstant) {
  rates_.push_back(ClockRate{std::move(clock), std::move(rate), doubleValued, nonConstant});
  idle_ = false;
}

void Location::markIdle(bool leavingEdges) {
  // Computed afresh from the current marks, so a second call can also set the flag again. Cost and
  // exponential rates play no part.
  idle_ = !leavingEdges && !committed_ && !urgent_ && !generalGuard_ &&
          alwaysHolds(invariant_.get()) && rates_.empty();
}

void Location::printInvariant(std::ostream &out) const {
  out << "{ " << invariantText_ << "}" << std::endl;
}

// Needed before the first static location is added; enlarging the reservation later would itself
// move the records.
void LocationTable::reserve(std::size_t n) { records_.reserve(n); }

Location *LocationTable::addLocation(std::int32_t processIndex, std::int32_t localIndex,
                                     std::string name, bool committed, bool urgent, bool dynamic) {
  if (dynamic) {
    const auto number = size() + dynamicSize();
    dynamic_.push_back(std::make_unique<Location>(number, processIndex, localIndex, std::move(name),
                                                  committed, urgent));
    return dynamic_.back().get();
  }
  if (records_.size() == records_.capacity()) {
    throw Bug("More static locations than reserved: locations must not move");
  }
  records_.emplace_back(size(), processIndex, localIndex, std::move(name), committed, urgent);
  return &records_.back();
}

void LocationTable::truncateDynamic(std::int32_t n) {
  // The range check keeps resize from ever growing the vector with null entries. Pointers to
  // deleted locations become invalid, and their numbers are given out again by later additions.
  if (n >= 0 && n < dynamicSize()) {
    dynamic_.resize(static_cast<std::size_t>(n));
  }
}

Location *LocationTable::getLocation(std::int32_t number) {
  // std::as_const selects the const overload; without it this function would call itself without
  // end.
  return const_cast<Location *>(std::as_const(*this).getLocation(number));
}

const Location *LocationTable::getLocation(std::int32_t number) const {
  if (number < 0) {
    return nullptr;
  }
  if (number < size()) {
    return &records_[static_cast<std::size_t>(number)];
  }
  // With 10 records, number 12 is the dynamic location at index 2.
  const auto index = static_cast<std::size_t>(number - size());
  return index < dynamic_.size() ? dynamic_[index].get() : nullptr;
}
