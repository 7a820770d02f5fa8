#include "weft/services/prefs.h"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/folders.h"
#include "base/try.h"
#include "base/utf8.h"

namespace weft::prefs {
namespace {

using nlohmann::json;
namespace utf8 = base::utf8;

std::string folder_name(std::string_view name) {
  constexpr std::u32string_view kReserved = U"\"*/:<>?\\|";
  std::string safe;
  for (const utf8::Char c : utf8::Chars(utf8::trim(name))) {
    utf8::append(safe, utf8::is_control(c.code) || kReserved.contains(c.code) ? U'_' : c.code);
  }
  std::string_view kept = safe;
  while (kept.ends_with('.')) kept = utf8::trim_end(kept.substr(0, kept.size() - 1));
  return std::string(kept.empty() ? "app" : kept);
}

struct Loaded {
  json values = json::object();
  /// Why the file must not be written over: it couldn't be read, or it is corrupt and couldn't be
  /// set aside.
  std::optional<base::FileError> kept;
};

Loaded load(const std::string& path) {
  auto text = base::read_file(path);
  if (!text) {
    if (text.error().is_not_found()) return {};
    return {.kept = std::move(text).error()};
  }
  json values = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (values.is_object()) return {.values = std::move(values)};

  const std::string aside = path + ".bad";
  if (std::rename(path.c_str(), aside.c_str()) == 0) return {};
  if (auto copied = base::write_atomic(aside, *text); !copied)
    return {.kept = std::move(copied).error()};
  return {};
}

/// Only from the environment: a process that was given no home, as in a sandbox, keeps its
/// preferences to itself rather than writing into the home that the password database names.
std::optional<std::string> prefs_folder() {
  if (auto folder = base::environment_variable("WEFT_PREFS_DIR")) return folder;
  if (auto config = base::environment_variable("XDG_CONFIG_HOME");
      config && config->starts_with('/'))
    return config;
  if (auto home = base::environment_variable("HOME")) return *home + "/.config";
  return std::nullopt;
}

}  // namespace

Prefs::Prefs(std::optional<std::string> path) : path_(std::move(path)) {
  Loaded loaded = path_ ? load(*path_) : Loaded();
  values_ = std::make_unique<json>(std::move(loaded.values));
  kept_ = std::move(loaded.kept);
}
Prefs::Prefs(Prefs&&) noexcept = default;
Prefs& Prefs::operator=(Prefs&&) noexcept = default;
Prefs::~Prefs() = default;

Prefs Prefs::open(std::string_view name) {
  std::optional<std::string> path = prefs_folder();
  if (path) *path += '/' + folder_name(name) + "/prefs.json";
  return Prefs(std::move(path));
}

std::optional<float> Prefs::get(const std::string& key) const {
  const auto found = values_->find(key);
  if (found == values_->end() || !found->is_number()) return std::nullopt;
  return found->get<float>();
}

base::FileResult<void> Prefs::set(const std::string& key, float value) {
  (*values_)[key] = std::isfinite(value) ? json(double{value}) : json();
  return save();
}

base::FileResult<void> Prefs::remove(const std::string& key) {
  if (values_->erase(key) == 0) return {};
  return save();
}

base::FileResult<void> Prefs::save() const {
  if (!path_) return {};
  if (kept_) return std::unexpected(*kept_);
  TRY(base::create_private_folders(path_->substr(0, path_->rfind('/'))));
  return base::write_atomic(*path_, values_->dump(2, ' ', false, json::error_handler_t::replace));
}

}  // namespace weft::prefs
