/*
 * Gives dialects their stored words, and table ids their display text and hash.
 */
#include "quillet_data/table_id.h"

#include <array>
#include <utility>

namespace quillet_data {

std::string_view stored_name(Dialect dialect) {
  constexpr std::array names{"postgres", "my_sql", "sqlite"};
  // The enumerator's value is the index, so the array must keep Dialect's order.
  return names[std::to_underlying(dialect)];
}

std::string TableId::display() const {
  return schema ? *schema + "." + name : name;
}

}  // namespace quillet_data

std::size_t std::hash<quillet_data::TableId>::operator()(
    const quillet_data::TableId& id) const noexcept {
  return std::hash<std::optional<std::string>>{}(id.schema) * 31 +
         std::hash<std::string>{}(id.name);
}
