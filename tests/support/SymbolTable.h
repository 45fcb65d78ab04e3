#pragma once
// The names a shared library exports (what `nm -D --defined-only` lists).
#include <set>
#include <string>

namespace mvgb::test {

std::set<std::string> DefinedDynamicSymbols(const std::string& library);

}  // namespace mvgb::test
