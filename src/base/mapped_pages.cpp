#include "base/mapped_pages.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/files.h"

namespace base {
namespace {

/// The bits of a `/proc/self/pagemap` entry that say whether the page is mapped in, whether it is
/// swapped out, and whether it is the file's page cache or memory of the process's own.
constexpr std::uint64_t present_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t swapped_bit = std::uint64_t{1} << 62;
constexpr std::uint64_t file_bit = std::uint64_t{1} << 61;

std::size_t page_size() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

/// The mappings of files named `file_prefix...` that are private, readable and never writable.
std::vector<Mapping> read_only_mappings_of(std::string_view file_prefix) {
  std::vector<Mapping> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // "begin-end perms offset device inode path", the path from the sixth field to the end.
    unsigned long begin = 0;
    unsigned long end = 0;
    std::array<char, 5> perms{};
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &begin, &end, perms.data(),
                    &path_at) != 3 ||
        path_at == 0) {
      continue;
    }
    const std::string_view path = std::string_view(line).substr(static_cast<std::size_t>(path_at));
    if (!path.starts_with('/')) continue;
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::string_view mode(perms.data(), 4);
    if (name.starts_with(file_prefix) && mode[0] == 'r' && mode[1] == '-' && mode[3] == 'p') {
      found.push_back({begin, end});
    }
  }
  return found;
}

}  // namespace

MappedPages mapped_pages(const void* begin, std::size_t size) {
  MappedPages pages;
  const auto result = open_file("/proc/self/pagemap", O_RDONLY);
  if (!result) return pages;
  const std::size_t page = page_size();
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) / page;
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + size + page - 1) / page;
  std::array<std::uint64_t, 4096> entries{};
  for (std::uintptr_t at = first; at < last;) {
    const std::size_t count = std::min<std::size_t>(entries.size(), last - at);
    const ssize_t read = pread(result->get(), entries.data(), count * sizeof(std::uint64_t),
                               static_cast<off_t>(at * sizeof(std::uint64_t)));
    if (read <= 0) break;
    const auto entries_read = static_cast<std::size_t>(read) / sizeof(std::uint64_t);
    for (std::size_t index = 0; index < entries_read; ++index) {
      const std::uint64_t entry = entries[index];
      // Only a private copy is ever swapped out: the file's own pages are read back from it.
      if ((entry & swapped_bit) != 0) {
        pages.own += page;
      } else if ((entry & present_bit) != 0) {
        ((entry & file_bit) != 0 ? pages.from_file : pages.own) += page;
      }
    }
    at += entries_read;
  }
  return pages;
}

std::size_t release_file_pages(std::string_view file_prefix) {
  std::size_t released = 0;
  for (const Mapping& mapping : read_only_mappings_of(file_prefix)) {
    void* begin = reinterpret_cast<void*>(mapping.begin);
    const std::size_t size = mapping.end - mapping.begin;
    const MappedPages pages = mapped_pages(begin, size);
    // Dropping a private copy would put the file's bytes back in its place.
    if (pages.own != 0 || pages.from_file == 0) continue;
    if (madvise(begin, size, MADV_DONTNEED) == 0) released += pages.from_file;
  }
  return released;
}

}  // namespace base
