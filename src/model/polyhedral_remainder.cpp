#include "model/polyhedral_remainder.h"

#include <vector>

#include "dbm/bound.h"
#include "dbm/raw_matrix.h"
#include "dbm/zone.h"
#include "model/exceptions.h"
#include "model/polyhedra_detail.h"

namespace ppl = Parma_Polyhedra_Library;

struct PolyhedralRemainder::Value {
  ppl::Pointset_Powerset<ppl::NNC_Polyhedron> pieces{1, ppl::EMPTY};
};

namespace {

/// A remainder of more pieces than this is replaced by its widening: what it loses in
/// precision it makes up in time, and the widening keeps the result sound.
constexpr std::size_t kPieceLimit = 64;

using Pieces = ppl::Pointset_Powerset<ppl::NNC_Polyhedron>;

/// The zone's valuations; dimension 0 is the reference clock, held at 0.
ppl::NNC_Polyhedron polyhedronOf(const dbm::zone_t &zone) {
  const std::uint32_t n = zone.dimension();
  ppl::NNC_Polyhedron result(n, ppl::UNIVERSE);
  result.add_constraint(ppl::Variable(0) == 0);
  const dbm::rawbound_t *m = zone.matrix();
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i != j && m[i * n + j] != dbm::RAW_UNBOUNDED) {
        result.add_constraint(polyhedra_detail::differenceConstraint(i, j, m[i * n + j]));
      }
    }
  }
  return result;
}

Pieces piecesOf(const dbm::fed_t &fed) {
  Pieces pieces(fed.dimension(), ppl::EMPTY);
  for (const dbm::zone_t &zone : fed.members()) {
    if (!zone.isEmpty()) {
      pieces.add_disjunct(polyhedronOf(zone));
    }
  }
  return pieces;
}

/// The least upper bound of x_i - x_j in the polyhedron as a raw bound, rounded up to an
/// integer (strict when rounded); unbounded when there is none.
dbm::rawbound_t supremum(const ppl::NNC_Polyhedron &p, std::uint32_t i, std::uint32_t j,
                         bool &integral) {
  ppl::Coefficient numerator;
  ppl::Coefficient denominator;
  bool attained = false;
  if (!p.maximize(ppl::Variable(i) - ppl::Variable(j), numerator, denominator, attained)) {
    return dbm::RAW_UNBOUNDED;
  }
  mpz_class bound;
  mpz_cdiv_q(bound.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
  const bool whole = mpz_divisible_p(numerator.get_mpz_t(), denominator.get_mpz_t()) != 0;
  integral = integral && whole;
  if (bound >= dbm::BOUND_INFINITY) {
    return dbm::RAW_UNBOUNDED;
  }
  return dbm::makeRaw(static_cast<std::int32_t>(bound.get_si()), whole && attained);
}

/// Adds the smallest zone holding the non-empty polyhedron `p` to `out`; false when that zone
/// holds more than `p`.
bool addHull(const ppl::NNC_Polyhedron &p, std::uint32_t n, std::vector<dbm::rawbound_t> &m,
             dbm::fed_t &out) {
  bool integral = true;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      m[i * n + j] = i == j ? dbm::RAW_WEAK_ZERO : supremum(p, i, j, integral);
    }
  }
  // Rounded bounds may leave a shorter path through a third clock; the exact ones do not. Every
  // bound holds on the points of `p`, so the closed matrix is never empty.
  if (!dbm::closeMatrix(m.data(), n)) {
    throw Bug("PolyhedralRemainder: the hull of a polyhedron came out empty");
  }
  dbm::zone_t hull(n);
  hull.assignMatrix(m.data(), n);
  out.unionWithZone(hull);
  return integral && p.contains(polyhedronOf(hull));
}

} // namespace

PolyhedralRemainder::PolyhedralRemainder() : value_(new Value) {}

PolyhedralRemainder::~PolyhedralRemainder() = default;

void PolyhedralRemainder::reset(const dbm::fed_t &fed) {
  dimension_ = fed.dimension();
  widenedEarly_ = false;
  value_->pieces = piecesOf(fed);
}

bool PolyhedralRemainder::removePast(const dbm::fed_t &target, const std::uint32_t *stopped) {
  if (value_->pieces.is_empty()) {
    return false;
  }
  ppl::Linear_Expression backwards;
  for (std::uint32_t i = 1; i < dimension_; ++i) {
    if (stopped == nullptr || ((stopped[i >> 5] >> (i & 31)) & 1U) == 0) {
      backwards -= ppl::Variable(i);
    }
  }
  const bool advances = !backwards.all_homogeneous_terms_are_zero();
  Pieces past(dimension_, ppl::EMPTY);
  for (const dbm::zone_t &zone : target.members()) {
    if (zone.isEmpty()) {
      continue;
    }
    ppl::NNC_Polyhedron p = polyhedronOf(zone);
    if (advances) {
      p.add_generator(ppl::ray(backwards));
    }
    past.add_disjunct(p);
  }
  value_->pieces.difference_assign(past);
  value_->pieces.omega_reduce();
  if (value_->pieces.size() > kPieceLimit) {
    bool exact = true;
    const dbm::fed_t coarse = widened(&exact);
    widenedEarly_ = widenedEarly_ || !exact;
    value_->pieces = piecesOf(coarse);
  }
  return !value_->pieces.is_empty();
}

bool PolyhedralRemainder::isEmpty() const { return value_->pieces.is_empty(); }

dbm::fed_t PolyhedralRemainder::widened(bool *exact) const {
  dbm::fed_t out(dimension_);
  std::vector<dbm::rawbound_t> m(static_cast<std::size_t>(dimension_) * dimension_);
  bool all = !widenedEarly_;
  for (const auto &piece : value_->pieces) {
    const ppl::NNC_Polyhedron &p = piece.pointset();
    if (!p.is_empty()) {
      all = addHull(p, dimension_, m, out) && all;
    }
  }
  if (exact != nullptr) {
    *exact = all;
  }
  return out;
}
