#pragma once
#include <exception>

/// A fault of the conversation with the front end: an unknown command, a malformed request, a
/// value that does not fit, a missing model. The command loop answers it with an error reply
/// and reads the next command.
class ProtocolError : public std::exception {
public:
  /// Formats the message printf-style; a longer message is cut at 255 characters.
  explicit ProtocolError(const char *format, ...) __attribute__((format(printf, 2, 3)));

  const char *what() const noexcept override { return message_; }

private:
  char message_[256];
};

/// A property text that the model language rejects; answered like a `ProtocolError`.
class InputError : public std::exception {
public:
  /// Copies `text`, cut at 255 characters.
  explicit InputError(const char *text);

  const char *what() const noexcept override { return message_; }

private:
  char message_[256];
};
