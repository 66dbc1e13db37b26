#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace server::test {

/// An input stream preloaded with `input` and an empty output stream, both real C streams
/// (temporary files), so that the code under test reads and writes as it does on the wire.
class Streams {
public:
  explicit Streams(std::string_view input) : in(std::tmpfile()), out(std::tmpfile()) {
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
  }
  ~Streams() {
    std::fclose(in);
    std::fclose(out);
  }
  Streams(const Streams &) = delete;
  Streams &operator=(const Streams &) = delete;

  /// Everything written to `out` so far.
  std::string output() { return drain(out, true); }
  /// What the code under test left unread on `in`.
  std::string unread() { return drain(in, false); }

  std::FILE *in;
  std::FILE *out;

private:
  static std::string drain(std::FILE *stream, bool fromStart) {
    std::fflush(stream);
    const long position = std::ftell(stream);
    if (fromStart)
      std::rewind(stream);
    std::string text;
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream))
      text.push_back(static_cast<char>(c));
    std::clearerr(stream);
    std::fseek(stream, position, SEEK_SET);
    return text;
  }
};

} // namespace server::test
