// Table-driven tests: a row of a case table is a struct whose first field is `const char* name`.
// In the namespace of the rows, `using testsupport::PrintTo;` makes a row print as its name (in the
// test list and in failures, instead of a dump of its bytes), and testsupport::caseName names the
// instantiated tests after their rows.
#pragma once

#include <ostream>
#include <string>

namespace testsupport {

template <class Case>
concept NamedCase = requires(const Case& c) {
    std::string(c.name);
};

template <NamedCase Case> void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// INSTANTIATE_TEST_SUITE_P(Cases, Suite, testing::Values(...), testsupport::caseName)
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

} // namespace testsupport
