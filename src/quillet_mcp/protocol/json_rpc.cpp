#include "quillet_mcp/protocol/json_rpc.h"

#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quillet_core/json_text.h"

namespace quillet_mcp::protocol {
namespace {

constexpr std::size_t deepest_nesting = 64;

class DocumentBuilder final : public Json::json_sax_t {
 public:
  explicit DocumentBuilder(Json& document) : next_(&document) {}

  const std::string& problem() const { return problem_; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(std::int64_t value) override { return add(value); }
  bool number_unsigned(std::uint64_t value) override { return add(value); }
  bool number_float(double value, const std::string&) override { return add(value); }
  bool string(std::string& value) override { return add(std::move(value)); }
  bool binary(Json::binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(std::string& name) override {
    Container& object = open_.back();
    if (object.value->contains(name)) object.repeated_keys.push_back(name);
    next_ = &(*object.value)[name];
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const Json::exception&) override {
    problem_ = fmt::format("malformed JSON at byte {}", position);
    return false;
  }

 private:
  struct Container {
    Json* value;
    std::vector<std::string> repeated_keys;
  };

  bool add(Json value) {
    if (!open_.empty() && open_.back().value->is_array()) {
      next_ = &open_.back().value->emplace_back();
    }
    *next_ = std::move(value);
    return true;
  }

  bool open(Json container) {
    if (open_.size() == deepest_nesting) {
      problem_ = fmt::format("JSON nested more than {} levels deep", deepest_nesting);
      return false;
    }
    add(std::move(container));
    open_.push_back({next_});
    return true;
  }

  bool close() {
    for (const std::string& name : open_.back().repeated_keys) {
      (*open_.back().value)[name] = Json(Json::value_t::discarded);
    }
    open_.pop_back();
    return true;
  }

  Json* next_;
  std::vector<Container> open_;
  std::string problem_;
};

}  // namespace

std::expected<Json, RpcError> parse_json(std::string_view text) {
  Json document;
  DocumentBuilder builder(document);
  if (!Json::sax_parse(text, &builder)) {
    return std::unexpected(RpcError{RpcError::Code::ParseError, builder.problem()});
  }
  return document;
}

const Json& member(const Json& object, const char* key) {
  static const Json missing;
  const auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

Message::Message(const Json& json)
    : id(id_text(member(json, "id"))), params(member(json, "params")) {
  if (member(json, "jsonrpc") != "2.0") return;
  if (const Json& name = member(json, "method"); name.is_string()) {
    method = name.get_ref<const std::string&>();
    if (!json.contains("id")) kind = Kind::Notification;
    if (id != "null") kind = Kind::Request;
  } else if (json.contains("result") || json.contains("error")) {
    kind = Kind::Response;
  }
}

std::string id_text(const Json& id) {
  return id.is_string() || id.is_number_integer() ? id.dump() : "null";
}

std::string result_message(std::string_view id, std::string_view result) {
  return fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":{}}})", id, result);
}

std::string error_message(std::string_view id, const RpcError& error) {
  std::string message;
  quillet_core::append_json_string(message, error.message);
  return fmt::format(R"({{"error":{{"code":{},"message":{}}},"id":{},"jsonrpc":"2.0"}})",
                     std::to_underlying(error.code), message, id);
}

}  // namespace quillet_mcp::protocol
