// What the arguments of a dynamic template's instance say before any instance is compiled: the
// fewest values the instance holds, and whether a reference argument names storage the model
// declares of the kind the parameter refers to. A state text is checked with them first, so that
// a text the model refuses compiles nothing.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/variable.h"
#include "vexa/kind.h"
#include "vexa/typechecker/type_classes.h"

using VEXA::expression_t;
using VEXA::symbol_t;
using VEXA::type_t;

namespace {

/// Beyond any count a state text can hold; products of array sizes stop growing there.
constexpr std::int64_t kCountCap = std::int64_t{1} << 40;

std::int64_t capped(std::int64_t n) { return std::min(n, kCountCap); }

/// A variable of the model's own that holds an integer of a state, a meta integer or a bit:
/// what an int or bool reference may refer to. The counters the compiler adds for its loops are
/// not, nor are constants, clocks and channels.
bool holdsModelInteger(const Variable &v) {
  if (const auto *plain = dynamic_cast<const StateVariable *>(&v))
    return dynamic_cast<const ScratchVariable *>(plain) == nullptr;
  return dynamic_cast<const StateBitVariable *>(&v) != nullptr ||
         dynamic_cast<const StateMetaBitVariable *>(&v) != nullptr ||
         dynamic_cast<const SystemMetaVariable *>(&v) != nullptr;
}

/// Names that begin with "#" belong to the checker (its clocks and counters), not the model.
bool checkersOwn(const Variable &v) {
  const std::string name = v.getName();
  return !name.empty() && name[0] == '#';
}

/// The capability of a channel of the table, as the typing of channel parameters ranks it.
std::int32_t capabilityOf(const ChannelInfo &channel) {
  return channel.urgent ? 0 : channel.broadcast ? 1 : 2;
}

} // namespace

/// The values that a template's parameters and local constants are known to take for one set of
/// arguments, by symbol.
struct Compiler::ArgumentBindings {
  std::vector<std::pair<symbol_t, std::int32_t>> values;
  /// Every name the template declares: an expression that still reads one after the known
  /// values are put in cannot be evaluated outside an instance.
  std::set<symbol_t> local;
  /// Set once something that reads only bound values fails to evaluate, or an array size comes
  /// out empty: the compile of an instance with these arguments fails there too.
  bool fails = false;
};

Compiler::ArgumentBindings Compiler::bindArguments(const VEXA::template_t &templ,
                                                   std::span<const std::int32_t> arguments) {
  ArgumentBindings bindings;
  for (std::uint32_t i = 0; i < templ.parameters.getSize(); ++i) {
    const symbol_t parameter = templ.parameters[i];
    bindings.local.insert(parameter);
    if (i < arguments.size() && !parameter.getType().is(VEXA::REF))
      bindings.values.emplace_back(parameter, arguments[i]);
  }
  for (std::uint32_t i = 0; !templ.frame.empty() && i < templ.frame.getSize(); ++i)
    bindings.local.insert(templ.frame[i]);
  // Local constants in declaration order, so that a later one may use an earlier one.
  for (const VEXA::variable_t &variable : templ.variables) {
    const type_t type = variable.uid.getType();
    if (!type.is(VEXA::CONSTANT) || !type.isIntegral() || variable.expr.empty())
      continue;
    if (const std::optional<std::int32_t> value = evaluateBound(variable.expr, bindings))
      bindings.values.emplace_back(variable.uid, *value);
  }
  return bindings;
}

std::optional<std::int32_t> Compiler::evaluateBound(const expression_t &e,
                                                    ArgumentBindings &bindings) {
  expression_t bound = e;
  for (const auto &[symbol, value] : bindings.values)
    if (bound.readsAnyOf({symbol}))
      bound = substituteConstant(bound, symbol, value);
  if (bound.empty() || bound.readsAnyOf(bindings.local))
    return std::nullopt;
  try {
    return evaluateConstant(bound);
  } catch (const CannotEvaluateExpression &) {
    bindings.fails = true;
  } catch (const CompileError &) {
    bindings.fails = true;
  } catch (const std::exception &) {
    // Anything else is left to the compile of the instance to tell.
  }
  return std::nullopt;
}

std::optional<std::pair<std::int32_t, std::int32_t>>
Compiler::boundRange(const type_t &type, ArgumentBindings &bindings) {
  if (!type.is(VEXA::RANGE))
    return std::nullopt;
  const auto [lowerText, upperText] = type.getRange();
  const std::optional<std::int32_t> lower = evaluateBound(lowerText, bindings);
  const std::optional<std::int32_t> upper = evaluateBound(upperText, bindings);
  if (!lower || !upper)
    return std::nullopt;
  return std::make_pair(*lower, *upper);
}

std::optional<std::int64_t> Compiler::boundCells(const type_t &array, ArgumentBindings &bindings) {
  const std::optional<std::pair<std::int32_t, std::int32_t>> range =
      boundRange(array.getArraySize(), bindings);
  if (!range)
    return std::nullopt;
  if (range->second < range->first) {
    bindings.fails = true;
    return std::nullopt;
  }
  return std::int64_t{range->second} - range->first + 1;
}

std::int64_t Compiler::valueFloor(const type_t &type, ArgumentBindings &bindings) {
  // The kinds in the order in which a declaration is compiled: one value per clock and per
  // integer or boolean of the state, none for constants, meta variables, doubles and channels.
  if (type.is(VEXA::REF) || type.is(VEXA::CHANNEL) || type.is(VEXA::DOUBLE))
    return 0;
  if (type.is(VEXA::CLOCK))
    return 1;
  if (type.is(VEXA::INT) || type.is(VEXA::SCALAR) || type.is(VEXA::BOOL))
    return type.is(VEXA::CONSTANT) || type.is(VEXA::META) ? 0 : 1;
  if (type.is(VEXA::RECORD)) {
    std::int64_t sum = 0;
    for (std::uint32_t i = 0; i < type.getRecordSize(); ++i)
      sum = capped(sum + valueFloor(type.getSub(i), bindings));
    return sum;
  }
  if (type.is(VEXA::ARRAY)) {
    const std::optional<std::int64_t> cells = boundCells(type, bindings);
    if (!cells)
      return 0;
    const std::int64_t each = valueFloor(type.stripLabelsAndRefs(), bindings);
    return each == 0 ? 0 : capped(*cells * std::min(each, kCountCap / *cells + 1));
  }
  return 0;
}

std::optional<std::int64_t> Compiler::instanceValueFloor(std::int32_t index,
                                                         std::span<const std::int32_t> arguments) {
  const VEXA::template_t &templ = dynamicTemplateAt(index);
  ArgumentBindings bindings = bindArguments(templ, arguments);
  std::int64_t floor = 0;
  for (const VEXA::variable_t &variable : templ.variables)
    floor = capped(floor + valueFloor(variable.uid.getType(), bindings));
  if (bindings.fails)
    return std::nullopt;
  return floor;
}

bool Compiler::refersToModelStorage(const type_t &type, std::int32_t number,
                                    ArgumentBindings &bindings) {
  // A dynamic template's references refer to one integer, boolean or broadcast channel each.
  if (number < 0 || number >= System::kDynamicVariableBase)
    return false;
  const Variable *v = system_->getVariable(number);
  if (v == nullptr || checkersOwn(*v))
    return false;
  if (type.is(VEXA::CHANNEL)) {
    if (channelVariables_.count(number) == 0)
      return false;
    const std::vector<ChannelInfo> &channels = getChannels();
    const std::int32_t channel = v->getValue(nullptr);
    return channel >= 1 && static_cast<std::size_t>(channel) <= channels.size() &&
           capabilityOf(channels[static_cast<std::size_t>(channel) - 1]) >=
               VEXA::channelCapability(type);
  }
  if (type.is(VEXA::ARRAY) || type.is(VEXA::RECORD) ||
      !(type.is(VEXA::INT) || type.is(VEXA::SCALAR) || type.is(VEXA::BOOL)) ||
      !holdsModelInteger(*v))
    return false;
  // A bounded reference refers to a variable of the same bounds only.
  if (type.is(VEXA::BOOL))
    return v->getLower() == 0 && v->getUpper() == 1;
  const std::optional<std::pair<std::int32_t, std::int32_t>> range = boundRange(type, bindings);
  return !range || (v->getLower() == range->first && v->getUpper() == range->second);
}

bool Compiler::referenceFits(std::int32_t index, std::span<const std::int32_t> arguments,
                             std::uint32_t parameter) {
  const VEXA::template_t &templ = dynamicTemplateAt(index);
  if (parameter >= templ.parameters.getSize() || parameter >= arguments.size())
    return false;
  const type_t type = templ.parameters[parameter].getType();
  ArgumentBindings bindings = bindArguments(templ, arguments);
  return refersToModelStorage(stripReferences(type), arguments[parameter], bindings);
}
