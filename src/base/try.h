#pragma once

#include <expected>
#include <utility>

/// Returns the error of a `std::expected` from the calling function, and otherwise drops its value.
#define TRY(...)                                                     \
  do {                                                               \
    if (auto&& try_result = (__VA_ARGS__); !try_result) [[unlikely]] \
      return std::unexpected(std::move(try_result).error());         \
  } while (false)

/// As TRY, keeping the value: `TRY_ASSIGN(auto file, open(path));`. Expands to several statements.
#define TRY_ASSIGN(target, ...) TRY_ASSIGN_AS(TRY_NAME(__COUNTER__), target, __VA_ARGS__)

#define TRY_NAME(number) TRY_PASTE(try_result_, number)
#define TRY_PASTE(a, b) a##b
#define TRY_ASSIGN_AS(name, target, ...)             \
  auto name = (__VA_ARGS__);                         \
  if (!name) [[unlikely]]                            \
    return std::unexpected(std::move(name).error()); \
  target = *std::move(name)
