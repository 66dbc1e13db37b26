/*
 * Both constructors format through one path; plain text is passed as a "%s" argument.
 */
#include "checker/user_fault.h"

#include <cstdarg>

UserFault::UserFault(const char *format, ...) noexcept {
  std::va_list args;
  va_start(args, format);
  formatMessage(format, args);
  va_end(args);
}

UserFault::UserFault(const std::string &text) noexcept : UserFault("%s", text.c_str()) {}
