/*
 * Builds the texts of the library's exceptions: a formatter is rendered at construction, and a
 * null message for the unsupported-callback error becomes empty text.
 */
#include "vexa/exceptions.h"

#include <boost/format.hpp>

namespace VEXA {

TypeException::TypeException(const std::string &message) : std::runtime_error(message) {}

TypeException::TypeException(const boost::format &message) : std::runtime_error(message.str()) {}

NotSupportedException::NotSupportedException(const char *message)
    : message_(message ? message : "") {}

const char *NotSupportedException::what() const noexcept { return message_.c_str(); }

} // namespace VEXA
