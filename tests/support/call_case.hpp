// A table row: one call to the module, what it should return and what the
// camera should receive.
#pragma once

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "support/loaded_module.hpp"
#include "support/port.hpp"

#include <gtest/gtest.h>

namespace vazedada::testing {

struct CallCase {
  std::string name;
  std::function<int(const ModuleApi&)> call;
  int result;
  Commands sent;
};

inline std::ostream& operator<<(std::ostream& out, const CallCase& call_case) {
  return out << call_case.name;
}

// gtest names parameterised cases by this.
inline std::string case_name(const ::testing::TestParamInfo<CallCase>& info) {
  std::string name;
  for (const char c : info.param.name) {
    name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  }
  return name;
}

}  // namespace vazedada::testing
