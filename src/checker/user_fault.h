#pragma once
#include <string>

#include "base/exceptions.h"

/// A check refused because of what the user sent: the property (an unknown scenario, a bound or
/// run count out of range, a form the checker cannot handle), an option, a start state, a
/// parameter of a statistical query, or a model feature that the chosen check cannot handle.
/// Nothing is wrong with the program: the server answers it as an error reply and keeps its
/// model. Internal impossibilities stay `Bug`.
class UserFault : public KarvelException {
public:
  /// printf-style; the message is cut at 255 characters.
  explicit UserFault(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
  /// Takes `text` as it is, never as a format: user texts may contain '%'.
  explicit UserFault(const std::string &text) noexcept;
};
