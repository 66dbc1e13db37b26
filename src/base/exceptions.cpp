/*
 * Builds each exception's message once, in the constructor, by passing the printf-style arguments
 * through formatMessage into a buffer inside the object, so storing the message takes no heap
 * memory.
 */
#include "base/exceptions.h"

#include <cstdio>

KarvelException::KarvelException() noexcept { message_[0] = '\0'; }

const char *KarvelException::what() const noexcept { return message_; }

void KarvelException::formatMessage(const char *format, std::va_list args) noexcept {
  if (format == nullptr) {
    message_[0] = '\0';
    return;
  }
  // Only a negative result, an encoding error, empties the buffer; a text cut to fit returns its
  // full length and stays.
  if (std::vsnprintf(message_, sizeof message_, format, args) < 0) {
    message_[0] = '\0';
  }
}

SystemException::SystemException(const char *format, ...) noexcept {
  std::va_list args;
  va_start(args, format);
  formatMessage(format, args);
  va_end(args);
}

RuntimeException::RuntimeException(const char *format, ...) noexcept {
  std::va_list args;
  va_start(args, format);
  formatMessage(format, args);
  va_end(args);
}

// Passing the text as the argument of "%s" keeps a message such as "50% done" literal.
RuntimeException::RuntimeException(PlainMessage, const char *message) noexcept
    : RuntimeException("%s", message == nullptr ? "" : message) {}

InvalidOptionsException::InvalidOptionsException(const char *format, ...) noexcept {
  std::va_list args;
  va_start(args, format);
  formatMessage(format, args);
  va_end(args);
}

// Not noexcept, unlike the other constructors: copying the two texts into strings can throw.
SuccessorException::SuccessorException(const char *state, const char *context, const char *message)
    : RuntimeException(PlainMessage{}, message), state_(state == nullptr ? "" : state),
      context_(context == nullptr ? "" : context) {}
