// The guard's lexer at the edges of what a token can hold.
#include "quillet_policy/sql/lexer.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "quillet_policy/verdict.h"

namespace quillet_policy {
namespace {

using testing::HasSubstr;

// A token keeps its place as an offset and a 24-bit length: one that length can't hold is refused,
// never cut short (the check's own input is far smaller, but the plan it reads again may not be).
TEST(Lexer, ATokenLongerThanItsLengthHoldsIsRefused) {
  sql::Arena arena;
  for (const std::size_t bytes : {(std::size_t(1) << 24) - 1, std::size_t(1) << 24}) {
    const std::string text = "SELECT '" + std::string(bytes - 2, 'a') + "', 1";
    try {
      const std::vector<sql::Token> tokens = sql::tokenize(text, model::Dialect::Postgres, arena);
      ASSERT_EQ(tokens.size(), 5u);
      EXPECT_EQ(tokens[1].source(text).size(), bytes);
      EXPECT_EQ(tokens[3].source(text), "1");
    } catch (const verdict::Denial& denial) {
      EXPECT_EQ(bytes, std::size_t(1) << 24);
      EXPECT_THAT(denial.reason, HasSubstr("a token is too long to check"));
      continue;
    }
    EXPECT_LT(bytes, std::size_t(1) << 24);
  }
}

}  // namespace
}  // namespace quillet_policy
