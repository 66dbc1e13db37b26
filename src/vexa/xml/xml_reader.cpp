/*
 * Reads an XML model in one forward pass with libxml2's text reader and turns it into calls on a
 * ParserBuilder. The method document fixes the order of the parts; the element methods use find to
 * reach their element, read its children and hand the texts to parseText. Only next moves the
 * reader, so levels_ stays in step with it and path can name the current place. Names of
 * locations, branch points and instances are stored in ids_ and looked up by later references, so
 * they must come first. Faults in the contents are reported to the builder, while an unusable
 * structure raises XMLDocumentError.
 */
#include "vexa/xml/xml_reader.h"

#include "vexa/builders/parser_builder.h"
#include "vexa/exceptions.h"
#include "vexa/parser/parser.h"
#include "vexa/parser/position_tracker.h"
#include "vexa/query_list.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace VEXA {

namespace {

// RECOVER lets libxml2 read on after a fault where it can, NOCDATA delivers CDATA sections as text
// nodes, the kind that text accepts, and HUGE lifts the parser's built-in size limits.
constexpr int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_HUGE;

struct TagName {
  std::string_view name;
  int tag;
};

// The only element names a model document may use.
constexpr TagName kTags[] = {
    {"nta", XMLReader::NTA},
    {"imports", XMLReader::IMPORTS},
    {"declaration", XMLReader::DECLARATION},
    {"template", XMLReader::TEMPLATE},
    {"instantiation", XMLReader::INSTANTIATION},
    {"system", XMLReader::SYSTEM},
    {"name", XMLReader::NAME},
    {"parameter", XMLReader::PARAMETER},
    {"location", XMLReader::LOCATION},
    {"init", XMLReader::INIT},
    {"transition", XMLReader::TRANSITION},
    {"urgent", XMLReader::URGENT},
    {"committed", XMLReader::COMMITTED},
    {"branchpoint", XMLReader::BRANCHPOINT},
    {"source", XMLReader::SOURCE},
    {"target", XMLReader::TARGET},
    {"label", XMLReader::LABEL},
    {"nail", XMLReader::NAIL},
    {"project", XMLReader::PROJECT},
    {"lsc", XMLReader::LSC},
    {"type", XMLReader::TYPE},
    {"mode", XMLReader::MODE},
    {"yloccoord", XMLReader::YLOCCOORD},
    {"lsclocation", XMLReader::LSCLOCATION},
    {"prechart", XMLReader::PRECHART},
    {"instance", XMLReader::INSTANCE},
    {"temperature", XMLReader::TEMPERATURE},
    {"message", XMLReader::MESSAGE},
    {"condition", XMLReader::CONDITION},
    {"update", XMLReader::UPDATE},
    {"anchor", XMLReader::ANCHOR},
    {"sbml", XMLReader::SBML},
    {"queries", XMLReader::QUERIES},
    {"query", XMLReader::QUERY},
    {"formula", XMLReader::FORMULA},
    {"comment", XMLReader::COMMENT},
};

// Element names are looked up once per element start and end: an open-addressed table keyed by
// the length and the first and third characters (every name has at least three) finds a name
// with one or two comparisons.
constexpr std::size_t kTagSlots = 128;

// Reads name[2], so shorter names must be refused before the call. For "nta" the sum is 93 + 770 +
// 291 = 1154, which leaves slot 2.
constexpr std::size_t hashTagName(std::string_view name) {
  return (name.size() * 31u + static_cast<unsigned char>(name[0]) * 7u +
          static_cast<unsigned char>(name[2]) * 3u) %
         kTagSlots;
}

// Holds indices into kTags, with -1 for a free slot. A name whose slot is taken moves on to the
// next free one, wrapping at the end. Some slots must stay free, because the probing loops here
// and in tagOf stop at -1; 36 names in 128 slots leave plenty.
constexpr std::array<std::int8_t, kTagSlots> kTagTable = [] {
  std::array<std::int8_t, kTagSlots> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < std::size(kTags); ++i) {
    std::size_t slot = hashTagName(kTags[i].name);
    while (table[slot] != -1)
      slot = (slot + 1) % kTagSlots;
    table[slot] = static_cast<std::int8_t>(i);
  }
  return table;
}();

struct Step {
  const char *text; ///< null: the element has no step
  // Whether the step carries the element's number among the children of the same name, as in
  // /template[2].
  bool counted;
};

// Path steps by element code. The scenario template and its y-coordinates keep the step names
// that paths have always carried on the wire, which differ from their element names.
constexpr Step kSteps[XMLReader::COMMENT + 1] = {
    {"/nta", false},       {"/imports", false},       {"/declaration", false},
    {"/template", true},   {"/instantiation", false}, {"/system", false},
    {"/name", false},      {"/parameter", false},     {"/location", true},
    {"/init", false},      {"/transition", true},     {"/urgent", false},
    {"/committed", false}, {"/branchpoint", true},    {"/source", false},
    {"/target", false},    {"/label", true},          {"/nail", true},
    {nullptr, false},      {"/project", false},       {"/lscTemplate", true},
    {"/type", false},      {"/mode", false},          {nullptr, false},
    {"/ylocoord", true},   {"/lsclocation", false},   {"/prechart", false},
    {"/instance", true},   {"/temperature", true},    {"/message", true},
    {"/condition", true},  {"/update", true},         {"/anchor", true},
    {"/sbml", true},       {nullptr, false},          {nullptr, false},
    {nullptr, false},      {nullptr, false},
};

// Syntax part of a label text by the label's kind, or -1 for kinds that are not parsed.
int partOfLabel(const std::string &kind) {
  struct Kind {
    const char *kind;
    SyntaxPart part;
  };
  // The kind exponentialrate is left out because location recognises it itself and parses it with
  // S_EXPONENTIALRATE.
  static const Kind kKinds[] = {
      {"invariant", S_INVARIANT},  {"select", S_SELECT},     {"guard", S_GUARD},
      {"synchronisation", S_SYNC}, {"assignment", S_ASSIGN}, {"probability", S_PROBABILITY},
      {"message", S_MESSAGE},      {"update", S_UPDATE},     {"condition", S_CONDITION},
  };
  for (const Kind &k : kKinds)
    if (kind == k.kind)
      return k.part;
  return -1;
}

bool isBlank(const std::string &text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// These characters may follow the first one. readIdentifier tests the first itself and demands a
// letter or '_' there.
bool isIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '$';
}

/// The name of element code `tag`; empty for a code of no element.
std::string_view nameOfTag(int tag) {
  for (const TagName &t : kTags)
    if (t.tag == tag)
      return t.name;
  return {};
}

/// `name` without its namespace prefix.
std::string_view localPart(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

constexpr std::size_t kNone = std::string_view::npos;

/// Just past the first `end` at or after `at` in `text`; kNone when there is none.
std::size_t pastNext(std::string_view text, std::size_t at, std::string_view end) {
  const std::size_t found = text.find(end, at);
  return found == kNone ? kNone : found + end.size();
}

/// Just past the '>' that closes the markup opened at `at`: quoted values may hold '>', and a
/// document type declaration holds its internal subset in brackets, with comments of its own.
std::size_t pastMarkup(std::string_view text, std::size_t at) {
  // Counts open brackets. In a document type declaration whose subset holds an element
  // declaration, the inner '>' is met at depth 1 and passed over, and the one after the closing
  // bracket is taken.
  int depth = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // The search is for the same quote character, since a value in double quotes may hold single
      // ones and the other way round.
      i = text.find(c, i + 1);
      if (i == kNone)
        return kNone;
    } else if (text.compare(i, 4, "<!--") == 0) {
      i = text.find("-->", i + 4);
      if (i == kNone)
        return kNone;
      // Leaves i on the '>' of the comment's end mark; the loop's own step then passes it, so it
      // is not mistaken for the close of the markup.
      i += 2;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i + 1;
    }
  }
  return kNone;
}

struct TextPlace {
  long line;
  long column;
};

/// The line and column (from 1) of the '<' of the start tag of element `number` (from 0, in
/// document order) in `document`, when the tag there is named `name`; nothing otherwise, should
/// the reader and the text ever disagree. Comments, character data, processing instructions, end
/// tags and the document type declaration hold no start tags the reader reads, nor do entity
/// references, which the reader does not enter.
/// Reads the text once; only a refused document pays for it.
std::optional<TextPlace> startTagPlace(std::string_view document, std::uint64_t number,
                                       std::string_view name) {
  std::uint64_t seen = 0;
  for (std::size_t at = 0;;) {
    const std::size_t open = document.find('<', at);
    if (open == kNone)
      return std::nullopt;
    std::size_t next = kNone;
    // Comments and character data must be tested before the general "<!" case: they end at their
    // own end marks and may hold '>' and unpaired quotes.
    if (document.compare(open, 4, "<!--") == 0) {
      next = pastNext(document, open + 4, "-->");
    } else if (document.compare(open, 9, "<![CDATA[") == 0) {
      next = pastNext(document, open + 9, "]]>");
    } else if (document.compare(open, 2, "<?") == 0) {
      next = pastNext(document, open + 2, "?>");
    } else if (document.compare(open, 2, "<!") == 0 || document.compare(open, 2, "</") == 0) {
      next = pastMarkup(document, open);
    } else if (seen++ == number) {
      // Only start tags get this far, as the earlier branches took all other markup. Tags of empty
      // elements are counted too, just as next counts them in starts_.
      std::size_t end = document.find_first_of(" \t\r\n/>", open + 1);
      if (end == kNone)
        end = document.size();
      // Prefixes are dropped on both sides because the reader supplies local names while the text
      // has the full ones.
      if (localPart(document.substr(open + 1, end - open - 1)) != localPart(name))
        return std::nullopt;
      const std::size_t lineStart = document.rfind('\n', open);
      const auto line = 1 + std::count(document.begin(), document.begin() + open, '\n');
      // Counts bytes from 1: a '<' at offset 12 whose line follows a newline at offset 9 stands in
      // column 12 - 10 + 1 = 3.
      const auto column = open - (lineStart == kNone ? 0 : lineStart + 1) + 1;
      return TextPlace{static_cast<long>(line), static_cast<long>(column)};
    } else {
      next = pastMarkup(document, open);
    }
    if (next == kNone)
      return std::nullopt;
    at = next;
  }
}

} // namespace

void XMLReader::ReaderFree::operator()(_xmlTextReader *reader) const { xmlFreeTextReader(reader); }

int XMLReader::tagOf(const char *name) {
  const std::string_view n(name);
  // hashTagName reads the third character, so shorter names are turned away here; no known element
  // has one.
  if (n.size() < 3)
    return -1;
  for (std::size_t slot = hashTagName(n); kTagTable[slot] != -1; slot = (slot + 1) % kTagSlots)
    if (kTags[kTagTable[slot]].name == n)
      return kTags[kTagTable[slot]].tag;
  return -1;
}

// Takes over the reader, sets the error handler before the first read so that a fault at the very
// start is kept too, and moves to the first node. At that moment the reader stands on no node yet,
// so next closes no level. Since next can refuse the document, the constructor itself may throw.
XMLReader::XMLReader(_xmlTextReader *reader, ParserBuilder *builder, bool newSyntax,
                     std::string_view document)
    : reader_(reader), document_(document), builder_(builder), newSyntax_(newSyntax) {
  // libxml2 would print why it stops and then only fail the next read: the reason and its place
  // are kept, so that the refusal of the document can name them.
  xmlTextReaderSetStructuredErrorHandler(reader_.get(), &XMLReader::recordFault, this);
  // The bottom level lies outside the root element and records the root as its child. It must
  // never be popped, which next ensures by asking for two levels before it closes one.
  levels_.emplace_back();
  next();
}

void XMLReader::recordFault(void *reader, _xmlError *error) {
  if (error == nullptr)
    return;
  std::string reason = error->message != nullptr ? error->message : "";
  // libxml2 ends its messages with a newline, which would break up the text of the exception built
  // in endOfDocument.
  while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back())))
    reason.pop_back();
  std::fprintf(stderr, "XML document, line %d, column %d: %s\n", error->line, error->int2,
               reason.c_str());
  // The untyped pointer is the this that the constructor registered with the handler.
  Fault &fault = static_cast<XMLReader *>(reader)->fault_;
  // The first fault of error level or above is the one kept, as later ones are often mere
  // consequences of it. Warnings and later faults have been printed above but do not replace it.
  if (fault.seen || error->level < XML_ERR_ERROR)
    return;
  fault = Fault{true, std::move(reason), error->line, error->int2};
}

// Does not return: both branches throw. A recorded fault supplies the reason and the place.
void XMLReader::endOfDocument() const {
  // A well-formed document that ends where the model needs more (an empty root) ends at the
  // last element the reader met.
  if (!fault_.seen)
    refuse("Unexpected end of XML document", lastStart_);
  throw XMLDocumentError("Unexpected end of XML document: " + fault_.reason, fault_.line,
                         fault_.column);
}

// Does not return. The reader knows the line, but the column has to be searched for in the
// document's text; without that text, or when the search finds no matching tag, the column stays
// 0. The caller passes a name for an unknown element, whose code -1 has none in kTags.
void XMLReader::refuse(const char *message, const StartTag &at, std::string_view name) const {
  if (name.empty())
    name = nameOfTag(at.tag);
  long line = at.line > 0 ? at.line : 0;
  long column = 0;
  if (line > 0 && !document_.empty() && !name.empty()) {
    if (const std::optional<TextPlace> place = startTagPlace(document_, at.number, name)) {
      line = place->line;
      column = place->column;
    }
  }
  // The places are computed as long but the exception takes int, so larger values are cut to the
  // largest 32-bit one instead of wrapping.
  const long limit = 2147483647;
  throw XMLDocumentError(message, static_cast<int>(std::min(line, limit)),
                         static_cast<int>(std::min(column, limit)));
}

XMLReader::~XMLReader() = default;

int XMLReader::nodeType() const { return xmlTextReaderNodeType(reader_.get()); }

bool XMLReader::isEmpty() const { return xmlTextReaderIsEmptyElement(reader_.get()) == 1; }

// Moves the reader by one node and keeps levels_ in step. An element's level is dropped when the
// reader moves off its end tag, so the element still counts as open while that tag is current.
void XMLReader::next() {
  const int type = nodeType();
  // libxml2 delivers no end node for an element written as an empty tag, so its level has to be
  // closed when the reader leaves the start tag.
  if (type == XML_READER_TYPE_END_ELEMENT || (type == XML_READER_TYPE_ELEMENT && isEmpty())) {
    if (levels_.size() < 2)
      refuse("Invalid nesting in XML document", lastStart_);
    const StartTag ending = levels_.back().start;
    levels_.pop_back();
    // After the pop, the parent's last is the child it opened most recently, which must be the one
    // whose tag is now being closed.
    if (levels_.back().last != tag_)
      refuse("Invalid nesting in XML document", ending);
  }
  // Zero means the end and a negative result a fault. Both raise an exception here, so loops that
  // call next need no end test of their own.
  if (xmlTextReaderRead(reader_.get()) != 1)
    endOfDocument();
  const int now = nodeType();
  if (now == XML_READER_TYPE_ELEMENT || now == XML_READER_TYPE_END_ELEMENT) {
    const xmlChar *name = xmlTextReaderConstLocalName(reader_.get());
    tag_ = name ? tagOf(reinterpret_cast<const char *>(name)) : -1;
    if (now == XML_READER_TYPE_ELEMENT) {
      const xmlNodePtr node = xmlTextReaderCurrentNode(reader_.get());
      // Numbers the start tags from 0 in document order, the same count that startTagPlace repeats
      // over the text to find a column.
      lastStart_ =
          StartTag{starts_++, node ? xmlGetLineNo(node) : 0, static_cast<std::int8_t>(tag_)};
      if (tag_ < 0)
        refuse("Unknown tag in XML file", lastStart_,
               name ? reinterpret_cast<const char *>(name) : "");
      // Opening a child updates the parent's level first and then adds one for the child.
      // emplace_back may move the levels, so this reference must not be used after it.
      Level &level = levels_.back();
      level.last = static_cast<std::int8_t>(tag_);
      ++level.counts[tag_];
      levels_.emplace_back();
      levels_.back().start = lastStart_;
    }
  }
}

// Moves forward to the next element start and says whether it is `tag`. On a different element it
// returns false and stays there, so the caller can try another name; that is how optional children
// work. With skipEmpty, an empty element of the wanted name is passed over and the search goes on.
// End tags other than the root's are passed too, so a search can leave the element it began in.
bool XMLReader::find(int tag, bool skipEmpty) {
  for (;;) {
    const int type = nodeType();
    if (type == XML_READER_TYPE_ELEMENT) {
      if (tag_ != tag)
        return false;
      if (!skipEmpty || !isEmpty())
        return true;
    } else if (type == XML_READER_TYPE_END_ELEMENT && levels_.size() == 2) {
      // The end of the root: nothing more to find, and a search for an absent element must
      // end in a model error at its place, not in the end of the document.
      return false;
    }
    next();
  }
}

bool XMLReader::atEndOf(int tag) {
  while (nodeType() == XML_READER_TYPE_WHITESPACE ||
         nodeType() == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)
    next();
  return nodeType() == XML_READER_TYPE_END_ELEMENT && tag_ == tag;
}

// Gives an empty string on a node that is not text. The characters belong to the reader and last
// until its next read, so they must be copied or parsed before next is called.
const char *XMLReader::text() const {
  if (nodeType() != XML_READER_TYPE_TEXT)
    return "";
  const xmlChar *value = xmlTextReaderConstValue(reader_.get());
  return value ? reinterpret_cast<const char *>(value) : "";
}

// Leaves value untouched when the attribute is absent; transition relies on this to keep its
// default action.
bool XMLReader::attribute(const char *name, std::string &value) const {
  xmlChar *raw = xmlTextReaderGetAttribute(reader_.get(), reinterpret_cast<const xmlChar *>(name));
  if (!raw)
    return false;
  value = reinterpret_cast<const char *>(raw);
  xmlFree(raw);
  return true;
}

// Joins one step per level, ending at the element `stop` or else at the deepest one opened. In the
// second template of an nta root, the third location gives /nta/template[2]/location[3].
std::string XMLReader::path(int stop) const {
  std::string out;
  for (const Level &level : levels_) {
    // A level without a child yet has nothing to name, and no level lies deeper.
    if (level.last < 0)
      break;
    const Step &step = kSteps[level.last];
    if (!step.text)
      throw std::logic_error("XPath is corrupted");
    out += step.text;
    if (step.counted) {
      out += '[';
      out += std::to_string(level.counts[level.last]);
      out += ']';
    }
    if (level.last == stop)
      break;
  }
  return out;
}

// Gives an element a position of its own that stands for no text: the tracker is set to the path
// and advanced by one.
void XMLReader::mark(const std::string &path) {
  PositionTracker::setPath(builder_, path);
  PositionTracker::increment(builder_, 1);
}

void XMLReader::reportAt(const std::string &path, const char *message) {
  mark(path);
  // Passing the message through "%s" keeps a percent sign in it from being read as a format.
  reportParseError(builder_, "%s", message);
}

// Returns the parser's result, which location compares with 0 to learn whether a label was
// accepted.
int XMLReader::parseText(const char *text, std::uint32_t part, const std::string &path) {
  return parseTextModelPart(text, builder_, newSyntax_, static_cast<SyntaxPart>(part), path);
}

// Reads the current text node as a name without moving the reader. Unvalidated text comes back as
// it stands, blanks included. Validation cuts the blanks around it, so " P1 " gives "P1", while "P
// 1" is reported because something remains after the identifier. An empty result covers both a
// missing text and a refused one.
std::string XMLReader::readIdentifier(bool validate) {
  if (nodeType() != XML_READER_TYPE_TEXT)
    return "";
  std::string value = text();
  PositionTracker::setPath(builder_, path(ANY));
  // The position advances by the raw length, surrounding blanks included, whether or not the name
  // is then accepted.
  PositionTracker::increment(builder_, static_cast<std::uint32_t>(value.size()));
  if (!validate)
    return value;

  std::size_t begin = 0;
  while (begin < value.size() && std::isspace(static_cast<unsigned char>(value[begin])))
    ++begin;
  if (begin == value.size()) {
    reportParseError(builder_, "%s", "Identifier expected");
    return "";
  }
  const unsigned char first = static_cast<unsigned char>(value[begin]);
  std::size_t end = begin + 1;
  while (end < value.size() && isIdentifierChar(value[end]))
    ++end;
  std::size_t rest = end;
  while (rest < value.size() && std::isspace(static_cast<unsigned char>(value[rest])))
    ++rest;
  if (!(std::isalpha(first) || first == '_') || rest != value.size()) {
    reportParseError(builder_, "%s", "Invalid identifier");
    return "";
  }
  std::string id = value.substr(begin, end - begin);
  // Names of the old syntax and of queries are refused whatever the syntax of the model, so
  // that a model reads the same in both.
  if (isKeyword(id.c_str(), 1 | 4)) {
    reportParseError(builder_, "%s", "$Keywords_are_not_allowed_here");
    return "";
  }
  return id;
}

// Gives an empty string, without a report, when the next element is no name or holds no text. What
// that means is left to the caller: location makes up a name, instance reports it.
std::string XMLReader::readName(bool validate) {
  if (!find(NAME, true))
    return "";
  next();
  return readIdentifier(validate);
}

// True for a label with any content, even of a kind that is not parsed, so the loop in transition
// carries on past such labels. `expected` matters only when the label is required, to choose the
// report.
bool XMLReader::label(bool required, const char *expected) {
  if (find(LABEL, true)) {
    std::string kind;
    attribute("kind", kind);
    next();
    if (nodeType() == XML_READER_TYPE_TEXT) {
      const int part = partOfLabel(kind);
      if (part >= 0)
        parseText(text(), static_cast<std::uint32_t>(part), path(ANY));
    }
    return true;
  }
  if (required) {
    PositionTracker::setPath(builder_, path(ANY));
    if (std::strcmp(expected, "message") == 0)
      reportParseError(builder_, "%s", "$Message_label_is_required");
    else if (std::strcmp(expected, "update") == 0)
      reportParseError(builder_, "%s", "$Update_label_is_required");
    else
      reportParseError(builder_, "%s", "$Condition_label_is_required");
  }
  return false;
}

// Resolves an id to the name stored for it, so the target must have been read earlier in the
// document. Moves off the element before returning, and the caller's next find starts behind it.
std::string XMLReader::reference(const char *name) {
  std::string id;
  if (!attribute(name, id))
    refuse("Missing reference", current());
  auto it = ids_.find(id);
  if (it == ids_.end())
    refuse("Missing reference", current());
  std::string target = it->second;
  next();
  return target;
}

// Text that does not begin with a number becomes 0, as strtol defines. The value -1 is refused,
// the same value prechart stores when a chart has no prechart.
std::int32_t XMLReader::scenarioLocation(const Open &owner) {
  if (!find(LSCLOCATION, true))
    refuse("Missing LSC location", owner.start);
  next();
  if (nodeType() != XML_READER_TYPE_TEXT)
    refuse("Missing LSC location", current());
  std::string value = text();
  PositionTracker::setPath(builder_, path(ANY));
  PositionTracker::increment(builder_, static_cast<std::uint32_t>(value.size()));
  const auto location = static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10));
  if (location == -1)
    refuse("Missing LSC location", current());
  return location;
}

// Must be called on the element's start tag, when the top level is the element's own and the one
// below it is its parent's. The result identifies the element by depth, tag and number among its
// siblings.
XMLReader::Open XMLReader::opened() const {
  const Level &parent = levels_[levels_.size() - 2];
  return {levels_.size(), parent.counts[parent.last], parent.last, levels_.back().start};
}

bool XMLReader::isOpen(const Open &element) const {
  if (element.tag < 0 || levels_.size() < element.depth)
    return false;
  // Depth counts levels, so the parent sits at index depth - 2: the root has depth 2 and its
  // parent is the bottom level at index 0. The serial tells the element from a later sibling of
  // the same name at the same depth.
  const Level &parent = levels_[element.depth - 2];
  return parent.last == element.tag && parent.counts[element.tag] == element.serial;
}

// Stops on the first node behind the element's end, and does nothing when the reader is already
// past it.
void XMLReader::leave(const Open &element) {
  while (isOpen(element))
    next();
}

// Call it on the start tag. Joins the text nodes inside, those of nested elements too, and leaves
// the reader behind the element. An element written as an empty tag is closed by the first next
// and gives an empty string.
std::string XMLReader::elementText() {
  const Open element = opened();
  std::string out;
  next();
  while (isOpen(element)) {
    if (nodeType() == XML_READER_TYPE_TEXT)
      out += text();
    next();
  }
  return out;
}

void XMLReader::parse(QueryList *queries) { document(queries); }

void XMLReader::document(QueryList *queries) {
  // A failed find stays on the root element, which lets the second name be tried on it.
  if (find(NTA, true))
    rootIsNta_ = true;
  else if (find(PROJECT, true))
    rootIsNta_ = false;
  else
    refuse("Missing nta or project element", current());
  next();
  declarations();
  // Each call reads one element and answers false at the first of another kind, so the order is
  // fixed: templates, charts, instantiation, system. A template placed after a chart would stop
  // the searches below and end in the report of a missing system element.
  while (templ()) {
  }
  while (lsc()) {
  }
  if (find(INSTANTIATION, false)) {
    next();
    // An element without text still reaches the parser, as an empty string, unlike an empty
    // declaration, which is skipped.
    parseText(text(), S_INST, path(ANY));
  }
  if (find(SYSTEM, false)) {
    // Remembered before moving on, so that readQueries can leave the element whatever it contains.
    system_ = opened();
    next();
    parseText(text(), S_SYSTEM, path(ANY));
  } else {
    reportAt(rootIsNta_ ? "/nta" : "/project", "$Missing_system_tag");
  }
  if (queries)
    readQueries(*queries);
  builder_->documentEnd();
}

void XMLReader::declarations() {
  if (find(DECLARATION, true)) {
    next();
    if (nodeType() == XML_READER_TYPE_TEXT)
      parseText(text(), S_DECLARATION, path(ANY));
  }
}

bool XMLReader::templ() {
  if (!find(TEMPLATE, true))
    return false;
  // The element and its path have to be taken before next, while the reader is still on the start
  // tag; the exception handler needs the first to find the way out.
  const Open element = opened();
  const std::string where = path(TEMPLATE);
  next();
  try {
    const std::string name = readName(true);
    // Parameters reach the builder before procBegin opens the template; lsc keeps the same order.
    if (find(PARAMETER, true)) {
      next();
      if (nodeType() == XML_READER_TYPE_TEXT)
        parseText(text(), S_PARAMETERS, path(ANY));
    }
    mark(where);
    builder_->procBegin(name.c_str(), true, "", "");
    declarations();
    // These two loops fill ids_, from which initial and transition resolve their references, so
    // they have to run first.
    while (location()) {
    }
    while (branchpoint()) {
    }
    // The texts parsed since have moved the tracker to their own paths; this brings it back to the
    // template.
    mark(where);
    initial();
    while (transition()) {
    }
    mark(where);
    // Not reached when the builder throws: the handler reports the error and passes over the rest
    // of the element, and the next template is then read.
    builder_->procEnd();
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

bool XMLReader::location() {
  if (!find(LOCATION, false))
    return false;
  const Open element = opened();
  const std::string where = path(LOCATION);
  std::string id;
  const bool hasId = attribute("id", id);
  next();
  try {
    std::string name = readName(true);

    // The builder takes the rate from above the invariant, so the invariant is parsed first
    // whatever the order of the labels in the document.
    struct Label {
      std::string text;
      std::string path;
    };
    std::vector<Label> invariants;
    std::vector<Label> rates;
    // Labels are collected rather than parsed at once. Those without text or of another kind are
    // read and dropped.
    while (find(LABEL, true)) {
      std::string kind;
      attribute("kind", kind);
      next();
      if (nodeType() != XML_READER_TYPE_TEXT)
        continue;
      if (kind == "invariant")
        invariants.push_back({text(), path(ANY)});
      else if (kind == "exponentialrate")
        rates.push_back({text(), path(ANY)});
    }
    // find looks at the next element alone, so the two marks are expected in this order, after the
    // labels.
    const bool urgent = find(URGENT, false);
    if (urgent)
      next();
    const bool committed = find(COMMITTED, false);
    if (committed)
      next();

    bool hasInvariant = false;
    bool hasRate = false;
    // The call stands to the left of || so that each label is parsed even after one has succeeded;
    // one success is enough to set the flag.
    for (const Label &l : invariants)
      hasInvariant = parseText(l.text.c_str(), S_INVARIANT, l.path) == 0 || hasInvariant;
    for (const Label &l : rates)
      hasRate = parseText(l.text.c_str(), S_EXPONENTIALRATE, l.path) == 0 || hasRate;

    // A missing or refused name is replaced by the id behind an underscore, so "id3" gives "_id3",
    // the form branchpoint uses too.
    if (isBlank(name))
      name = "_" + id;
    // The map is not emptied between templates, so an id used again replaces the earlier name.
    if (hasId)
      ids_[id] = name;
    else
      reportAt(where, "Missing id attribute");
    mark(where);
    // The two marks below are set by name, so the state must have been declared first.
    builder_->procState(name.c_str(), hasInvariant, hasRate);
    if (committed)
      builder_->procStateCommit(name.c_str());
    if (urgent)
      builder_->procStateUrgent(name.c_str());
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

bool XMLReader::branchpoint() {
  if (!find(BRANCHPOINT, false))
    return false;
  const Open element = opened();
  const std::string where = path(BRANCHPOINT);
  std::string id;
  const bool hasId = attribute("id", id);
  next();
  try {
    const std::string name = "_" + id;
    if (hasId)
      ids_[id] = name;
    else
      reportAt(where, "Missing id attribute");
    mark(where);
    builder_->procBranchpoint(name.c_str());
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

// Looks at the element that follows the branch points. A missing element or attribute is reported
// and reading goes on, but a reference to an unknown id refuses the document.
void XMLReader::initial() {
  if (!find(INIT, false)) {
    reportParseError(builder_, "%s", "$Missing_initial_location");
    return;
  }
  std::string ref;
  if (!attribute("ref", ref)) {
    reportParseError(builder_, "%s", "$Missing_initial_location");
  } else {
    auto it = ids_.find(ref);
    if (it == ids_.end())
      refuse("Missing reference", current());
    builder_->procStateInit(it->second.c_str());
  }
  // Steps off the init element, which would otherwise stop the search for transitions.
  next();
}

bool XMLReader::transition() {
  if (!find(TRANSITION, true))
    return false;
  const Open element = opened();
  try {
    std::string value;
    // An edge without the attribute is controllable; when it is present, just the exact text
    // "true" keeps it so.
    const bool controllable = !attribute("controllable", value) || value == "true";
    std::string action = "SKIP";
    attribute("action", action);
    next();
    // A missing child has no place of its own, so the refusal points at the start of the
    // transition.
    if (!find(SOURCE, false))
      refuse("Missing source element", element.start);
    const std::string source = reference("ref");
    if (!find(TARGET, false))
      refuse("Missing target element", element.start);
    const std::string target = reference("ref");
    // The edge is opened before its labels are parsed and closed after them, so the labels'
    // contents arrive between the two calls.
    builder_->procEdgeBegin(source.c_str(), target.c_str(), controllable, action.c_str());
    while (label(false, "")) {
    }
    // Nails carry no meaning for the model. find itself passes over those written as empty tags,
    // and the body steps over the ones with content.
    while (find(NAIL, true))
      next();
    builder_->procEdgeEnd(source.c_str(), target.c_str());
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

bool XMLReader::lsc() {
  if (!find(LSC, true))
    return false;
  const Open element = opened();
  const std::string where = path(LSC);
  next();
  try {
    const std::string name = readName(true);
    builder_->lscTemplateNames.push_back(name);
    if (find(PARAMETER, true)) {
      next();
      if (nodeType() == XML_READER_TYPE_TEXT)
        parseText(text(), S_PARAMETERS, path(ANY));
    }
    // Both fields outlive the chart, and prechart reads the type, so a chart without these
    // elements must not inherit those of the one before.
    lscType_.clear();
    if (find(TYPE, true)) {
      next();
      lscType_ = readIdentifier(true);
    }
    lscMode_.clear();
    if (find(MODE, true)) {
      next();
      lscMode_ = readIdentifier(true);
    }
    mark(where);
    // The second argument is false here and true in templ, where type and mode are left empty.
    builder_->procBegin(name.c_str(), false, lscType_, lscMode_);
    declarations();
    while (find(YLOCCOORD, false))
      next();
    while (instance()) {
    }
    // Must come after the instances and before the elements below, which compare their locations
    // with the prechart's.
    prechart();
    while (message()) {
    }
    while (condition()) {
    }
    while (update()) {
    }
    mark(where);
    builder_->procEnd();
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

bool XMLReader::instance() {
  if (!find(INSTANCE, false))
    return false;
  const Open element = opened();
  const std::string where = path(INSTANCE);
  try {
    std::string id;
    const bool hasId = attribute("id", id);
    next();
    mark(where);
    // Taken unvalidated because the text is parsed further down as an instance line, once
    // procInstanceLine has been called.
    const std::string name = readName(false);
    if (name.empty())
      reportParseError(builder_, "%s", "$Instance_name_is_required");
    if (hasId)
      ids_[id] = name;
    else
      reportAt(where, "Missing id attribute");
    mark(where);
    builder_->procInstanceLine();
    parseText(name.c_str(), S_INSTANCELINE, path(ANY));
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

void XMLReader::prechart() {
  if (!find(PRECHART, false)) {
    // With -1, the test loc < prechartLocation_ is false for locations from 0 up, so none of them
    // counts as part of a prechart.
    prechartLocation_ = -1;
    builder_->hasPrechart(false);
    return;
  }
  const std::string where = path(PRECHART);
  const Open element = opened();
  try {
    next();
    prechartLocation_ = scenarioLocation(element);
    // Reported, but the chart is still passed on as having a prechart.
    if (lscType_ == "existential")
      reportAt(where, "$Existential_charts_must_not_have_prechart");
    builder_->hasPrechart(true);
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
}

bool XMLReader::message() {
  if (!find(MESSAGE, true))
    return false;
  const Open element = opened();
  const std::string where = path(MESSAGE);
  next();
  try {
    // The children are expected in the order source, target, location, label, as each find looks
    // at the next element alone.
    if (!find(SOURCE, false))
      refuse("Missing source element", element.start);
    const std::string source = reference("ref");
    if (!find(TARGET, false))
      refuse("Missing target element", element.start);
    const std::string target = reference("ref");
    const std::int32_t loc = scenarioLocation(element);
    mark(where);
    // The last argument says whether the message lies in the prechart: with the prechart at 4, a
    // message at 3 does and one at 4 does not.
    builder_->procMessage(source.c_str(), target.c_str(), loc, loc < prechartLocation_);
    mark(where);
    label(true, "message");
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

bool XMLReader::condition() {
  if (!find(CONDITION, true))
    return false;
  const Open element = opened();
  const std::string where = path(CONDITION);
  next();
  try {
    // A condition may span several instances, so anchors are gathered until another element
    // follows; at least one is required.
    std::vector<std::string> anchors;
    while (find(ANCHOR, false))
      anchors.push_back(reference("instanceid"));
    if (anchors.empty())
      refuse("Missing anchor element", element.start);
    const std::int32_t loc = scenarioLocation(element);
    mark(where);
    if (!find(TEMPERATURE, false))
      refuse("Missing temperature", element.start);
    next();
    // Any other text, and a missing one, counts as not hot.
    const bool hot = readIdentifier(true) == "hot";
    builder_->procCondition(anchors, loc, loc < prechartLocation_, hot);
    label(true, "condition");
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

bool XMLReader::update() {
  if (!find(UPDATE, true))
    return false;
  const Open element = opened();
  const std::string where = path(UPDATE);
  next();
  try {
    if (!find(ANCHOR, false))
      refuse("Missing anchor element", element.start);
    // One anchor is read, unlike in condition; a second would stand where the location is expected
    // and refuse the document.
    const std::string anchor = reference("instanceid");
    const std::int32_t loc = scenarioLocation(element);
    mark(where);
    builder_->procLscUpdate(anchor.c_str(), loc, loc < prechartLocation_);
    label(true, "update");
  } catch (const TypeException &e) {
    reportParseError(builder_, "%s", e.what());
    // The element's unread children would stop every later search: pass over them.
    leave(element);
  }
  return true;
}

void XMLReader::readQueries(QueryList &queries) {
  // Leave the system element however it was written (empty, without text, with text).
  leave(system_);
  // An empty queries element is passed over, and the search then ends at the root's end with
  // nothing to read.
  if (!find(QUERIES, true))
    return;
  next();
  for (;;) {
    const int type = nodeType();
    if (type == XML_READER_TYPE_END_ELEMENT && tag_ == QUERIES)
      return;
    // Text between the queries and the end tags of finished ones are stepped over; this loop ends
    // at the end tag of queries.
    if (type != XML_READER_TYPE_ELEMENT) {
      next();
      continue;
    }
    if (tag_ != QUERY)
      refuse("Only <query> allowed in <queries>", current());
    const Open query = opened();
    std::string formula;
    std::string comment;
    bool hasComment = false;
    next();
    while (isOpen(query)) {
      if (nodeType() != XML_READER_TYPE_ELEMENT) {
        next();
      } else if (tag_ == FORMULA) {
        // elementText leaves the reader behind the element, so this loop must not call next again.
        // If formula or comment occurs twice, the later one wins.
        formula = elementText();
      } else if (tag_ == COMMENT) {
        comment = elementText();
        hasComment = true;
      } else {
        refuse("Only <formula> and <comment> allowed in <query>", current());
      }
    }
    // The comment may be empty but its element must be there, while a query without a formula is
    // added with an empty one. The reader has left the query by now, so the refusal uses the start
    // kept above.
    if (!hasComment)
      refuse("Missing <comment> in <query>", query.start);
    queries.add(formula, comment);
  }
}

// Expects a null-terminated buffer and does not read its queries. The result is -1 when no reader
// could be made and 0 otherwise, even if errors were reported to the builder. The text is handed
// over as well, so that a refusal can name a column.
int parseXMLModelBuffer(const char *buffer, ParserBuilder *builder, bool newSyntax) {
  xmlTextReaderPtr reader =
      xmlReaderForMemory(buffer, static_cast<int>(std::strlen(buffer)), "", "", kParseOptions);
  if (!reader)
    return -1;
  XMLReader(reader, builder, newSyntax, std::string_view(buffer, std::strlen(buffer)))
      .parse(nullptr);
  return 0;
}

// Like parseXMLModelBuffer, but reads from a file, drops blank nodes while reading and also
// collects the queries. Here too, 0 means that the document was read through, not that the model
// has no errors.
int parseXMLModelFile(const char *filename, ParserBuilder *builder, bool newSyntax,
                      QueryList &queries) {
  xmlTextReaderPtr reader = xmlReaderForFile(filename, "", kParseOptions | XML_PARSE_NOBLANKS);
  if (!reader)
    return -1;
  XMLReader(reader, builder, newSyntax).parse(&queries);
  return 0;
}

} // namespace VEXA
