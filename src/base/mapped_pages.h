#pragma once

#include <cstddef>
#include <string_view>

namespace base {

/// How much of a range of this process's memory is mapped in now, in bytes: pages that read their
/// file through the page cache, and pages that are the process's own (a private copy of a file's
/// page, or anonymous memory), counted also while they are swapped out.
struct MappedPages {
  std::size_t from_file = 0;
  std::size_t own = 0;
};

/// Reads the page table through `/proc/self/pagemap`; nothing when it cannot be read.
MappedPages mapped_pages(const void* begin, std::size_t size);

/// Unmaps the pages that this process has mapped from the files whose name, without its folder,
/// begins with `file_prefix`, in the mappings that can neither be written nor hold a page of
/// their own (code and read-only data, unrelocated): they stop counting as resident, and a page
/// that is run or read again comes back from the page cache at its next touch. A mapping with any
/// private copy in it (relocated data, a debugger's breakpoint) is left alone. Answers the bytes
/// unmapped. Any thread, while other threads run that code too.
std::size_t release_file_pages(std::string_view file_prefix);

}  // namespace base
