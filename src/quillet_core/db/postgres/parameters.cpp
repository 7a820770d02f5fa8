/*
 * Turns values into the parallel arrays that libpq's parameter calls take, one entry in each per
 * placeholder, and sends them with a statement. Sending only queues the query; its results are
 * still to be collected.
 */
#include "quillet_core/db/postgres/parameters.h"

#include "base/number.h"

namespace quillet_core::db::postgres {
namespace {

constexpr Oid kByteaOid = 17;

}  // namespace

DriverResult<Parameters> Parameters::of(std::span<const value::Value> values) {
  Parameters parameters;
  for (const value::Value& value : values) {
    const auto* bytes = value.get_if<value::Bytes>();
    std::optional<std::string> text = bytes ? bytes->data : value.display();
    // libpq reads a text parameter up to its first NUL and ignores its length: "a\0b" would be
    // bound as "a". Binary parameters go by length.
    if (!bytes && text && text->contains('\0')) {
      return driver_error("PostgreSQL can't store a NUL character in text");
    }
    // InvalidOid leaves the server to infer the placeholder's type.
    parameters.types_.push_back(bytes ? kByteaOid : InvalidOid);
    parameters.formats_.push_back(bytes ? 1 : 0);
    parameters.lengths_.push_back(text ? base::saturate_cast<int>(text->size()) : 0);
    parameters.texts_.push_back(std::move(text));
  }
  return parameters;
}

bool Parameters::send(PGconn* handle, const std::string& sql) const {
  const std::vector<const char*> pointers = values();
  return PQsendQueryParams(handle, sql.c_str(), static_cast<int>(texts_.size()), types_.data(),
                           pointers.data(), lengths_.data(), formats_.data(), 0) == 1;
}

bool Parameters::send_prepared(PGconn* handle, const char* name) const {
  const std::vector<const char*> pointers = values();
  // Takes no types: they were settled when the statement was prepared.
  return PQsendQueryPrepared(handle, name, static_cast<int>(texts_.size()), pointers.data(),
                             lengths_.data(), formats_.data(), 0) == 1;
}

std::vector<const char*> Parameters::values() const {
  std::vector<const char*> pointers;
  pointers.reserve(texts_.size());
  // A null pointer binds SQL NULL; empty text keeps a pointer to "". The pointers borrow from
  // `texts_`.
  for (const auto& text : texts_) pointers.push_back(text ? text->c_str() : nullptr);
  return pointers;
}

}  // namespace quillet_core::db::postgres
