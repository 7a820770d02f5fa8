/*
 * Finds the user's folders from environment variables, with the password database as the fallback
 * for the home folder. `data_folder` and `cache_folder` go through `xdg_folder`, which appends a
 * fixed path to the home folder when their own variable is unset or relative.
 */
#include "base/folders.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace base {
namespace {

std::optional<std::string> xdg_folder(const char* variable, const char* below_home) {
  // A relative path would follow the working folder, so the convention ignores it.
  if (auto set = environment_variable(variable); set && set->starts_with('/')) return set;
  auto home = home_folder();
  if (home) *home += below_home;
  return home;
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return value;
}

std::optional<std::string> home_folder() {
  if (auto home = environment_variable("HOME")) return home;
  passwd entry;
  passwd* found = nullptr;
  char strings[4096];
  getpwuid_r(getuid(), &entry, strings, sizeof strings, &found);
  // `found` stays null when the user has no entry, and also when the entry's strings don't fit the
  // buffer; both count as no home.
  if (!found || !*found->pw_dir) return std::nullopt;
  return found->pw_dir;
}

std::optional<std::string> data_folder() {
  return xdg_folder("XDG_DATA_HOME", "/.local/share");
}
std::optional<std::string> cache_folder() {
  return xdg_folder("XDG_CACHE_HOME", "/.cache");
}

}  // namespace base
