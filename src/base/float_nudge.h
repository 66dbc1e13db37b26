#pragma once

namespace base {

/// Steps off a strict bound for the zone delay computations. For a finite x: the first
/// x + eps * 2^k (k = 0, 1, 2, ...) strictly above x; a non-finite x comes back unchanged. An eps
/// that is not positive is taken as the smallest positive double, so the search always ends.
double nudgeUp(double x, double eps) noexcept;
/// The same downwards: the first x - eps * 2^k strictly below x.
double nudgeDown(double x, double eps) noexcept;

} // namespace base
