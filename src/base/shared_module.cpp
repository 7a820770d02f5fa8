/*
 * Locates the folder of the program's modules and loads modules from it. A module is accepted only
 * if it exports `quillet_module` and carries the same build stamp as this core; on a refusal it is
 * closed again and the caller gets a message.
 */
#include "base/shared_module.h"

#include <cstring>
#include <filesystem>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace base::shared_module {

const char build_stamp[] = QUILLET_BUILD_STAMP;

std::expected<std::string, std::string> program_folder() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // `readlink` cuts a long path without an error and adds no terminator, so a completely filled
  // buffer counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    return std::unexpected("the program's own path is unknown (is /proc mounted?)");
  }
  path.resize(static_cast<std::size_t>(length));
  const std::filesystem::path program(path);
  return (program.parent_path() / QUILLET_MODULES_FROM_PROGRAM).lexically_normal().string();
}

std::expected<const void*, std::string> open(const std::string& folder, std::string_view file,
                                             std::string_view what) {
  const std::string path = folder + "/" + std::string(file) + ".so";
  const auto failed = [&](std::string_view why) {
    return std::unexpected("could not load " + std::string(what) + ": " + std::string(why));
  };
  // Every symbol is bound now, so that a module that doesn't fit fails here rather than on a call;
  // none is offered to what loads later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return failed(dlerror());
  const auto* exported = static_cast<const Export*>(dlsym(handle, "quillet_module"));
  if (!exported) {
    dlclose(handle);
    return failed(path + " is not a module of Quillet");
  }
  // The stamp is compared by its characters, since the module has its own copy at another address,
  // and before the interface is handed out.
  if (std::strcmp(exported->stamp, build_stamp) != 0) {
    dlclose(handle);
    return failed(path + " belongs to another build of Quillet");
  }
  // The handle is deliberately not closed: the interface points into the module, and unmapping it
  // would leave the caller with a dangling pointer.
  return exported->interface;
}

}  // namespace base::shared_module
