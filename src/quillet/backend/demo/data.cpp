// The order of the draws is part of the data. Inside braces, C++ makes them from left to right.

#include "quillet/backend/demo/data.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/utc_time.h"
#include "base/utf8.h"

namespace quillet::backend::demo {
namespace {

using quillet_core::value::Row;
using quillet_core::value::Value;
using quillet_policy::schema::ColumnInfo;
using quillet_policy::schema::TableInfo;
using quillet_policy::schema::TableKind;
using Int = std::int64_t;
using Rows = std::vector<Row>;

constexpr Int minute = 60, hour = 60 * minute, day = 24 * hour;
constexpr bool required = false;

// Seconds from the samples' "now", 2026-10-28 09:00:00 UTC.
Value ts(Int offset) {
  return base::UtcTime{1'793'178'000 + offset}.format("%Y-%m-%d %H:%M:%S+00");
}

std::optional<std::string> default_for(std::string_view table, const ColumnInfo& column) {
  if (column.name == "id") return fmt::format("nextval('{}_id_seq')", table);
  if (column.name == "active" && column.data_type == "boolean") return "true";
  if (column.name == "is_admin" && column.data_type == "boolean") return "false";
  if (column.name == "created_at") return "now()";
  if (column.name == "plan") return "'free'::text";
  if (column.name == "stock") return "0";
  return std::nullopt;
}

class Assembly {
 public:
  explicit Assembly(std::optional<std::string> schema) : schema_(std::move(schema)) {}

  TableInfo& view(std::string name, Rows rows, std::vector<ColumnInfo> columns) {
    tables_.push_back({.id = {schema_, name},
                       .kind = TableKind::View,
                       .columns = std::move(columns),
                       .row_estimate = std::ssize(rows)});
    db_.rows[name] = std::move(rows);
    return tables_.back();
  }

  void table(std::string name, Rows rows, std::vector<ColumnInfo> columns) {
    TableInfo& info = view(name, std::move(rows), std::move(columns));
    info.kind = TableKind::Table;
    info.primary_key = {info.columns[0].name};
    for (ColumnInfo& column : info.columns) column.default_value = default_for(name, column);
  }

  DemoDb finish() {
    db_.schema = {std::move(tables_), schema_};
    return std::move(db_);
  }

 private:
  std::optional<std::string> schema_;
  std::vector<TableInfo> tables_;
  DemoDb db_;
};

class Shop {
 public:
  Shop(std::uint64_t seed, int divisor) : random_(seed), divisor_(divisor) {
    for (Int i = 0; i < 240 / divisor; ++i) add_user(i);
    for (Int i = 0; i < 48 / std::min(divisor, 4); ++i) add_product(i);
    for (Int i = 0; i < 1284 / divisor; ++i) add_order(i);
    for (Int id = 1; id <= 18 / std::min(divisor, 3); ++id) add_api_key(id);
  }

  DemoDb assemble(std::optional<std::string> schema) && {
    Assembly db(std::move(schema));
    const ColumnInfo id{"id", "integer", required}, user_id{"user_id", "integer", required},
        order_id{"order_id", "bigint", required}, created_at{"created_at", "timestamptz", required};
    db.table("api_keys", std::move(api_keys_),
             {id,
              user_id,
              {"label", "text", required},
              {"key_prefix", "varchar(16)", required},
              {"secret_hash", "text", required},
              created_at,
              {"revoked_at", "timestamptz"}});
    db.table("invoices", std::move(invoices_),
             {id,
              order_id,
              {"number", "varchar(32)", required},
              {"amount_cents", "integer", required},
              {"issued_at", "timestamptz", required},
              {"pdf_url", "text"}});
    db.table("order_items", std::move(order_items_),
             {id,
              order_id,
              {"product_id", "integer", required},
              {"quantity", "integer", required},
              {"unit_price_cents", "integer", required}});
    db.table("orders", std::move(orders_),
             {{"id", "bigint", required},
              user_id,
              {"status", "text", required},
              {"total_cents", "integer", required},
              {"currency", "char(3)", required},
              created_at,
              {"shipped_at", "timestamptz"},
              {"note", "text"}});
    db.table("products", std::move(products_),
             {id,
              {"sku", "varchar(16)", required},
              {"name", "text", required},
              {"price_cents", "integer", required},
              {"stock", "integer", required},
              {"active", "boolean", required},
              created_at});
    db.table("users", std::move(users_),
             {id,
              {"name", "text", required},
              {"email", "varchar(255)", required},
              {"ssn", "varchar(11)"},
              {"password_hash", "text", required},
              {"plan", "text", required},
              {"country", "char(2)", required},
              created_at,
              {"last_login_at", "timestamptz"},
              {"is_admin", "boolean", required}});
    db.view("active_users", std::move(active_users_),
            {{"id", "integer"},
             {"name", "text"},
             {"email", "varchar(255)"},
             {"last_login_at", "timestamptz"}});
    Rows summaries;
    for (const auto& [user, summary] : summaries_)
      summaries.push_back({user, summary.orders, summary.revenue, ts(summary.last)});
    db.view("order_summaries", std::move(summaries),
            {{"user_id", "integer"},
             {"orders", "bigint"},
             {"revenue_cents", "bigint"},
             {"last_order_at", "timestamptz"}});
    return db.finish();
  }

 private:
  struct Summary {
    Int orders = 0;
    Int revenue = 0;
    Int last = INT64_MIN;
  };

  bool percent_above(Int threshold) { return random_.below(100) > threshold; }
  Int some_user() { return random_.below(std::ssize(users_)) + 1; }
  std::string hash() { return fmt::format("{:016x}", random_.next()); }

  void add_user(Int i) {
    const std::string given =
        random_.pick({"Amara", "Ben",   "Chloe", "Dmitri", "Elena", "Farid", "Greta",  "Hiro",
                      "Ines",  "Jonas", "Keiko", "Liam",   "Maya",  "Nils",  "Olivia", "Pablo",
                      "Quinn", "Rosa",  "Sami",  "Tara",   "Umar",  "Vera",  "Wen",    "Yusuf"});
    const std::string surname = random_.pick(
        {"Abara",      "Becker", "Costa",  "de Vries", "Eriksen",   "Fontaine", "Garcia",
         "Hale-Brown", "Ito",    "Jensen", "Kowalski", "Lindqvist", "Moreau",   "Nakamura",
         "Okafor",     "Petrov", "Rossi",  "Silva",    "Tanaka",    "Weber"});
    const std::string domain = random_.pick({"post.example", "inbox.example", "mail.example",
                                             "letters.example", "webmail.example", "acme.example"});
    std::string email = base::utf8::to_lower(fmt::format("{}.{}@{}", given, surname, domain));
    std::erase(email, ' ');
    const std::string name = given + ' ' + surname;

    const Int created = -400 * day + (i * 2400 + random_.below(900)) * minute;
    Value last_login, ssn;
    if (percent_above(17)) {
      const Int ago = random_.below(43200) * minute;
      last_login = ts(-ago);
      if (ago < 14 * day) active_users_.push_back({i + 1, name, email, last_login});
    }
    if (percent_above(29)) {
      const Int groups[] = {random_.below(900) + 100, random_.below(90) + 10,
                            random_.below(9000) + 1000};
      ssn = fmt::format("{}-{}-{}", groups[0], groups[1], groups[2]);
    }
    users_.push_back({i + 1, name, email, ssn, "$argon2id$v=19$m=65536,t=3,p=4$" + hash(),
                      random_.pick({"free", "free", "pro", "pro", "team"}),
                      random_.pick({"US", "GB", "DE", "FR", "NL", "CA", "JP", "BR"}), ts(created),
                      last_login, i % 37 == 0});
  }

  void add_product(Int i) {
    constexpr const char* names[] = {
        "Mechanical Keyboard", "Ergonomic Mouse",  "USB-C Hub",     "4K Monitor",
        "Laptop Stand",        "Desk Mat",         "Webcam HD",     "Noise-Cancelling Headphones",
        "Thunderbolt Dock",    "Portable SSD 1TB", "Standing Desk", "Monitor Arm",
        "Wireless Charger",    "Cable Kit",        "Desk Lamp",     "Microphone"};
    constexpr const char* suffixes[] = {"", " Pro", " Mini"};
    prices_.push_back(random_.below(400) * 100 + 1199);
    products_.push_back({i + 1, fmt::format("SKU-{:05}", 10000 + 37 * i),
                         std::string(names[i % 16]) + suffixes[i / 16 % 3], prices_.back(),
                         random_.below(320), percent_above(11), ts(-500 * day + i * 7 * day)});
  }

  void add_order(Int i) {
    const Int id = 10000 + i;
    const Int user = some_user();
    const Int created = -300 * day + (random_.below(300) + 330 * i / divisor_) * minute;
    const std::string status = random_.pick(
        {"paid", "paid", "paid", "shipped", "shipped", "pending", "refunded", "cancelled"});
    Int total = 0;
    for (Int items = random_.below(3) + 1; items > 0; --items) {
      const Int product = random_.below(std::ssize(prices_));
      const Int quantity = random_.below(3) + 1;
      order_items_.push_back(
          {std::ssize(order_items_) + 1, id, product + 1, quantity, prices_[product]});
      total += prices_[product] * quantity;
    }
    const Value shipped =
        status == "shipped" ? ts(created + (random_.below(96) + 6) * hour) : Value();
    orders_.push_back({id, user, status, total, random_.pick({"USD", "USD", "USD", "EUR", "GBP"}),
                       ts(created), shipped,
                       percent_above(84)
                           ? Value(random_.pick({"Gift wrap please", "Leave at the door",
                                                 "Call before delivery", "Fragile"}))
                           : Value()});
    if (status == "paid" || status == "shipped") add_invoice(id, total, created);

    Summary& summary = summaries_[user];
    summary = {summary.orders + 1, summary.revenue + total, std::max(summary.last, created)};
  }

  void add_invoice(Int order, Int total, Int ordered) {
    const Int id = std::ssize(invoices_) + 1;
    invoices_.push_back(
        {id, order, fmt::format("INV-2026-{:05}", id), total, ts(ordered + 3 * minute),
         percent_above(19) ? Value(fmt::format("https://billing.acme.example/i/{:08x}.pdf",
                                               random_.next() & 0xFFFFFFFF))
                           : Value()});
  }

  void add_api_key(Int id) {
    api_keys_.push_back(
        {id, some_user(),
         random_.pick({"CI deploy", "Zapier", "Local dev", "Mobile app", "Data export"}),
         fmt::format("acme_live_{:04x}", random_.next() & 0xFFFF),
         ("sha256:" + hash()).append(hash()), ts(-random_.below(200) * day),
         percent_above(24) ? Value() : ts(-random_.below(20) * day)});
  }

  Xorshift random_;
  const int divisor_;
  Rows users_, active_users_, products_, orders_, order_items_, invoices_, api_keys_;
  std::vector<Int> prices_;
  std::map<Int, Summary> summaries_;
};

}  // namespace

Row inserted_row(const TableInfo& table, const Rows& rows,
                 const quillet_core::db::ColumnValues& values) {
  Row row(table.columns.size());
  if (row.empty()) return row;
  std::optional<Int> highest;
  for (const Row& each : rows) {
    const auto* id = each.empty() ? nullptr : each[0].get_if<Int>();
    if (id) highest = std::max(highest.value_or(*id), *id);
  }
  row[0] = std::min(highest.value_or(0), INT64_MAX - 1) + 1;
  for (std::size_t column = 0; column < row.size(); ++column) {
    const auto given = std::ranges::find(values, table.columns[column].name,
                                         &quillet_core::db::ColumnValues::value_type::first);
    if (given != values.end()) row[column] = given->second;
  }
  return row;
}

const TableInfo* DemoDb::table(std::string_view name) const {
  return schema.table({schema.default_schema(), std::string(name)});
}

DemoDb shop(std::optional<std::string> schema, std::uint64_t seed, int divisor) {
  return Shop(seed, divisor).assemble(std::move(schema));
}

DemoDb analytics() {
  Xorshift random(0x9e3779b97f4a7c15);
  Rows events, sessions;
  for (Int i = 0; i < 2000; ++i) {
    events.push_back(
        {i + 1, random.pick({"page_view", "signup", "checkout", "add_to_cart", "search"}),
         random.below(240) + 1, random.pick({"/", "/pricing", "/docs", "/cart", "/checkout"}),
         ts((i - 2000) * minute)});
  }
  for (Int i = 0; i < 400; ++i) {
    sessions.push_back({i + 1, random.below(240) + 1,
                        random.pick({"Safari", "Chrome", "Firefox", "Edge"}),
                        random.below(1800) + 5, ts(5 * (i - 400) * minute)});
  }
  Assembly db("analytics");
  db.table("events", std::move(events),
           {{"id", "bigint", required},
            {"name", "varchar(64)", required},
            {"user_id", "int"},
            {"path", "varchar(255)"},
            {"at", "datetime", required}});
  db.table("sessions", std::move(sessions),
           {{"id", "bigint", required},
            {"user_id", "int"},
            {"browser", "varchar(32)"},
            {"seconds", "int", required},
            {"started_at", "datetime", required}});
  return db.finish();
}

}  // namespace quillet::backend::demo
