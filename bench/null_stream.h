#pragma once
// A C stream for the server's protocol output in benchmarks: it counts what it receives and keeps
// none of it, so that the writing is timed and not the terminal or a file.

#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace bench {

/// A protocol stream that counts what it receives (bytes and lines) and keeps none of it.
struct NullStream {
  std::int64_t bytes = 0;
  std::int64_t lines = 0;
  std::FILE *file = fopencookie(this, "w", {nullptr, &count, nullptr, nullptr});
  NullStream() = default;
  NullStream(const NullStream &) = delete;
  NullStream &operator=(const NullStream &) = delete;
  ~NullStream() { std::fclose(file); }

  static ssize_t count(void *cookie, const char *data, size_t size) {
    auto *stream = static_cast<NullStream *>(cookie);
    stream->bytes += static_cast<std::int64_t>(size);
    stream->lines += std::count(data, data + size, '\n');
    return static_cast<ssize_t>(size);
  }
};

} // namespace bench
