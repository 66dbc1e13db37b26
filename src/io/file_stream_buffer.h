#pragma once
#include <cstdio>
#include <streambuf>

namespace io {

/// Stream buffer that passes every character straight to a C stdio stream (it has no buffer of
/// its own), so that writers for output streams can also write to a C stdio stream. The stdio
/// stream is not owned: destruction flushes it but does not close it.
class FileStreamBuffer : public std::streambuf {
public:
  explicit FileStreamBuffer(std::FILE *file) noexcept : file_(file) {}
  FileStreamBuffer(const FileStreamBuffer &) = delete;
  FileStreamBuffer &operator=(const FileStreamBuffer &) = delete;
  ~FileStreamBuffer() override;

protected:
  /// Writes `c` with fputc and returns its result (EOF on failure); end-of-file is no character.
  int_type overflow(int_type c) override;
  /// Flushes the stdio stream, so that std::flush reaches the file at once.
  int sync() override;

private:
  std::FILE *file_;
};

} // namespace io
