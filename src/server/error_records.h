#pragma once
// The error and warning records of the protocol: where a fault of the model or of a property
// lies, what it is, and the text it was found in.

#include <string>
#include <string_view>
#include <vector>

#include "vexa/position.h"

namespace server {

class Wire;

/// Writes one record: the XML path of its start as an escaped text; the line
/// "startLine startColumn endLine endColumn" (columns from 1; "0 1 0 2147483647" when a position
/// lies before its line's entry, and then the record's own context follows); the message; the
/// context. The context is the element's text at the path in `modelText`, else the whole
/// `modelText` when no `propertyText` is given, else the property's part that the range covers
/// (clamped to the property text), else the whole property text.
void writeErrorRecord(Wire &wire, const VEXA::error_t &record, std::string_view modelText,
                      const std::string *propertyText = nullptr);

/// For each record: `tag` ("error" or "warning"), a newline and the record without property text.
void writeErrorList(Wire &wire, std::string_view tag, const std::vector<VEXA::error_t> &records,
                    std::string_view modelText);

/// Each name followed by one blank, then a newline and a "." line.
void writeNameList(Wire &wire, const std::vector<std::string> &names);

} // namespace server
