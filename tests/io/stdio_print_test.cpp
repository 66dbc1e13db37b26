/*
 * Checks that text written through a std::ostream over io::FileStreamBuffer, or directly by the
 * base print functions, arrives in a C stream, and that a failing C stream marks the ostream bad.
 * A temporary file collects the output and is then rewound and read back for comparison.
 */
#include "io/file_stream_buffer.h"
#include "io/stdio_print.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

// A temporary C stream whose text can be read back.
class TempFile {
public:
  TempFile() : file_(std::tmpfile()) {}
  ~TempFile() { std::fclose(file_); }
  std::FILE *get() const { return file_; }
  std::string text() const {
    std::string s;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      s.push_back(static_cast<char>(c));
    }
    return s;
  }

private:
  std::FILE *file_;
};

TEST(FileStreamBuffer, StreamWritesReachTheCStream) {
  TempFile file;
  ASSERT_NE(file.get(), nullptr);
  {
    // The inner scope destroys ostream and buffer before the file is read back and written to
    // again.
    io::FileStreamBuffer buffer(file.get());
    std::ostream out(&buffer);
    out << "x=" << 42 << ' ' << 1.5 << '\n';
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(file.text(), "x=42 1.5\n");
  // The stream stays open after the buffer is gone.
  EXPECT_NE(std::fputs("more", file.get()), EOF);
}

TEST(FileStreamBuffer, FailingCStreamFailsTheOstream) {
  std::FILE *readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  {
    io::FileStreamBuffer buffer(readOnly);
    std::ostream out(&buffer);
    out << 'a';
    EXPECT_TRUE(out.bad());
  }
  std::fclose(readOnly);
}

TEST(StdioPrint, WritersReachTheCStream) {
  TempFile file;
  const std::int32_t ints[] = {1, 2};
  // 0x5 has bits 0 and 2 set, hence { 0 2 }; 1536 / 1024 = 1.5 gives 1.5kB.
  const std::uint32_t bits[1] = {0x5u};
  base::printIntArray(file.get(), ints, 2);
  base::printBitSet(file.get(), bits, 1);
  base::printSize(file.get(), 1536);
  EXPECT_EQ(file.text(), "(2)[ 1 2 ](1){ 0 2 }1.5kB");
}

} // namespace
