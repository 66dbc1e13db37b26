#pragma once
// What the two users of the polyhedra library in this folder share. Includes the library, so only
// their source files include this header.
#include <cstdint>

#include <ppl.hh>

namespace polyhedra_detail {

/// x_i - x_j (<= or <) c, from the raw bound ((c << 1) | weak), as the library's constraint.
/// Defined beside the class that puts the process's rounding mode back after the library's
/// start-up, so every program that uses the library links that too.
Parma_Polyhedra_Library::Constraint differenceConstraint(std::uint32_t i, std::uint32_t j,
                                                         std::int32_t rawBound);

} // namespace polyhedra_detail
