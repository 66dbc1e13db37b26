#include <ostream>

#include "model/variable.h"

// The location records are built with the rest of the runtime system; the layout listing marks an
// urgent or committed location once they are part of the library.
#if __has_include("model/location.h")
#include "model/location.h"
#define KARVEL_MODEL_HAS_LOCATION 1
#endif

void LocationVariable::print(std::ostream &out) const {
  out << number_ << ":location:";
#ifdef KARVEL_MODEL_HAS_LOCATION
  if (location_ != nullptr && location_->isUrgent()) {
    out << "urgent";
  } else if (location_ != nullptr && location_->isCommitted()) {
    out << "committed";
  }
#endif
  out << ":" << name_;
}
