#pragma once

#include "Result.h"

#include <string_view>

namespace JsonCheck {
// A pass over the text before it is parsed into a document: syntax errors with their byte position,
// nesting deeper than the limit (so no later step recurses without bound) and keys given twice in one
// object, which a document would silently reduce to one. Names the place as a JSON pointer.
Failure checkSyntax(std::string_view text, int maxDepth);
} // namespace JsonCheck
