/*
 * Turns the rows that MySQL's client library delivers into typed cells, one row at a time. Each
 * result column is classified once from its metadata, and that class decides how the text of its
 * cells is decoded. Prepared statements write each row into bound buffers and have longer cells
 * fetched again, while plain text statements view the library's own row memory; both then decode
 * through `Column`. A row must have been reached with `advance` before its size or cells are asked
 * for, and the next `advance` replaces it.
 */
#include "quillet_core/db/mysql/rows.h"

#include <array>

#include "base/number.h"
#include "base/utf8.h"
#include "quillet_core/db/decode.h"

namespace quillet_core::db::mysql {
namespace {

using value::Value;

constexpr unsigned binary_charset = 63;

/// As much of a cell as `chars` characters of its text form can show: four bytes a character at the
/// most, and two characters a byte.
std::size_t start_size(std::uint64_t length, std::size_t chars) {
  // Dividing the length rather than multiplying `chars` first keeps a huge `chars` from
  // overflowing. The result never exceeds `length`: with `chars` at 10, a cell of 40 bytes gives
  // 40 and is whole, and one of 41 gives 40 and is a part.
  return chars > length / 4 ? static_cast<std::size_t>(length) : 4 * chars;
}

Value read_cell(const Column& column, std::string_view start, std::uint64_t length,
                std::size_t chars, std::size_t index, Rows::Cuts& cut) {
  std::optional<std::uint64_t> full_size;
  Value cell = column.decode_start(start, length, chars, full_size);
  if (full_size) cut.emplace_back(index, *full_size);
  return cell;
}

/// The binary protocol keeps every digit of a float, which the text protocol doesn't. All other
/// types are left to the driver to turn into text.
class PreparedRows final : public Rows {
 public:
  // The library copies the bind structures, so `binds` may go when this returns, but they point
  // into `cells_`, which must therefore never be resized afterwards.
  PreparedRows(MYSQL_STMT* statement, MYSQL_RES& metadata, std::optional<int> utc_offset)
      : Rows(metadata, utc_offset), statement_(statement), cells_(columns().size()) {
    std::vector<MYSQL_BIND> binds(cells_.size());
    for (std::size_t column = 0; column < cells_.size(); ++column) {
      Cell& cell = cells_[column];
      MYSQL_BIND& bind = binds[column];
      // A FLOAT is bound as a double too. Widening it is exact, so `current` can narrow it back
      // without loss.
      const bool floating = columns()[column].is_floating();
      bind.buffer_type = floating ? MYSQL_TYPE_DOUBLE : MYSQL_TYPE_STRING;
      bind.buffer = floating ? static_cast<void*>(&cell.number) : cell.text.data();
      bind.buffer_length = floating ? sizeof cell.number : cell.text.size();
      bind.length = &cell.length;
      bind.is_null = &cell.is_null;
      bind.error = &cell.is_cut;
    }
    mysql_stmt_bind_result(statement, binds.data());
  }

  std::uint64_t size() const override {
    std::uint64_t total = 0;
    // A null cell counts nothing, whatever its `length` holds.
    for (const Cell& cell : cells_) total += cell.is_null ? 0 : cell.length;
    return total;
  }

  Step advance() override {
    const int status = mysql_stmt_fetch(statement_);
    // Truncation is no failure here: it tells of a cell longer than its buffer, which `current`
    // fetches again.
    if (status == 0 || status == MYSQL_DATA_TRUNCATED) return Step::Row;
    return status == MYSQL_NO_DATA ? Step::End : Step::Failed;
  }

  value::Row current(std::span<const std::size_t> chars, Cuts& cut) override {
    value::Row row(cells_.size());
    for (unsigned column = 0; column < cells_.size(); ++column) {
      const Cell& cell = cells_[column];
      if (cell.is_null) continue;
      if (columns()[column].is_floating()) {
        row[column] = columns()[column].is_single()
                          ? decode::single_precision(static_cast<float>(cell.number))
                          : cell.number;
        continue;
      }
      // Declared outside the branch because `text` may view it until the cell is decoded.
      std::string fetched;
      if (cell.length > cell.text.size()) {
        // A cell of 10,000 bytes with 100 characters wanted fetches 400 bytes, not the whole.
        fetched = fetch_start(column, start_size(cell.length, chars[column]));
      }
      const std::string_view text = cell.length <= cell.text.size()
                                        ? std::string_view(cell.text.data(), cell.length)
                                        : std::string_view(fetched);
      row[column] = read_cell(columns()[column], text, cell.length, chars[column], column, cut);
    }
    return row;
  }

 private:
  // The library's targets for one column of the current row. `length` is the cell's full length
  // even where `text` holds only its first 256 bytes, which is how a cut is noticed.
  struct Cell {
    std::array<char, 256> text;
    double number;
    unsigned long length;
    my_bool is_null;
    my_bool is_cut;
  };

  std::string fetch_start(unsigned column, std::size_t size) {
    std::string text(size, '\0');
    MYSQL_BIND bind{};
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = text.data();
    bind.buffer_length = text.size();
    // Offset 0 starts over at the cell's first byte, so the result includes what the bound buffer
    // already had.
    mysql_stmt_fetch_column(statement_, &bind, column, 0);
    return text;
  }

  // Not owned, and it must outlive these rows.
  MYSQL_STMT* statement_;
  std::vector<Cell> cells_;
};

class TextRows final : public Rows {
 public:
  // The base class is initialized first, so it reads the metadata through `result` before the
  // handle is moved into its member.
  TextRows(MYSQL* handle, ResultHandle result, std::optional<int> utc_offset)
      : Rows(*result, utc_offset), handle_(handle), result_(std::move(result)) {}

  std::uint64_t size() const override {
    const unsigned long* lengths = mysql_fetch_lengths(result_.get());
    std::uint64_t total = 0;
    for (std::size_t column = 0; lengths && column < columns().size(); ++column) {
      total += lengths[column];
    }
    return total;
  }

  Step advance() override {
    cells_ = mysql_fetch_row(result_.get());
    if (cells_) return Step::Row;
    // A null row means either the end or a broken read; only the connection's error number tells
    // them apart.
    return mysql_errno(handle_) == 0 ? Step::End : Step::Failed;
  }

  value::Row current(std::span<const std::size_t> chars, Cuts& cut) override {
    const unsigned long* lengths = mysql_fetch_lengths(result_.get());
    value::Row row(columns().size());
    for (std::size_t column = 0; column < row.size(); ++column) {
      // A null pointer is SQL's NULL, while an empty string has a pointer and length 0.
      if (!cells_[column]) continue;
      const std::string_view start(cells_[column], start_size(lengths[column], chars[column]));
      row[column] =
          read_cell(columns()[column], start, lengths[column], chars[column], column, cut);
    }
    return row;
  }

 private:
  MYSQL* handle_;
  ResultHandle result_;
  MYSQL_ROW cells_ = nullptr;
};

}  // namespace

Column::Column(const MYSQL_FIELD& field, std::optional<int> utc_offset) : utc_offset_(utc_offset) {
  description_.name = base::utf8::repair({field.name, field.name_length});
  std::tie(description_.type_name, form_) = classify(field);
}

std::pair<std::string, Column::Form> Column::classify(const MYSQL_FIELD& field) {
  using Class = std::pair<std::string, Form>;
  // A ZEROFILL column's numbers are written out to its width, "00042", which is the text that the
  // column was declared to show and no JSON number can hold.
  const auto integer = [&](std::string name) -> Class {
    return {field.flags & UNSIGNED_FLAG ? name + " UNSIGNED" : name,
            field.flags & ZEROFILL_FLAG ? Form::Text : Form::Integer};
  };
  // TEXT and BLOB types share their type numbers, as do CHAR and BINARY, so only the character set
  // separates text from bytes.
  const auto string = [&](const char* text_name, const char* binary_name) {
    return field.charsetnr == binary_charset ? Class{binary_name, Form::Bytes}
                                             : Class{text_name, Form::Text};
  };
  // ENUM and SET columns arrive with a string type, so their flags must be tested before the
  // switch, which would call them CHAR.
  if (field.flags & ENUM_FLAG) return {"ENUM", Form::Text};
  if (field.flags & SET_FLAG) return {"SET", Form::Text};
  switch (field.type) {
    // BOOLEAN is TINYINT(1), which holds any number from -128 to 127 (or 0 to 255).
    case MYSQL_TYPE_TINY: return integer("TINYINT");
    case MYSQL_TYPE_SHORT: return integer("SMALLINT");
    case MYSQL_TYPE_INT24: return integer("MEDIUMINT");
    case MYSQL_TYPE_LONG: return integer("INT");
    case MYSQL_TYPE_LONGLONG: return integer("BIGINT");
    // Bypasses `integer`, which would make a YEAR flagged unsigned and zero-filled into "YEAR
    // UNSIGNED", kept as text.
    case MYSQL_TYPE_YEAR: return {"YEAR", Form::Integer};
    case MYSQL_TYPE_FLOAT: return {"FLOAT", Form::Float};
    case MYSQL_TYPE_DOUBLE: return {"DOUBLE", Form::Double};
    case MYSQL_TYPE_DECIMAL:
    // Kept as text because a double can't hold every digit of a long DECIMAL.
    case MYSQL_TYPE_NEWDECIMAL: return {"DECIMAL", Form::Text};
    case MYSQL_TYPE_DATE: return {"DATE", Form::Date};
    case MYSQL_TYPE_TIME: return {"TIME", Form::Time};
    case MYSQL_TYPE_DATETIME: return {"DATETIME", Form::DateTime};
    case MYSQL_TYPE_TIMESTAMP: return {"TIMESTAMP", Form::Instant};
    // The value comes as raw bytes, not as digits.
    case MYSQL_TYPE_BIT: return {"BIT", Form::Bytes};
    case MYSQL_TYPE_GEOMETRY: return {"GEOMETRY", Form::Bytes};
    case MYSQL_TYPE_JSON: return {"JSON", Form::Text};
    case MYSQL_TYPE_NULL: return {"NULL", Form::Text};
    case MYSQL_TYPE_STRING: return string("CHAR", "BINARY");
    case MYSQL_TYPE_TINY_BLOB: return string("TINYTEXT", "TINYBLOB");
    case MYSQL_TYPE_BLOB: return string("TEXT", "BLOB");
    case MYSQL_TYPE_MEDIUM_BLOB: return string("MEDIUMTEXT", "MEDIUMBLOB");
    case MYSQL_TYPE_LONG_BLOB: return string("LONGTEXT", "LONGBLOB");
    default: return string("VARCHAR", "VARBINARY");
  }
}

Value Column::decode(std::string_view text) const {
  using decode::as_value;
  // Stays empty for text forms and for text that doesn't parse, and both fall through to the last
  // line. An 18446744073709551615 in a BIGINT UNSIGNED column takes that way.
  std::optional<Value> typed;
  switch (form_) {
    case Form::Text: break;
    case Form::Bytes: return value::Bytes{std::string(text)};
    // An unsigned number beyond the signed range stays text.
    case Form::Integer: typed = as_value(base::parse_number<std::int64_t>(text)); break;
    case Form::Float:
      if (const auto number = base::parse_number<float>(text)) {
        typed = decode::single_precision(*number);
      }
      break;
    case Form::Double: typed = as_value(base::parse_number<double>(text)); break;
    case Form::Date: typed = as_value(decode::iso_date(text)); break;
    case Form::Time: typed = as_value(decode::iso_time(text)); break;
    case Form::DateTime: typed = as_value(decode::iso_datetime(text)); break;
    case Form::Instant:
      // With an offset of 7200, a cell reading 12:00:00 stands for 10:00:00 in UTC.
      typed = as_value(utc_offset_ ? decode::iso_instant(text, *utc_offset_)
                                   : decode::iso_datetime(text));
      break;
  }
  return typed ? *std::move(typed) : decode::text_or_placeholder(text, description_.type_name);
}

Value Column::decode_start(std::string_view start, std::uint64_t full_length, std::size_t chars,
                           std::optional<std::uint64_t>& full_size) const {
  // Equal sizes mean that the whole cell is here, so it can be parsed by its type, and `cut`
  // itself finds whether its text form is too long.
  if (start.size() == full_length) {
    Value cell = decode(start);
    full_size = decode::cut(cell, chars);
    return cell;
  }
  // Only text and bytes are ever this long.
  Value cell = form_ == Form::Bytes ? Value(value::Bytes{std::string(start)})
                                    : decode(decode::whole_characters(start));
  // The size that `cut` gives is dropped, as it would measure only the part at hand. The whole
  // size follows from `full_length`: 1,000 bytes of binary make 2,002 characters, and text counts
  // its own bytes.
  decode::cut(cell, chars);
  full_size = cell.get_if<value::Bytes>() ? 2 + 2 * full_length : full_length;
  return cell;
}

Rows::Rows(MYSQL_RES& metadata, std::optional<int> utc_offset) {
  for (const MYSQL_FIELD& field :
       std::span(mysql_fetch_fields(&metadata), mysql_num_fields(&metadata))) {
    columns_.emplace_back(field, utc_offset);
  }
}

std::unique_ptr<Rows> prepared_rows(MYSQL_STMT* statement, std::optional<int> utc_offset) {
  // Freed on return, which is fine because the rows keep the columns built from it and not the
  // metadata itself.
  const ResultHandle metadata(mysql_stmt_result_metadata(statement));
  return metadata ? std::make_unique<PreparedRows>(statement, *metadata, utc_offset) : nullptr;
}

std::unique_ptr<Rows> text_rows(MYSQL* handle, std::optional<int> utc_offset) {
  // Rows stay on the connection until `advance` reads them, so it can take no other statement
  // until this result is read to its end or freed.
  ResultHandle result(mysql_use_result(handle));
  return result ? std::make_unique<TextRows>(handle, std::move(result), utc_offset) : nullptr;
}

}  // namespace quillet_core::db::mysql
