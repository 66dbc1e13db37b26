/*
 * Fetches the text of one element from an XML document held in memory, given a path to it. The
 * path's steps are first rewritten to real element names, then libxml2 evaluates the result as
 * XPath over a freshly parsed tree. Document, context and result are released in the reverse order
 * of their making, and a failure on the way gives an empty string.
 */
#include "vexa/xml/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstring>
#include <string_view>

namespace VEXA {

namespace {

// Paths name scenario templates and their y-coordinates with steps that differ from the
// elements' own names; a quote must look for the real elements.
std::string elementPath(const std::string &path) {
  struct Rename {
    std::string_view step;
    std::string_view element;
  };
  static constexpr Rename kRenames[] = {{"/lscTemplate[", "/lsc["}, {"/ylocoord[", "/yloccoord["}};
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    bool renamed = false;
    for (const Rename &r : kRenames) {
      // The step texts include the bracket, so a longer name with the same start does not match:
      // /lscTemplate[2]/ylocoord[1] becomes /lsc[2]/yloccoord[1].
      if (path.compare(i, r.step.size(), r.step) == 0) {
        out += r.element;
        i += r.step.size();
        renamed = true;
        break;
      }
    }
    if (!renamed)
      out += path[i++];
  }
  return out;
}

} // namespace

std::string getTextAtXPath(const char *document, const std::string &path) {
  std::string result;
  xmlDocPtr doc = xmlParseMemory(document, static_cast<int>(std::strlen(document)));
  if (!doc)
    return result;
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (context) {
    const std::string query = elementPath(path);
    xmlXPathObjectPtr found =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(query.c_str()), context);
    if (found) {
      if (found->nodesetval && found->nodesetval->nodeNr > 0) {
        // When several nodes match, the first one counts.
        xmlNodePtr node = found->nodesetval->nodeTab[0];
        xmlChar *text = xmlNodeListGetString(doc, node->children, 1);
        if (text) {
          result = reinterpret_cast<const char *>(text);
          xmlFree(text);
        }
      }
      xmlXPathFreeObject(found);
    }
    xmlXPathFreeContext(context);
  }
  xmlFreeDoc(doc);
  return result;
}

} // namespace VEXA
