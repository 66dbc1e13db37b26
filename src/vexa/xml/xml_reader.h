#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlTextReader;
struct _xmlError;

namespace VEXA {

class ParserBuilder;
class QueryList;

/// Reads a model document held in memory and hands it to `builder` (borrowed): the structure
/// through the template, location and edge callbacks, every label and section text through the
/// text parser with the XML path of the element that holds it. `newSyntax` selects the syntax of
/// the label texts. A `queries` element is not read. Returns -1 when the document cannot be
/// opened at all, 0 otherwise. Model faults, and TypeException from a callback, are reported to
/// the builder and reading goes on; faults of the document itself throw XMLDocumentError, and
/// NotSupportedException from the builder passes through. Uses the process-wide text parser and
/// position tracker: one read at a time.
int parseXMLModelBuffer(const char *buffer, ParserBuilder *builder, bool newSyntax);

/// A fault of the document itself, which ends the read, with where in the document text it lies
/// (`line` and `column` from 1; a column of 0 when only the line is known, a line of 0 when
/// neither is). A document that is not well-formed XML is refused where the reader needs a node
/// that libxml2 cannot give: the message is "Unexpected end of XML document: " followed by
/// libxml2's reason for stopping (its first error), at the place where libxml2 stopped. A
/// well-formed document whose structure the reader refuses ("Missing source element", "Unknown
/// tag in XML file", ...) is refused at the start tag of the element concerned.
class XMLDocumentError : public std::runtime_error {
public:
  XMLDocumentError(const std::string &message, int line, int column)
      : std::runtime_error(message), line_(line), column_(column) {}
  int line() const { return line_; }
  int column() const { return column_; }

private:
  int line_;
  int column_;
};

/// As parseXMLModelBuffer for a file; the document's queries are appended to `queries`.
int parseXMLModelFile(const char *filename, ParserBuilder *builder, bool newSyntax,
                      QueryList &queries);

/// The text of the first node that the XPath `path` selects in `document` (a whole XML
/// document): its children's texts concatenated, entities substituted. Empty when the document
/// does not parse, the path is invalid or selects nothing. Parses the document anew per call.
/// The reader's scenario steps "/lscTemplate[n]" and "/ylocoord[n]" address the elements `lsc`
/// and `yloccoord`.
std::string getTextAtXPath(const char *document, const std::string &path);

/// One forward pass over a model document with libxml2's streaming reader. Lives for one
/// document; the entries above create and destroy it.
class XMLReader {
public:
  /// Codes of the accepted elements; the path stack holds these.
  enum Tag : std::int8_t {
    NTA = 0,
    IMPORTS = 1,
    DECLARATION = 2,
    TEMPLATE = 3,
    INSTANTIATION = 4,
    SYSTEM = 5,
    NAME = 6,
    PARAMETER = 7,
    LOCATION = 8,
    INIT = 9,
    TRANSITION = 10,
    URGENT = 11,
    COMMITTED = 12,
    BRANCHPOINT = 13,
    SOURCE = 14,
    TARGET = 15,
    LABEL = 16,
    NAIL = 17,
    ANY = 18, ///< belongs to no element: a path with it runs down to the current node
    PROJECT = 19,
    LSC = 20,
    TYPE = 21,
    MODE = 22,
    YLOCCOORD = 24,
    LSCLOCATION = 25,
    PRECHART = 26,
    INSTANCE = 27,
    TEMPERATURE = 28,
    MESSAGE = 29,
    CONDITION = 30,
    UPDATE = 31,
    ANCHOR = 32,
    SBML = 33,
    QUERIES = 34,
    QUERY = 35,
    FORMULA = 36,
    COMMENT = 37
  };

  /// The code of an element name, or -1 for a name that is not accepted.
  static int tagOf(const char *name);

  /// Takes over `reader` and reads its first node (XMLDocumentError on an empty document).
  /// `document` is the text the reader reads, when it is at hand (empty otherwise): a fault of
  /// the document's structure then gets the column of its element, not only the line.
  XMLReader(_xmlTextReader *reader, ParserBuilder *builder, bool newSyntax,
            std::string_view document = {});
  virtual ~XMLReader();
  XMLReader(const XMLReader &) = delete;
  XMLReader &operator=(const XMLReader &) = delete;

  /// Reads the whole document; the queries section only when `queries` is given.
  void parse(QueryList *queries);

  /// XPath of the current node, ending at the nearest element of code `stop` on the way down,
  /// or at the element holding the current node when `stop` is ANY.
  std::string path(int stop) const;

private:
  struct ReaderFree {
    void operator()(_xmlTextReader *reader) const;
  };
  /// Where an element's start tag stands, for the faults that concern the element: its number
  /// among the element starts of the document (from 0, in document order) and the line libxml2
  /// gives it. Neither (line 0) for the document itself.
  struct StartTag {
    std::uint64_t number = 0;
    long line = 0;
    std::int8_t tag = -1;
  };
  /// One open element (or the document): the code of its latest child and how many children of
  /// each code it has had, so that a path step's index costs nothing to find; and the element's
  /// own start tag.
  struct Level {
    std::int8_t last = -1;
    std::uint32_t counts[COMMENT + 1] = {};
    StartTag start;
  };

  /// Where an element stands in the path stack, to tell later whether it is still open.
  struct Open {
    std::size_t depth;    ///< path stack size while it is open
    std::uint32_t serial; ///< its number among same-named siblings
    std::int8_t tag;
    StartTag start;
  };

  /// The first error libxml2 reported, which is why it stops giving nodes.
  struct Fault {
    bool seen = false;
    std::string reason;
    int line = 0;
    int column = 0;
  };

  /// libxml2's error handler of the reader: keeps the first error in `fault_` and passes every
  /// report on to standard error as a diagnostic.
  static void recordFault(void *reader, _xmlError *error);
  /// Throws what ends the read when libxml2 gives no further node.
  [[noreturn]] void endOfDocument() const;
  /// Ends the read on a fault of the document's structure that concerns the element whose
  /// start tag is `at` (named `name`, by default the name of its code).
  [[noreturn]] void refuse(const char *message, const StartTag &at,
                           std::string_view name = {}) const;
  /// The start tag of the element the reader stands in: the element of an element start or end,
  /// the parent of a text.
  const StartTag &current() const { return levels_.back().start; }

  std::unique_ptr<_xmlTextReader, ReaderFree> reader_;
  std::string_view document_;
  std::uint64_t starts_ = 0; ///< element starts read so far
  StartTag lastStart_;       ///< the latest of them
  Fault fault_;
  std::map<std::string, std::string> ids_; ///< element id to name, one map per document
  ParserBuilder *builder_;
  bool newSyntax_;
  std::vector<Level> levels_; ///< the document, then one per open element
  bool rootIsNta_ = true;
  std::int32_t prechartLocation_ = -1;
  std::string lscType_;
  std::string lscMode_;
  int tag_ = -1;              ///< code of the current element start or end
  Open system_{0, 0, -1, {}}; ///< the system element, when there is one

  int nodeType() const;
  bool isEmpty() const;
  void next();
  bool find(int tag, bool skipEmpty);
  bool atEndOf(int tag);
  const char *text() const;
  bool attribute(const char *name, std::string &value) const;
  void mark(const std::string &path);
  int parseText(const char *text, std::uint32_t part, const std::string &path);
  std::string readIdentifier(bool validate);
  std::string readName(bool validate);
  bool label(bool required, const char *expected);
  std::string reference(const char *attribute);
  std::int32_t scenarioLocation(const Open &owner);
  Open opened() const;
  bool isOpen(const Open &element) const;
  void leave(const Open &element);
  std::string elementText();
  void reportAt(const std::string &path, const char *message);

  void document(QueryList *queries);
  void declarations();
  bool templ();
  bool location();
  bool branchpoint();
  void initial();
  bool transition();
  bool lsc();
  bool instance();
  void prechart();
  bool message();
  bool condition();
  bool update();
  void readQueries(QueryList &queries);
};

} // namespace VEXA
