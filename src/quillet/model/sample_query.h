// The statement the SQL tab starts with: revenue per customer, the one join that the demo's sample
// data answers.
#pragma once

#include <string_view>

namespace quillet::model {

inline constexpr std::string_view sample_query =
    "SELECT u.name, u.email, count(o.id) AS orders,\n"
    "       sum(o.total_cents) / 100.0 AS revenue\n"
    "  FROM users u\n"
    "  JOIN orders o ON o.user_id = u.id\n"
    " WHERE o.status = 'paid'\n"
    " GROUP BY u.id\n"
    " ORDER BY revenue DESC\n"
    " LIMIT 50;";

}  // namespace quillet::model
