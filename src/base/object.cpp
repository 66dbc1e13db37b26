/*
 * Deletes a counted object by default, so it must come from new.
 */
#include "base/object.h"

namespace base {

Object::~Object() = default;

void Object::destroy() { delete this; }

} // namespace base
