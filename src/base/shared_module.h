// The engine drivers, the keyring and media playback each need a large library of their own, with
// many more behind it. They are shared modules, opened when first needed, so that a start that
// needs none of them maps none of those libraries.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base::shared_module {

/// What a module exports under the name `quillet_module`. Its interface is a table of functions
/// whose type the module's file name implies.
struct Export {
  /// Tells this build's modules from another's, whose types may be laid out differently.
  const char* stamp;
  const void* interface;
};

/// The stamp of the build that this copy of the core belongs to; a module exports its own copy.
extern const char build_stamp[];

/// Where the running program's modules are: a folder fixed at build time relative to the
/// program's own, the same in the build tree as where it is installed.
std::expected<std::string, std::string> program_folder();

/// Opens `<folder>/<file>.so` and answers its interface. `what` names the module in the error:
/// "could not load the PostgreSQL driver: …". A module stays loaded for the life of the process;
/// opening it again answers the same interface. Any thread.
std::expected<const void*, std::string> open(const std::string& folder, std::string_view file,
                                             std::string_view what);

/// `open` in the program's folder, typed.
template <class Interface>
std::expected<const Interface*, std::string> open(std::string_view file, std::string_view what) {
  const auto folder = program_folder();
  if (!folder)
    return std::unexpected("could not load " + std::string(what) + ": " + folder.error());
  auto opened = open(*folder, file, what);
  if (!opened) return std::unexpected(std::move(opened).error());
  return static_cast<const Interface*>(*opened);
}

}  // namespace base::shared_module
