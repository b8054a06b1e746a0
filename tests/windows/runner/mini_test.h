// A small test runner for the Windows test host, where GoogleTest is not
// at hand: TEST, TEST_F and the EXPECT_ / ASSERT_ macros the tests use,
// with the same meaning. RunAllTests() prints every test's outcome and a
// closing "N passed, N failed" line.
#ifndef SPMORV_TESTS_WINDOWS_RUNNER_MINI_TEST_H_
#define SPMORV_TESTS_WINDOWS_RUNNER_MINI_TEST_H_

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

namespace testing {

class Test {
 public:
  // The runner deletes each test through a Test pointer, so the fixture's own destructor must be
  // reached virtually.
  virtual ~Test() = default;
  virtual void SetUp() {}
  virtual void TearDown() {}
  virtual void TestBody() = 0;
};

}  // namespace testing

namespace mini_test {

using Factory = ::testing::Test* (*)();

// Built as one static object per test, purely for its effect of adding the test to the registry
// before main runs.
struct Registrar {
  Registrar(const char* suite, const char* name, Factory factory);
};

// One failed (or skipping) check: reported when the full expression ends.
class Reporter {
 public:
  Reporter(const char* file, int line, std::string what, bool skip = false);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Returning an lvalue reference lets further << calls chain and keeps the result acceptable to
  // Fatal's assignment.
  template <typename T>
  Reporter& operator<<(const T& value) {
    message_ << value;
    return *this;
  }

 private:
  // Kept as a pointer, not copied: the macros pass __FILE__, a literal that lives as long as the
  // program.
  const char* file_;
  int line_;
  std::string what_;
  bool skip_;
  std::ostringstream message_;
};

// Turns a fatal check's report into a `return` of the test body.
struct Fatal {
  // The const reference binds both to a bare Reporter temporary and to the lvalue its << returns.
  // The void result makes `return Fatal() = ...` valid only in functions returning void, so
  // ASSERT_ checks cannot stand in a helper that returns a value.
  void operator=(const Reporter&) {}
};

struct Result {
  bool ok;
  std::string what;  // filled only when !ok
};

// The first matching branch wins, so the special cases must stay ahead of the general << branch.
// Character units print as code points: char16_t 0x4E2D gives "U+4e2d".
template <typename T>
std::string Print(const T& value) {
  std::ostringstream out;
  if constexpr (std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
                std::is_same_v<T, wchar_t>) {
    out << "U+" << std::hex << static_cast<unsigned long>(value);
  } else if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, std::wstring>) {
    out << "u\"";
    for (auto c : value) {
      // Printable ASCII stays readable and other units are escaped, so u"A" followed by 0x4E2D
      // prints as u"A\x4e2d".
      if (c >= 0x20 && c < 0x7F) {
        out << static_cast<char>(c);
      } else {
        out << "\\x" << std::hex << static_cast<unsigned long>(c) << std::dec;
      }
    }
    out << "\"";
  } else if constexpr (requires { value.has_value(); *value; }) {
    // An optional prints as its content by recursion, so the inner type gets its own branch: an
    // optional unsigned char holding 7 prints "7".
    if (!value.has_value()) return "nullopt";
    return Print(*value);
  } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>) {
    // As an int, a byte of 65 prints "65" rather than the letter A.
    out << static_cast<int>(value);
  } else if constexpr (requires(std::ostream& os) { os << value; }) {
    // Types without a stream operator fall through to the fixed text below, so they can still be
    // compared in checks.
    out << value;
  } else {
    out << "(a value that cannot be printed)";
  }
  return out.str();
}

// Each operand is evaluated once, where the macro stands.
#define MINI_TEST_OPERATOR(Name, op)                                                   \
  struct Name {                                                                        \
    static constexpr const char* kText = #op;                                          \
    template <typename A, typename B>                                                  \
    bool operator()(const A& a, const B& b) const {                                    \
      return a op b;                                                                   \
    }                                                                                  \
  };
// Each use defines a stateless functor: Op() does the comparison and Op::kText supplies the sign
// for the failure message.
MINI_TEST_OPERATOR(Eq, ==)
MINI_TEST_OPERATOR(Ne, !=)
MINI_TEST_OPERATOR(Lt, <)
MINI_TEST_OPERATOR(Le, <=)
MINI_TEST_OPERATOR(Gt, >)
MINI_TEST_OPERATOR(Ge, >=)
#undef MINI_TEST_OPERATOR

template <typename Op, typename A, typename B>
Result Compare(const char* a_text, const char* b_text, const A& a, const B& b) {
  // Operands are printed only once the comparison has failed. With x equal to 2, EXPECT_EQ(x, 3)
  // reports "Expected: x == 3" and "actual: 2 vs 3".
  if (Op()(a, b)) return {true, {}};
  return {false, std::string("Expected: ") + a_text + " " + Op::kText + " " + b_text +
                     "\n    actual: " + Print(a) + " vs " + Print(b)};
}

inline Result CompareStrings(const char* a_text, const char* b_text, const char* a,
                             const char* b) {
  // strcmp must not see a null pointer, so when either side is null the pointers themselves are
  // compared: null equals null, and null differs from "".
  const bool equal = (a == nullptr || b == nullptr) ? a == b : std::strcmp(a, b) == 0;
  if (equal) return {true, {}};
  return {false, std::string("Expected: ") + a_text + " equals " + b_text + "\n    actual: \"" +
                     (a ? a : "(null)") + "\" vs \"" + (b ? b : "(null)") + "\""};
}

inline Result Truth(bool value, bool expected, const char* text) {
  if (value == expected) return {true, {}};
  return {false, std::string("Expected ") + (expected ? "true: " : "false: ") + text};
}

// Runs every registered test whose "Suite.Name" contains `filter` (null:
// all). Returns the number of failed tests.
int RunAllTests(const char* filter);

}  // namespace mini_test

// TEST_F(WinStoreTest, Foo) yields the class WinStoreTest_Foo_Test, so a suite and name pair can
// be used only once in a scope.
#define MINI_TEST_CLASS(suite, name) suite##_##name##_Test

// The expansion ends in a function header without a body, so the braces written after TEST(...)
// become TestBody. The lambda captures nothing and therefore converts to the plain Factory
// pointer. Deriving from the fixture gives the body access to its protected members.
#define MINI_TEST_DEFINE(suite, name, base)                                               \
  class MINI_TEST_CLASS(suite, name) : public base {                                      \
   public:                                                                                \
    void TestBody() override;                                                             \
  };                                                                                      \
  static const ::mini_test::Registrar suite##_##name##_registrar(                         \
      #suite, #name, []() -> ::testing::Test* { return new MINI_TEST_CLASS(suite, name); }); \
  void MINI_TEST_CLASS(suite, name)::TestBody()

#define TEST(suite, name) MINI_TEST_DEFINE(suite, name, ::testing::Test)
#define TEST_F(fixture, name) MINI_TEST_DEFINE(fixture, name, fixture)

// The whole check is one statement whose inner if already has its else, so a caller's `if (x)
// EXPECT_TRUE(y); else ...` keeps its own else; the switch wrapper quiets compilers that warn
// about such nesting. The macro ends at the Reporter without a semicolon, which lets the caller
// append `<< "text"`.
#define MINI_TEST_CHECK(result, on_failure)                                 \
  switch (0)                                                                \
  case 0:                                                                   \
  default:                                                                  \
    if (const ::mini_test::Result mini_test_result = (result); mini_test_result.ok) \
      ;                                                                     \
    else                                                                    \
      on_failure ::mini_test::Reporter(__FILE__, __LINE__, mini_test_result.what)

#define MINI_TEST_NONFATAL
// Assignment binds more loosely than <<, so text streamed after the macro reaches the Reporter
// before Fatal takes it and the function returns.
#define MINI_TEST_FATAL return ::mini_test::Fatal() =

// The operands have already passed through EXPECT_EQ or a sibling when they are turned into text
// here, so a macro used as an operand shows up expanded in the message.
#define MINI_TEST_COMPARE(Op, a, b, on_failure) \
  MINI_TEST_CHECK(::mini_test::Compare<::mini_test::Op>(#a, #b, a, b), on_failure)

#define EXPECT_EQ(a, b) MINI_TEST_COMPARE(Eq, a, b, MINI_TEST_NONFATAL)
#define EXPECT_NE(a, b) MINI_TEST_COMPARE(Ne, a, b, MINI_TEST_NONFATAL)
#define EXPECT_LT(a, b) MINI_TEST_COMPARE(Lt, a, b, MINI_TEST_NONFATAL)
#define EXPECT_LE(a, b) MINI_TEST_COMPARE(Le, a, b, MINI_TEST_NONFATAL)
#define EXPECT_GT(a, b) MINI_TEST_COMPARE(Gt, a, b, MINI_TEST_NONFATAL)
#define EXPECT_GE(a, b) MINI_TEST_COMPARE(Ge, a, b, MINI_TEST_NONFATAL)
#define ASSERT_EQ(a, b) MINI_TEST_COMPARE(Eq, a, b, MINI_TEST_FATAL)
#define ASSERT_NE(a, b) MINI_TEST_COMPARE(Ne, a, b, MINI_TEST_FATAL)
#define ASSERT_LT(a, b) MINI_TEST_COMPARE(Lt, a, b, MINI_TEST_FATAL)
#define ASSERT_LE(a, b) MINI_TEST_COMPARE(Le, a, b, MINI_TEST_FATAL)
#define ASSERT_GT(a, b) MINI_TEST_COMPARE(Gt, a, b, MINI_TEST_FATAL)
#define ASSERT_GE(a, b) MINI_TEST_COMPARE(Ge, a, b, MINI_TEST_FATAL)

// The cast accepts types with an explicit conversion to bool, such as smart pointers and
// optionals.
#define EXPECT_TRUE(c) MINI_TEST_CHECK(::mini_test::Truth(static_cast<bool>(c), true, #c), MINI_TEST_NONFATAL)
#define EXPECT_FALSE(c) MINI_TEST_CHECK(::mini_test::Truth(static_cast<bool>(c), false, #c), MINI_TEST_NONFATAL)
#define ASSERT_TRUE(c) MINI_TEST_CHECK(::mini_test::Truth(static_cast<bool>(c), true, #c), MINI_TEST_FATAL)
#define ASSERT_FALSE(c) MINI_TEST_CHECK(::mini_test::Truth(static_cast<bool>(c), false, #c), MINI_TEST_FATAL)
#define EXPECT_STREQ(a, b) \
  MINI_TEST_CHECK(::mini_test::CompareStrings(#a, #b, (a), (b)), MINI_TEST_NONFATAL)

#define ADD_FAILURE() ::mini_test::Reporter(__FILE__, __LINE__, "Failed")
#define FAIL() MINI_TEST_FATAL ::mini_test::Reporter(__FILE__, __LINE__, "Failed")
// The final true marks the test as skipped instead of failed. The return leaves only the current
// function, but from SetUp the runner then passes over the body too.
#define GTEST_SKIP() MINI_TEST_FATAL ::mini_test::Reporter(__FILE__, __LINE__, "Skipped", true)

#endif  // SPMORV_TESTS_WINDOWS_RUNNER_MINI_TEST_H_
