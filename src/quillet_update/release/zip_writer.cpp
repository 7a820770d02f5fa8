/*
 * Builds a release's zip in two steps: a folder tree is read into memory as a sorted list of
 * entries, then that list is written through libarchive. Fixed timestamps, normalised permissions
 * and the sorted order make the entries depend on the folder's contents, not on when or in what
 * order they were read. File contents are all held in memory between the two steps.
 */
#include "quillet_update/release/zip_writer.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include "base/files.h"

namespace quillet_update::release {

namespace fs = std::filesystem;

Result<void> write_zip(const std::string& zip, const std::vector<ZipEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                 archive_write_free);
  archive_write_set_format_zip(writer.get());
  // Reads the writer's last error, so it must run before the writer is used again or freed.
  const auto failed = [&] {
    return fail(Error::Kind::Io, std::string("writing ") + zip + ": " +
                                     (archive_error_string(writer.get()) ?: "unknown error"));
  };
  if (archive_write_open_filename(writer.get(), zip.c_str()) != ARCHIVE_OK) return failed();
  for (const ZipEntry& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_mtime(entry.get(), 0, 0);
    switch (item.kind) {
      case ZipEntry::Kind::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case ZipEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Only the executable flag survives from the source: a 0700 file is stored as 0755 and a
        // 0600 file as 0644.
        archive_entry_set_perm(entry.get(), item.executable ? 0755 : 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case ZipEntry::Kind::Link:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), item.content.c_str());
        break;
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) return failed();
    // An empty file is complete with its header alone.
    if (item.kind == ZipEntry::Kind::File && !item.content.empty() &&
        archive_write_data(writer.get(), item.content.data(), item.content.size()) < 0)
      return failed();
  }
  // Closing writes the zip's central directory and can still fail, for example on a full disk.
  // Leaving it to the deleter would lose that error.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return failed();
  return {};
}

Result<std::vector<ZipEntry>> folder_entries(const std::string& folder) {
  const fs::path root(folder);
  // For "out/quillet" the names are "quillet", "quillet/bin" and so on. The folder must come
  // without a trailing slash, since filename() would then be empty.
  std::vector<ZipEntry> entries{{root.filename().string(), ZipEntry::Kind::Folder}};
  std::error_code error;
  fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const std::string name =
        (root.filename() / walk->path().lexically_relative(root)).generic_string();
    struct stat info{};
    // lstat sees a link as itself, so links end in the failing branch below and no Link entry
    // comes from here.
    if (lstat(walk->path().c_str(), &info) != 0)
      return std::unexpected(Error::io(walk->path().string(), errno));
    if (S_ISDIR(info.st_mode)) {
      entries.push_back({name, ZipEntry::Kind::Folder});
    } else if (S_ISREG(info.st_mode)) {
      auto content = base::read_file(walk->path().string());
      if (!content) return fail(Error::Kind::Io, content.error().message());
      entries.push_back(
          {name, ZipEntry::Kind::File, *std::move(content), (info.st_mode & S_IXUSR) != 0});
    } else {
      return fail(Error::Kind::Io, name + " isn't a folder or a regular file");
    }
  }
  // A failed step also ends the loop; this check tells a broken walk from a finished one.
  if (error) return std::unexpected(Error::io(folder, error.value()));
  // The root keeps its first place. A folder's path is a prefix of its contents' paths, so
  // "quillet/bin" sorts before "quillet/bin/quillet" and parents precede children.
  std::sort(entries.begin() + 1, entries.end(),
            [](const ZipEntry& a, const ZipEntry& b) { return a.path < b.path; });
  return entries;
}

}  // namespace quillet_update::release
