#pragma once
#include <boost/format/format_fwd.hpp>
#include <exception>
#include <stdexcept>
#include <string>

namespace VEXA {

/// The ordinary error of the model-language library. The front end catches it around a callback
/// or an XML element and records its text as a model error at the current source range.
class TypeException : public std::runtime_error {
public:
  explicit TypeException(const std::string &message);
  /// Message from a formatter with its "%1%" placeholders bound, e.g. a "$Duplicate_definition_of
  /// %1%" key with the name.
  explicit TypeException(const boost::format &message);
};

/// Thrown by a builder callback that a builder does not implement. Not caught by the front end.
class NotSupportedException : public std::exception {
public:
  /// Keeps a copy of the text (the callback's name, usually followed by " is not supported").
  explicit NotSupportedException(const char *message);
  const char *what() const noexcept override;

private:
  std::string message_;
};

/// Asking an outermost scope for its parent.
class NoParentException : public std::exception {};

} // namespace VEXA
