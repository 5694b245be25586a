#pragma once

// A strict JSON syntax check (RFC 8259), enough to tell that a report parses,
// written here without a JSON library (support/json_tree.h reads values).
#include <string>

namespace varnolt::test {

// True when `text` is exactly one JSON value, with nothing around it but
// white space.
bool json_parses(const std::string& text);

} // namespace varnolt::test
