// Model-language text of the parsed model's records: variables, functions, declaration blocks,
// instances, locations, edges, priority lines and scenario regions.
#include "vexa/records.h"
#include "vexa/statement.h"

namespace VEXA {

namespace {

// Removes at most one copy of the suffix. The size test comes first because the subtraction is
// unsigned and would wrap for a text shorter than the suffix. The writers below end each list item
// with a separator and call this once; an empty list has none to lose.
void dropTrailing(std::string &text, const std::string &suffix) {
  if (text.size() >= suffix.size() &&
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    text.resize(text.size() - suffix.size());
  }
}

// An empty handle gives an empty name, so getName is never called on one.
std::string nameOf(const symbol_t &s) { return s.empty() ? std::string() : s.getName(); }

} // namespace

namespace {

/// An initialiser as the parser reads it back: a list in braces, its elements likewise.
std::string initialiserText(const expression_t &e) {
  // The empty test must come before getKind. Absent and non-list expressions use their own text,
  // which ends the recursion.
  if (e.empty() || e.getKind() != LIST) {
    return e.toString();
  }
  std::string out = "{";
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    // The separator goes before each element but the first, so nothing is left to trim: a list of
    // 1 and a list of 2 and 3 gives "{1, {2, 3}}".
    out += (i == 0 ? "" : ", ") + initialiserText(e[i]);
  }
  return out + "}";
}

} // namespace

std::string variable_t::toString() const {
  std::string out = uid.getType().toDeclarationString(nameOf(uid));
  if (!expr.empty()) {
    out += " = " + initialiserText(expr);
  }
  return out;
}

std::string function_t::toString() const {
  // Element 0 of the function type is the return type and the parameters follow it. A type of
  // another kind is stripped first to reach these elements.
  type_t type = uid.getType();
  if (type.getKind() != FUNCTION) {
    type = type.strip();
  }
  std::string out = (type.size() > 0 ? type[0].toDeclarationString() : std::string("void")) + " " +
                    nameOf(uid) + "(";
  for (std::uint32_t i = 1; i < type.size(); ++i) {
    // Elements without a label are left out of the parameter list.
    if (!type.getLabel(i).empty()) {
      out += type[i].toDeclarationString(type.getLabel(i)) + ", ";
    }
  }
  dropTrailing(out, ", ");
  out += ")\n{\n";
  // Each block of the body declares its own variables, so that a declaration stays in the block
  // (and the loop) that initialises it.
  if (body) {
    out += body->toString("    ");
  }
  out += "}";
  return out;
}

// Each tail entry carries the separator that precedes it. Head a with tail entries (',', b) and
// ('<', c) gives "chan priority a, b < c"; only '<' gets a space in front. A head without text is
// written as "default".
std::string chan_priority_t::toString() const {
  std::string headText = head.toString();
  std::string out = "chan priority " + (headText.empty() ? std::string("default") : headText);
  for (const entry &e : tail) {
    if (e.first == '<') {
      out += ' ';
    }
    out += e.first;
    out += ' ';
    out += e.second.toString();
  }
  return out;
}

std::string declarations_t::getTypeDefinitionString() const {
  std::string out;
  for (std::uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
    type_t type = frame[i].getType();
    if (type.getKind() == TYPEDEF) {
      // The heading waits for the first type definition, so a frame without one gives an empty
      // string.
      if (out.empty()) {
        out = "// type definitions\n";
      }
      out += type.toDeclarationString() + ";\n";
    }
  }
  return out;
}

std::string declarations_t::getConstantsString() const {
  std::string out;
  if (!variables.empty()) {
    out = "// constants\n";
    for (const variable_t &v : variables) {
      if (v.uid.getType().getKind() == CONSTANT) {
        out += v.toString() + ";\n";
      }
    }
  }
  return out;
}

std::string declarations_t::getVariablesString(bool skipFirst) const {
  std::string out;
  auto it = variables.begin();
  // Skips the first list entry whatever its kind; the end test keeps an empty list from being
  // stepped past. Constants are filtered out below because getConstantsString writes them.
  if (skipFirst && it != variables.end()) {
    ++it;
  }
  if (it != variables.end()) {
    out = "// variables\n";
    for (; it != variables.end(); ++it) {
      if (it->uid.getType().getKind() != CONSTANT) {
        out += it->toString() + ";\n";
      }
    }
  }
  return out;
}

std::string declarations_t::getFunctionsString() const {
  std::string out;
  if (!functions.empty()) {
    out = "// functions\n";
    for (const function_t &f : functions) {
      out += f.toString() + "\n\n";
    }
  }
  return out;
}

// The line breaks between the four sections are written even when a section is empty, so an empty
// record gives three of them. skipFirst affects the variables section only.
std::string declarations_t::toString(bool skipFirst) const {
  return getConstantsString() + "\n" + getTypeDefinitionString() + "\n" +
         getVariablesString(skipFirst) + "\n" + getFunctionsString();
}

std::string instance_t::mappingToString() const {
  std::string out;
  for (const auto &[param, arg] : mapping) {
    out += nameOf(param) + " = " + arg.toString() + "\n";
  }
  return out;
}

std::string instance_t::writeParameters() const {
  std::string out;
  for (std::uint32_t i = 0; !parameters.empty() && i < parameters.getSize(); ++i) {
    symbol_t p = parameters[i];
    out += p.getType().toDeclarationString() + " " + p.getName() + ", ";
  }
  dropTrailing(out, ", ");
  return out;
}

// Arguments follow the order of the parameters, not that of the mapping, so they line up with
// writeParameters. A parameter without a mapping entry is left out, and no gap marks its place.
std::string instance_t::writeArguments() const {
  std::string out;
  for (std::uint32_t i = 0; !parameters.empty() && i < parameters.getSize(); ++i) {
    auto it = mapping.find(parameters[i]);
    if (it != mapping.end()) {
      out += it->second.toString() + ", ";
    }
  }
  dropTrailing(out, ", ");
  return out;
}

std::string location_t::toString() const {
  return "LOCATION (" + nameOf(uid) + ", " + invariant.toString() + ")";
}

namespace {
// The location wins when both pointers are set; with neither, the end is written as an empty
// string.
std::string endText(const location_t *loc, const branchpoint_t *bp) {
  if (loc) {
    return loc->toString();
  }
  if (bp) {
    return "BRANCHPOINT (" + nameOf(bp->uid) + ")";
  }
  return std::string();
}
} // namespace

std::string edge_t::toString() const {
  return "EDGE (" + endText(src, srcb) + " " + endText(dst, dstb) + ")\n" + "\t" +
         guard.toString() + ", " + sync.toString() + ", " + assign.toString();
}

// Message, condition and update are each dereferenced only after their own test. A message a and a
// hot condition b give "s(m:a c: HOT b)"; a region with none of the three gives "s()".
std::string lsc_region_t::toString() const {
  std::string out = "s(";
  if (hasMessage()) {
    out += "m:" + message->label.toString() + " ";
  }
  if (hasCondition()) {
    out +=
        std::string("c:") + (condition->isHot ? " HOT " : "") + condition->label.toString() + " ";
  }
  if (hasUpdate()) {
    out += "u:" + update->label.toString() + " ";
  }
  dropTrailing(out, " ");
  return out + ")";
}

} // namespace VEXA
