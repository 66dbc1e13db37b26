/*
 * With no put area set up, characters written reach `overflow` one by one, and `sync` flushes
 * stdio's own buffer.
 */
#include "io/file_stream_buffer.h"

namespace io {

FileStreamBuffer::~FileStreamBuffer() { std::fflush(file_); }

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  return std::fputc(c, file_);
}

int FileStreamBuffer::sync() { return std::fflush(file_) == 0 ? 0 : -1; }

} // namespace io
