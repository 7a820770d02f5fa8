#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/files.h"

namespace weft::prefs {

/// A small named store of interface preferences, in `WEFT_PREFS_DIR` or else the user's
/// configuration folder. It reads its file once, and writes every change at once. A change that
/// cannot be saved still holds in memory.
///
/// A file that is there but can't be read is never written over, lest what it holds be lost:
/// changes then hold in memory only, and each save gives the read's error.
class Prefs {
 public:
  /// An unreadable file counts as empty; a corrupt one is moved aside.
  static Prefs open(std::string_view name);
  Prefs(Prefs&&) noexcept;
  Prefs& operator=(Prefs&&) noexcept;
  ~Prefs();

  std::optional<float> get(const std::string& key) const;
  base::FileResult<void> set(const std::string& key, float value);
  base::FileResult<void> remove(const std::string& key);

  /// Nothing for a user without a home, whose store lives in memory.
  const std::optional<std::string>& path() const { return path_; }

 private:
  explicit Prefs(std::optional<std::string> path);
  base::FileResult<void> save() const;

  std::optional<std::string> path_;
  std::unique_ptr<nlohmann::json> values_;
  std::optional<base::FileError> kept_;
};

}  // namespace weft::prefs
