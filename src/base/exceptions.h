#pragma once
#include <cstdarg>
#include <exception>
#include <string>

/// Root of the verifier's exceptions: faults of the verified model or of a run that travel up to
/// the command loop. Every member carries one formatted message of at most 255 characters.
class KarvelException : public std::exception {
public:
  /// Capacity of the message buffer, terminating NUL included.
  static constexpr int kMessageSize = 256;

  /// The formatted message (never the format text).
  const char *what() const noexcept override;

protected:
  KarvelException() noexcept;
  /// Formats like vsnprintf with a 256-byte limit: longer results are cut to 255 characters.
  void formatMessage(const char *format, std::va_list args) noexcept;

private:
  char message_[kMessageSize];
};

/// An error of the system being checked (for example a property it cannot be checked for).
class SystemException : public KarvelException {
public:
  explicit SystemException(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
};

/// A run-time error of a check.
class RuntimeException : public KarvelException {
public:
  explicit RuntimeException(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));

protected:
  struct PlainMessage {};
  /// Takes `message` as it is, never as a format: user texts may contain '%'.
  RuntimeException(PlainMessage, const char *message) noexcept;
};

/// Options that cannot be used together or are out of range.
class InvalidOptionsException : public KarvelException {
public:
  explicit InvalidOptionsException(const char *format, ...) noexcept
      __attribute__((format(printf, 2, 3)));
};

/// A fault while computing the successors of a state (such as an overflow of the number of
/// combinations). Keeps its own copies of the state's text and of a second context text; copies
/// of the exception copy both texts.
class SuccessorException : public RuntimeException {
public:
  /// `message` is used verbatim (it is not a format); null texts count as empty.
  SuccessorException(const char *state, const char *context, const char *message);

  const char *state() const noexcept { return state_.c_str(); }
  const char *context() const noexcept { return context_.c_str(); }

private:
  std::string state_;
  std::string context_;
};
