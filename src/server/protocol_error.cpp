/*
 * Copies each exception's text into its own buffer, so what() stays valid after the caller's
 * string is gone.
 */
#include "server/protocol_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ProtocolError::ProtocolError(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(message_, sizeof message_, format, args);
  va_end(args);
}

InputError::InputError(const char *text) {
  std::strncpy(message_, text != nullptr ? text : "", sizeof message_ - 1);
  // strncpy adds no terminator when the text has 255 or more characters.
  message_[sizeof message_ - 1] = '\0';
}
