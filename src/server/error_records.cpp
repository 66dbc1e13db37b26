#include "server/error_records.h"

#include <cstdint>
#include <string>

#include "server/wire.h"
#include "vexa/xml/xml_reader.h"

namespace server {
namespace {

/// The part of `text` that begins `offset` characters into it and is `length` long, cut to what
/// the text holds: a range recorded against another text must not read beyond this one.
std::string_view clampedPart(std::string_view text, std::uint64_t offset, std::uint64_t length) {
  if (offset >= text.size())
    return {};
  return text.substr(
      static_cast<std::size_t>(offset),
      static_cast<std::size_t>(std::min<std::uint64_t>(length, text.size() - offset)));
}

} // namespace

void writeErrorRecord(Wire &wire, const VEXA::error_t &record, std::string_view modelText,
                      const std::string *propertyText) {
  wire.writeEscaped(record.start.path);
  if (record.startPosition < record.start.position || record.endPosition < record.end.position) {
    wire.write("0 1 0 2147483647\n");
    wire.writeEscaped(record.message);
    wire.writeEscaped(record.context);
    return;
  }
  const std::string numbers =
      std::to_string(record.start.line) + ' ' +
      std::to_string(std::uint64_t{record.startPosition} - record.start.position + 1) + ' ' +
      std::to_string(record.end.line) + ' ' +
      std::to_string(std::uint64_t{record.endPosition} - record.end.position + 1) + '\n';
  wire.write(numbers);
  wire.writeEscaped(record.message);
  if (!record.start.path.empty()) {
    // The reader needs a terminated document; the text is copied only for records with a path.
    const std::string document(modelText);
    wire.writeEscaped(VEXA::getTextAtXPath(document.c_str(), record.start.path));
  } else if (propertyText == nullptr) {
    wire.writeEscaped(modelText);
  } else if (record.startPosition != 0 && record.endPosition != 0 && record.start.position != 0) {
    const std::uint64_t offset = std::uint64_t{record.startPosition} - record.start.position;
    const std::uint64_t length = record.endPosition >= record.startPosition
                                     ? std::uint64_t{record.endPosition} - record.startPosition
                                     : 0;
    wire.writeEscaped(clampedPart(*propertyText, offset, length));
  } else {
    wire.writeEscaped(*propertyText);
  }
}

void writeErrorList(Wire &wire, std::string_view tag, const std::vector<VEXA::error_t> &records,
                    std::string_view modelText) {
  for (const VEXA::error_t &record : records) {
    wire.write(tag);
    wire.write("\n");
    writeErrorRecord(wire, record, modelText);
  }
}

void writeNameList(Wire &wire, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    wire.write(name);
    wire.write(" ");
  }
  wire.write("\n.\n");
}

} // namespace server
