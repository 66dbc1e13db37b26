/*
 * Builds the records of a template and groups the parts of a scenario chart into regions. The add
 * methods append first and then fill the stored element, since symbols and other records hold
 * plain pointers to it. Regions join messages, conditions and updates that share a location and an
 * instance line; lines then select the regions that concern them, and cuts compare regions by
 * number.
 */
#include "vexa/records.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include "vexa/exceptions.h"
#include "vexa/statement.h"

namespace VEXA {

namespace {
// The members a region does not have point to these; they are never released.
message_t absentMessage;
// The shared records must keep their default number -1, which the region's has-tests read.
// Numbering one through a region would make every region lacking that member appear to have it.
condition_t absentCondition;
update_t absentUpdate;

// The cast is unchecked: a non-empty symbol must carry an instance_line_t as its user data. An
// empty symbol gives a null line.
instance_line_t *lineOf(const symbol_t &symbol) {
  return symbol.empty() ? nullptr
                        : static_cast<instance_line_t *>(const_cast<void *>(symbol.getData()));
}

// Two null lines do not match, so a message without a sender is not paired with an update without
// an anchor.
bool sameLine(const instance_line_t *a, const instance_line_t *b) {
  return a && b && a->instanceNr == b->instanceNr;
}

bool anchoredOn(const condition_t &c, const instance_line_t *line) {
  return std::any_of(c.anchors.begin(), c.anchors.end(),
                     [&](const instance_line_t *a) { return sameLine(a, line); });
}

template <typename T> std::int32_t nextNumber(const std::deque<T> &queue) {
  return queue.empty() ? 0 : queue.back().nr + 1;
}
} // namespace

// ---- functions and declarations ----

function_t::function_t() = default;

// Defined here because the unique_ptr member needs the complete BlockStatement type to delete the
// body.
function_t::~function_t() = default;

bool declarations_t::addFunction(const type_t &type, const std::string &name, function_t *&out) {
  // Looked up before addSymbol, since afterwards the name would be found every time.
  bool fresh = frame.getIndexOf(name) == -1;
  functions.emplace_back();
  function_t &f = functions.back();
  f.uid = frame.addSymbol(name, type, &f);
  out = &f;
  return fresh;
}

// ---- templates ----

location_t &template_t::addLocation(const std::string &name, const expression_t &invariant,
                                    const expression_t &exponentialRate) {
  bool duplicate = frame.getIndexOf(name) != -1;
  locations.emplace_back();
  location_t &loc = locations.back();
  loc.locNr = static_cast<std::int32_t>(locations.size() - 1);
  loc.uid = frame.addSymbol(name, type_t::createPrimitive(LOCATION), &loc);
  loc.invariant = invariant;
  loc.exponentialRate = exponentialRate;
  // Thrown only once the location is numbered, declared and filled, so the record left behind is
  // complete even though the caller gets no reference to it.
  if (duplicate) {
    throw TypeException(boost::format("$Duplicate_definition_of %1%") % name);
  }
  return loc;
}

// Branch points have their own numbering from 0 but share the frame with locations, so a name
// already used by a location is a duplicate here too.
branchpoint_t &template_t::addBranchpoint(const std::string &name) {
  bool duplicate = frame.getIndexOf(name) != -1;
  branchpoints.emplace_back();
  branchpoint_t &bp = branchpoints.back();
  bp.bpNr = static_cast<std::int32_t>(branchpoints.size() - 1);
  bp.uid = frame.addSymbol(name, type_t::createPrimitive(BRANCHPOINT), &bp);
  if (duplicate) {
    throw TypeException(boost::format("$Duplicate_definition_of %1%") % name);
  }
  return bp;
}

edge_t &template_t::addEdge(const symbol_t &src, const symbol_t &dst, bool control,
                            const std::string &actname) {
  // Read before the append: a fresh edge carries number 0, so reading it afterwards would give 1
  // each time.
  std::int32_t nr = edges.empty() ? 0 : edges.back().nr + 1;
  edges.emplace_back();
  edge_t &edge = edges.back();
  void *srcData = src.empty() ? nullptr : const_cast<void *>(src.getData());
  void *dstData = dst.empty() ? nullptr : const_cast<void *>(dst.getData());
  // At most one of src and srcb is set, and an empty symbol leaves both null. Any symbol that is
  // not a LOCATION is cast to a branch point, so callers must pass no other kind; the target end
  // works the same way.
  if (!src.empty() && src.getType().is(LOCATION)) {
    edge.src = static_cast<location_t *>(srcData);
  } else {
    edge.srcb = static_cast<branchpoint_t *>(srcData);
  }
  if (!dst.empty() && dst.getType().is(LOCATION)) {
    edge.dst = static_cast<location_t *>(dstData);
  } else {
    edge.dstb = static_cast<branchpoint_t *>(dstData);
  }
  edge.control = control;
  edge.actname = actname;
  edge.nr = nr;
  return edge;
}

// The mode must match exactly, letter case included, unlike the type test in isExistential.
bool template_t::isInvariant() const { return !isTA && mode == "invariant"; }

bool template_t::isExistential() const {
  return !isTA && boost::algorithm::iequals(type, "existential");
}

// ---- scenario charts ----

std::uint32_t instance_line_t::addParameters(instance_t &source, const frame_t &params,
                                             const std::vector<expression_t> &args) {
  parameters = params.empty() ? frame_t::createFrame() : params;
  // Taken before the source's parameters join the frame. With two new parameters and three from
  // the source, unbound is 2 while the frame holds five.
  unbound = parameters.getSize();
  parameters.add(source.parameters);
  mapping = source.mapping;
  arguments = static_cast<std::uint32_t>(args.size());
  templ = source.templ;
  // Stops at the shorter of the two lists, on top of the bindings copied from the source. Three
  // arguments for two source parameters bind two, yet the result is 3.
  for (std::uint32_t i = 0;
       !source.parameters.empty() && i < arguments && i < source.parameters.getSize(); ++i) {
    mapping[source.parameters[i]] = args[i];
  }
  return arguments;
}

// Numbers restart at 0 in each template, so comparing lines by number only makes sense within one
// template.
instance_line_t &template_t::addInstanceLine() {
  instances.emplace_back();
  instance_line_t &line = instances.back();
  line.instanceNr = static_cast<std::int32_t>(instances.size() - 1);
  return line;
}

message_t &template_t::addMessage(const symbol_t &src, const symbol_t &dst, std::int32_t location,
                                  bool prechart) {
  // Taken before the append, because the new record starts at -1 and nextNumber would then return
  // 0 for each message. Updates and conditions follow the same order.
  std::int32_t nr = nextNumber(messages);
  messages.emplace_back();
  message_t &m = messages.back();
  m.nr = nr;
  m.location = location;
  m.src = lineOf(src);
  m.dst = lineOf(dst);
  m.isInPrechart = prechart;
  return m;
}

update_t &template_t::addUpdate(const symbol_t &anchor, std::int32_t location, bool prechart) {
  std::int32_t nr = nextNumber(updates);
  updates.emplace_back();
  update_t &u = updates.back();
  u.nr = nr;
  u.location = location;
  u.anchor = lineOf(anchor);
  u.isInPrechart = prechart;
  return u;
}

condition_t &template_t::addCondition(const std::vector<symbol_t> &anchors, std::int32_t location,
                                      bool prechart, bool hot) {
  std::int32_t nr = nextNumber(conditions);
  conditions.emplace_back();
  condition_t &c = conditions.back();
  c.nr = nr;
  c.location = location;
  // An empty symbol adds a null anchor, which matches no line. The anchor order is kept and
  // decides which update getRegions tries first.
  for (const symbol_t &a : anchors) {
    c.anchors.push_back(lineOf(a));
  }
  c.isInPrechart = prechart;
  c.isHot = hot;
  return c;
}

// Works in three passes: one region per message, then one per condition no message took, then one
// per update still left. The pending lists hold the numbers not yet placed.
std::vector<lsc_region_t> template_t::getRegions() const {
  std::vector<std::int32_t> pendingConditions;
  std::vector<std::int32_t> pendingUpdates;
  for (const condition_t &c : conditions) {
    pendingConditions.push_back(c.nr);
  }
  for (const update_t &u : updates) {
    pendingUpdates.push_back(u.nr);
  }
  // A number already removed is ignored, which matters because one condition or update can be
  // attached to several messages at the same location.
  auto settle = [](std::vector<std::int32_t> &pending, std::int32_t nr) {
    auto it = std::find(pending.begin(), pending.end(), nr);
    if (it != pending.end()) {
      pending.erase(it);
    }
  };
  // The first match in chart order wins. A second condition at the same place stays pending and
  // gets a region of its own.
  auto conditionAt = [&](std::int32_t location, const instance_line_t *line) -> condition_t * {
    for (const condition_t &c : conditions) {
      if (c.location == location && anchoredOn(c, line)) {
        return const_cast<condition_t *>(&c);
      }
    }
    return nullptr;
  };
  auto updateAt = [&](std::int32_t location, const instance_line_t *line) -> update_t * {
    for (const update_t &u : updates) {
      if (u.location == location && sameLine(u.anchor, line)) {
        return const_cast<update_t *>(&u);
      }
    }
    return nullptr;
  };

  std::vector<lsc_region_t> regions;
  std::int32_t nr = 0;
  for (const message_t &m : messages) {
    lsc_region_t r;
    r.nr = nr++;
    r.message = const_cast<message_t *>(&m);
    // The receiving line is tried before the sending one, so its condition is preferred when both
    // ends have one.
    condition_t *c = conditionAt(m.location, m.dst);
    if (!c) {
      c = conditionAt(m.location, m.src);
    }
    if (c) {
      r.condition = c;
      settle(pendingConditions, c->nr);
    }
    update_t *u = updateAt(m.location, m.dst);
    if (!u) {
      u = updateAt(m.location, m.src);
    }
    if (u) {
      r.update = u;
      settle(pendingUpdates, u->nr);
    }
    regions.push_back(r);
  }
  for (const condition_t &c : conditions) {
    if (std::find(pendingConditions.begin(), pendingConditions.end(), c.nr) ==
        pendingConditions.end()) {
      continue;
    }
    lsc_region_t r;
    r.nr = nr++;
    r.condition = const_cast<condition_t *>(&c);
    // Only the first anchor with an update at this location contributes; updates on the other
    // anchors remain for the last pass unless already placed.
    for (const instance_line_t *anchor : c.anchors) {
      if (update_t *u = updateAt(c.location, anchor)) {
        r.update = u;
        settle(pendingUpdates, u->nr);
        break;
      }
    }
    regions.push_back(r);
  }
  for (const update_t &u : updates) {
    if (std::find(pendingUpdates.begin(), pendingUpdates.end(), u.nr) == pendingUpdates.end()) {
      continue;
    }
    lsc_region_t r;
    r.nr = nr++;
    r.update = const_cast<update_t *>(&u);
    regions.push_back(r);
  }
  return regions;
}

std::vector<lsc_region_t>
instance_line_t::getRegions(const std::vector<lsc_region_t> &regions) const {
  std::vector<lsc_region_t> selected;
  for (const lsc_region_t &r : regions) {
    bool involved =
        (r.hasMessage() && (sameLine(r.message->src, this) || sameLine(r.message->dst, this))) ||
        (r.hasUpdate() && sameLine(r.update->anchor, this)) ||
        (r.hasCondition() && anchoredOn(*r.condition, this));
    if (involved) {
      selected.push_back(r);
    }
  }
  // Regions at equal locations keep their incoming order, and each keeps the number it was given
  // for the whole chart.
  std::stable_sort(selected.begin(), selected.end());
  return selected;
}

lsc_region_t::lsc_region_t()
    : message(&absentMessage), condition(&absentCondition), update(&absentUpdate) {}

std::int32_t lsc_region_t::getLocation() const {
  if (hasMessage()) {
    return message->location;
  }
  if (hasCondition()) {
    return condition->location;
  }
  if (hasUpdate()) {
    return update->location;
  }
  return -1;
}

// Members of one region may carry different flags; the message decides, then the condition, then
// the update.
bool lsc_region_t::isInPrechart() const {
  if (hasMessage()) {
    return message->isInPrechart;
  }
  if (hasCondition()) {
    return condition->isInPrechart;
  }
  if (hasUpdate()) {
    return update->isInPrechart;
  }
  return false;
}

// A cut without regions counts as being in the prechart, since all_of is true for an empty range.
bool lsc_cut_t::isInPrechart() const {
  return std::all_of(regions.begin(), regions.end(),
                     [](const lsc_region_t &r) { return r.isInPrechart(); });
}

// The region need not belong to the cut; both are tested separately.
bool lsc_cut_t::isInPrechart(const lsc_region_t &region) const {
  return isInPrechart() && region.isInPrechart();
}

bool lsc_cut_t::contains(const lsc_region_t &region) const {
  return std::any_of(regions.begin(), regions.end(),
                     [&](const lsc_region_t &r) { return r.nr == region.nr; });
}

// Removes only the first region with that number and does nothing when there is none.
void lsc_cut_t::erase(const lsc_region_t &region) {
  auto it = std::find_if(regions.begin(), regions.end(),
                         [&](const lsc_region_t &r) { return r.nr == region.nr; });
  if (it != regions.end()) {
    regions.erase(it);
  }
}

bool lsc_cut_t::equals(const lsc_cut_t &other) const {
  if (regions.size() != other.regions.size()) {
    return false;
  }
  // Sorting copies of the numbers leaves both cuts in their own order. Numbers 2, 0 equal 0, 2,
  // but 1, 1, 2 differs from 1, 2, 2.
  std::vector<std::int32_t> mine;
  std::vector<std::int32_t> theirs;
  for (const lsc_region_t &r : regions) {
    mine.push_back(r.nr);
  }
  for (const lsc_region_t &r : other.regions) {
    theirs.push_back(r.nr);
  }
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  return mine == theirs;
}

} // namespace VEXA
