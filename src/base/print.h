#pragma once
#include <cstdint>
#include <iosfwd>

namespace base {

/// Writes `bytes` readably: below 1000 as "<n>B"; otherwise divided by 1024 until at most 999
/// and written with one decimal and "kB", "MB", "GB" (then "TB", "PB", "EB"), e.g. 1536 as
/// "1.5kB" and 1048576 as "1.0MB". A decimal that rounds up to ten carries into the integer.
void printSize(std::ostream &out, std::uint64_t bytes);

} // namespace base
