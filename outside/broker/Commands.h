#pragma once
// The broker's commands: a name (compared without regard to letter case) maps to the function
// that carries it out. Each takes the argument text and gives the reply text (compact JSON with
// "result").
#include <string>

namespace mvgb::broker {

/// Runs the command `apiName`; an unknown name gives "result" false with errCode 1.
std::string RunCommand(const std::string& apiName, const std::string& args);

}  // namespace mvgb::broker
