/*
 * Prints a location variable as number, `location` marker, urgency and name; a null location
 * leaves urgency blank.
 */
#include <ostream>

#include "model/location.h"
#include "model/variable.h"

void LocationVariable::print(std::ostream &out) const {
  out << number_ << ":location:";
  if (location_ != nullptr && location_->isUrgent()) {
    out << "urgent";
  } else if (location_ != nullptr && location_->isCommitted()) {
    out << "committed";
  }
  out << ":" << name_;
}
