#pragma once
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vexa/expression.h"
#include "vexa/symbols.h"
#include "vexa/type.h"

namespace VEXA {

// The records of a parsed model. Every record lives in a container of its owner (a list or a
// deque), is appended at the end and never moves afterwards: symbols reach their records through
// their user data (a variable_t, function_t, location_t, branchpoint_t, instance_line_t,
// instance_t, or a template_t, whose instance_t part comes first), and edges, instances and
// scenario records point to each other with plain, non-owning pointers.

class BlockStatement;
struct lsc_region_t;
struct template_t;

/// A declared variable and its initialiser (empty when none).
struct variable_t {
  symbol_t uid;
  expression_t expr;

  /// Declaration text: type, name (array sizes after the name), " = " initialiser.
  std::string toString() const;
};

/// A declared function. Owns its body.
struct function_t {
  symbol_t uid;                    ///< its type is a FUNCTION type
  std::set<symbol_t> changes;      ///< symbols the body may write (filled by the type checker)
  std::set<symbol_t> depends;      ///< symbols the body reads (filled by the type checker)
  std::list<variable_t> variables; ///< local variables in declaration order
  std::unique_ptr<BlockStatement> body;

  function_t();
  ~function_t();
  function_t(const function_t &) = delete;
  function_t &operator=(const function_t &) = delete;

  /// The function as model-language text (head, locals, body).
  std::string toString() const;
};

struct progress_t {
  expression_t guard; ///< may be empty
  expression_t measure;
};

struct iodecl_t {
  std::string instanceName;
  std::vector<expression_t> param;
  std::list<expression_t> inputs;
  std::list<expression_t> outputs;
  std::list<expression_t> csp;
};

struct ganttmap_t {
  frame_t parameters;
  expression_t predicate;
  expression_t mapping;
};

struct gantt_t {
  std::string name;
  frame_t parameters;
  std::list<ganttmap_t> mapping;
};

/// One channel priority line: head (empty for "default"), then entries whose separator is ','
/// (same level as the previous entry) or '<' (higher level).
struct chan_priority_t {
  using entry = std::pair<char, expression_t>;
  expression_t head;
  std::list<entry> tail;

  /// "chan priority " head-or-"default", then per entry [" "] separator " " channel.
  std::string toString() const;
};

/// A scope with its declarations: the globals, every template and every function block.
struct declarations_t {
  frame_t frame;
  std::list<variable_t> variables;
  std::list<function_t> functions;
  std::list<progress_t> progress;
  std::list<iodecl_t> iodecl;
  std::list<gantt_t> gantt;

  /// Appends an empty function declared in the frame under `name` with `type`, handing it back
  /// in `out`. Returns false when the name was already declared in this frame (the function is
  /// added and declared all the same; the newest declaration wins lookups).
  bool addFunction(const type_t &type, const std::string &name, function_t *&out);

  std::string getTypeDefinitionString() const;
  std::string getConstantsString() const;
  std::string getVariablesString(bool skipFirst) const;
  std::string getFunctionsString() const;
  /// Constants, typedefs, variables and functions, separated by blank lines.
  std::string toString(bool skipFirst = false) const;
};

/// A template, partial instantiation, scenario instance or process.
struct instance_t {
  symbol_t uid;                             ///< global symbol that names it
  frame_t parameters;                       ///< unbound parameters, then the source's
  std::map<symbol_t, expression_t> mapping; ///< template parameter -> bound argument
  std::uint32_t arguments = 0;              ///< arguments bound by this instantiation step
  std::uint32_t unbound = 0;                ///< parameters still unbound (0 for a process)
  template_t *templ = nullptr;              ///< the template instantiated
  std::set<symbol_t> restricted;

  /// "name = argument\n" per mapping entry.
  std::string mappingToString() const;
  /// Parameter declarations joined by ", ".
  std::string writeParameters() const;
  /// Bound arguments in parameter order, joined by ", ".
  std::string writeArguments() const;
};

struct location_t {
  symbol_t uid;
  expression_t invariant;
  expression_t exponentialRate;
  expression_t costRate; ///< filled by the type checker from the invariant
  std::int32_t locNr = 0;

  /// "LOCATION (" name ", " invariant ")"
  std::string toString() const;
};

struct branchpoint_t {
  symbol_t uid;
  std::int32_t bpNr = 0;
};

struct edge_t {
  std::int32_t nr = 0;
  bool control = false;
  std::string actname;
  location_t *src = nullptr;
  branchpoint_t *srcb = nullptr;
  location_t *dst = nullptr;
  branchpoint_t *dstb = nullptr;
  frame_t select;
  expression_t guard;
  expression_t assign;
  expression_t sync;
  expression_t prob;
  std::list<std::int32_t> selectValues; ///< created empty here; filled by later stages

  /// "EDGE (" source " " target ")\n\t" guard ", " sync ", " update
  std::string toString() const;
};

// ---- scenario charts ----

/// An instance line of a scenario chart; compared by instanceNr.
struct instance_line_t : instance_t {
  std::int32_t instanceNr = 0;

  /// Binds like an instantiation of `source`: the new parameters come first, then the source's;
  /// source parameter i is bound to argument i. Returns the number of arguments.
  std::uint32_t addParameters(instance_t &source, const frame_t &params,
                              const std::vector<expression_t> &arguments);
  /// The regions that involve this line, sorted by location.
  std::vector<lsc_region_t> getRegions(const std::vector<lsc_region_t> &regions) const;
};

struct message_t {
  std::int32_t nr = -1; ///< -1 marks an absent message
  std::int32_t location = -1;
  instance_line_t *src = nullptr;
  instance_line_t *dst = nullptr;
  expression_t label;
  bool isInPrechart = false;
};

struct condition_t {
  std::int32_t nr = -1;
  std::int32_t location = -1;
  std::vector<instance_line_t *> anchors;
  expression_t label;
  bool isInPrechart = false;
  bool isHot = false;
};

struct update_t {
  std::int32_t nr = -1;
  std::int32_t location = -1;
  instance_line_t *anchor = nullptr;
  expression_t label;
  bool isInPrechart = false;
};

/// What happens at one location of a chart. A member the region does not have points to a
/// shared record numbered -1; a region never owns a record.
struct lsc_region_t {
  std::int32_t nr = -1;
  message_t *message;
  condition_t *condition;
  update_t *update;

  lsc_region_t();
  bool hasMessage() const { return message->nr != -1; }
  bool hasCondition() const { return condition->nr != -1; }
  bool hasUpdate() const { return update->nr != -1; }
  /// Location of the message, else the condition, else the update; -1 for none.
  std::int32_t getLocation() const;
  bool isInPrechart() const;
  bool operator<(const lsc_region_t &other) const { return getLocation() < other.getLocation(); }
  /// "s(" [m:label ] [c:label | c: HOT label ] [u:label ] with the last character dropped, ")".
  std::string toString() const;
};

/// A set of regions reached together.
struct lsc_cut_t {
  std::int32_t id = 0;
  std::vector<lsc_region_t> regions;

  bool isInPrechart() const;
  bool isInPrechart(const lsc_region_t &region) const;
  bool contains(const lsc_region_t &region) const;
  void erase(const lsc_region_t &region);
  /// Same region numbers as multisets.
  bool equals(const lsc_cut_t &other) const;
};

/// A template: an instance of itself (templ points to it), its declarations (parameters first,
/// then the local declarations), locations, branch points, edges and scenario parts.
struct template_t : instance_t, declarations_t {
  symbol_t init;
  frame_t templateset;                    ///< created empty; filled by later stages
  std::vector<expression_t> dynamicEvals; ///< created empty; filled by later stages
  std::deque<location_t> locations;
  std::deque<branchpoint_t> branchpoints;
  std::deque<edge_t> edges;
  bool isTA = true;
  std::deque<instance_line_t> instances;
  std::deque<message_t> messages;
  std::deque<update_t> updates;
  std::deque<condition_t> conditions;
  std::string type;
  std::string mode;
  bool hasPrechart = false;
  bool dynamic = false;
  std::int32_t dynamicIndex = 0;
  bool isDefined = true;

  /// Appends a location and declares its name with a LOCATION type. Throws TypeException
  /// "$Duplicate_definition_of <name>" when the frame already declared the name; the location
  /// and the second declaration stay.
  location_t &addLocation(const std::string &name, const expression_t &invariant,
                          const expression_t &exponentialRate);
  /// As addLocation, with a BRANCHPOINT type.
  branchpoint_t &addBranchpoint(const std::string &name);
  /// Appends an edge numbered one after the last; each end is a location when its symbol's type
  /// is LOCATION, else a branch point.
  edge_t &addEdge(const symbol_t &src, const symbol_t &dst, bool control,
                  const std::string &actname);
  /// True only for a scenario template whose mode is "invariant".
  bool isInvariant() const;
  /// True only for a scenario template whose type reads "existential" in any letter case: such a
  /// chart asks for one run that shows it, where any other chart speaks of every run.
  bool isExistential() const;

  instance_line_t &addInstanceLine();
  message_t &addMessage(const symbol_t &src, const symbol_t &dst, std::int32_t location,
                        bool prechart);
  update_t &addUpdate(const symbol_t &anchor, std::int32_t location, bool prechart);
  condition_t &addCondition(const std::vector<symbol_t> &anchors, std::int32_t location,
                            bool prechart, bool hot);
  /// Groups the chart's messages, conditions and updates into regions, numbered from 0.
  std::vector<lsc_region_t> getRegions() const;
};

} // namespace VEXA
