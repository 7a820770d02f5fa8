/*
 * Keeps the store's folder and files to the user the process runs as. Each check opens its target
 * first and judges owner and mode through the descriptor, so that the checks and the change of
 * mode meet the same object even if the path comes to name another. A foreign owner or write
 * permission for others is an error left to the user, as the contents may already have been
 * changed; other rights are simply taken away.
 */
#include "quillet_core/store/private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/try.h"
#include "quillet_core/io.h"

namespace quillet_core::store {
namespace {

// In octal these are 0022 and 0077: a mode of 0640 passes the first and meets the second, so it is
// narrowed, while 0660 meets the first and is refused.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr mode_t kAnyRightOfOthers = S_IRWXG | S_IRWXO;

std::unexpected<Error> untrusted(std::string message) {
  return fail(Error::Kind::Config, std::move(message));
}

}  // namespace

Result<> check_private_folder(const std::string& dir) {
  TRY_ASSIGN(const base::UniqueFd folder,
             io(base::open_file(dir, O_RDONLY | O_DIRECTORY | O_NOCTTY)));
  struct stat status;
  if (fstat(folder.get(), &status) != 0) return last_io_error(dir);
  if (status.st_uid != geteuid()) {
    return untrusted(dir +
                     " belongs to another user, so Quillet won't keep its store there; set "
                     "QUILLET_HOME to a folder of your own");
  }
  if (status.st_mode & kWritableByOthers) {
    return untrusted(dir +
                     " can be changed by other users, who could put their own agent tokens "
                     "in it; check what it holds, then make it yours alone with `chmod 700 " +
                     dir + "`");
  }
  // Write permission for others was refused above, so this takes away what is left: 0755 becomes
  // 0700.
  if ((status.st_mode & kAnyRightOfOthers) && fchmod(folder.get(), S_IRWXU) != 0) {
    return last_io_error(dir);
  }
  return {};
}

Result<std::optional<PrivateFile>> read_private_file(const std::string& path) {
  auto opened = base::open_regular_file(path);
  // A missing file is an empty answer, not an error, so that a caller can go on to make it.
  if (!opened && opened.error().is_not_found()) return std::nullopt;
  PrivateFile file;
  TRY_ASSIGN(file.fd, io(std::move(opened)));
  if (fstat(file.fd.get(), &file.status) != 0) return last_io_error(path);
  if (file.status.st_uid != geteuid()) {
    return untrusted(path +
                     " belongs to another user, so Quillet doesn't trust it; remove it, or "
                     "replace it with a copy of your own if what it holds is right");
  }
  if (file.status.st_mode & kWritableByOthers) {
    return untrusted(path +
                     " can be changed by other users; check what it holds, then make it "
                     "yours alone with `chmod 600 " +
                     path + "`");
  }
  if (file.status.st_mode & kAnyRightOfOthers) {
    // The second fstat renews the status handed back, which would otherwise still show the mode
    // from before the change.
    if (fchmod(file.fd.get(), S_IRUSR | S_IWUSR) != 0 || fstat(file.fd.get(), &file.status) != 0)
      return last_io_error(path);
  }
  // Reads through the descriptor that was checked, not by opening the path again.
  TRY_ASSIGN(file.text, io(base::read_at_most(file.fd.get(), path, kLargestStoreFile)));
  return file;
}

}  // namespace quillet_core::store
