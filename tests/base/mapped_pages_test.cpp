#include "base/mapped_pages.h"

#include <cstddef>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/files.h"
#include "support/environment.h"

namespace base {
namespace {

constexpr std::size_t page_count = 32;

/// A file mapped privately, every page read once, so that each is mapped in. Page `i` holds `i`.
struct MappedFile {
  MappedFile(const test::TempDir& dir, const std::string& name, int protection)
      : size(page_count * static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    const std::string path = dir / name;
    std::string bytes(size, '\0');
    for (std::size_t page = 0; page < page_count; ++page)
      bytes[page * size / page_count] = char(page);
    const auto fd = open_file(path, O_RDWR | O_CREAT);
    EXPECT_TRUE(fd && write_all(fd->get(), bytes));
    memory = static_cast<char*>(mmap(nullptr, size, protection, MAP_PRIVATE, fd->get(), 0));
    EXPECT_NE(memory, MAP_FAILED);
    for (std::size_t page = 0; page < page_count; ++page) sum += memory[page * size / page_count];
  }
  ~MappedFile() { munmap(memory, size); }

  char at_page(std::size_t page) const { return memory[page * size / page_count]; }
  MappedPages mapped() const { return mapped_pages(memory, size); }

  std::size_t size;
  char* memory = nullptr;
  int sum = 0;
};

TEST(MappedPages, ReleasesOnlyUnchangedReadOnlyPagesOfTheNamedFiles) {
  const test::TempDir dir;
  const MappedFile code(dir, "weft-released.so", PROT_READ | PROT_EXEC);
  const MappedFile relocated(dir, "weft-released-too.so", PROT_READ | PROT_WRITE);
  const MappedFile other(dir, "other.so", PROT_READ);
  // What a dynamic linker does to relocated data: written, then made read-only.
  relocated.memory[0] = 'R';
  ASSERT_EQ(mprotect(relocated.memory, relocated.size, PROT_READ), 0);

  ASSERT_EQ(code.mapped().from_file, code.size);
  ASSERT_EQ(relocated.mapped().own, relocated.size / page_count);

  EXPECT_EQ(release_file_pages("weft-released"), code.size);
  EXPECT_EQ(code.mapped().from_file, 0U);
  EXPECT_EQ(code.mapped().own, 0U);
  // The private copy stays, and so does the rest of its mapping.
  EXPECT_EQ(relocated.at_page(0), 'R');
  EXPECT_EQ(relocated.mapped().from_file, relocated.size - relocated.size / page_count);
  EXPECT_EQ(other.mapped().from_file, other.size);

  // Read again, the released pages come back from the file.
  for (std::size_t page = 0; page < page_count; ++page) EXPECT_EQ(code.at_page(page), char(page));
  EXPECT_EQ(code.mapped().from_file, code.size);
  EXPECT_EQ(release_file_pages("weft-released"), code.size);
  EXPECT_EQ(release_file_pages("nothing-by-this-name"), 0U);
}

}  // namespace
}  // namespace base
