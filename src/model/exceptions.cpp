/*
 * Builds the exceptions by handing the message to the standard base class, which keeps it for
 * `what()`, and storing any text range or context beside it.
 */
#include "model/exceptions.h"

#include <boost/format.hpp>

Bug::Bug(const std::string &message) : std::logic_error(message) {}

Bug::Bug(const char *message) : std::logic_error(message) {}

// `str()` throws a Boost exception by default when the pattern still lacks arguments, so feed them
// all before constructing the Bug.
Bug::Bug(const boost::format &message) : std::logic_error(message.str()) {}

RuntimeError::RuntimeError(const std::string &message) : std::runtime_error(message) {}

InitialStateUndefinedException::InitialStateUndefinedException()
    : std::runtime_error("The initial state is undefined") {}

// Start and end are stored as given, without checking their order.
CompileError::CompileError(const std::string &message, std::int32_t start, std::int32_t end)
    : std::runtime_error(message), position_(start, end) {}

CannotEvaluateExpression::CannotEvaluateExpression(const std::string &message, std::int32_t start,
                                                   std::int32_t end, const std::string &context,
                                                   std::int32_t extra)
    : std::runtime_error(message), position_(start, end), context_(context), extra_(extra) {}
