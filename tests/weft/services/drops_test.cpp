/*
 * Checks how dropped items become file paths: an item that has a path keeps it, and image bytes
 * are written to a file in a fresh folder under the user's cache. The name of that file comes from
 * url_stem, which has a test of its own.
 */
#include "weft/services/drops.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"

namespace weft::drops {
namespace {

namespace fs = std::filesystem;

platform::DragItem image(std::string url, std::string bytes) {
  return {.image_extension = "png", .image_bytes = std::move(bytes), .source_url = std::move(url)};
}

TEST(Drops, WritesImagesIntoANewPrivateFolderWithoutReplacingAnything) {
  const fs::path cache =
      fs::temp_directory_path() / ("weft-drops-test-" + std::to_string(getpid()));
  fs::remove_all(cache);
  // Set before the first drop, so that the files land in a folder that this test can remove.
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);

  const platform::DragItem items[] = {
      {.path = "/home/someone/notes.txt"},
      image("https://example.com/pictures/cat.png?size=2", "first"),
      image("https://example.com/other/cat.png", "second"),
      image("https://example.com/", "third"),
      image("https://example.com/nothing.png", ""),
  };
  const std::vector<std::string> paths = dropped_paths(items);
  // Five items give four paths, since the image without bytes yields no file.
  ASSERT_EQ(paths.size(), 4);
  EXPECT_EQ(paths[0], "/home/someone/notes.txt");
  const fs::path folder = fs::path(paths[1]).parent_path();
  EXPECT_EQ(fs::path(paths[1]).filename(), "cat.png");
  // Both images are named "cat", so the second gets a number instead of replacing the first.
  EXPECT_EQ(fs::path(paths[2]), folder / "cat 2.png");
  EXPECT_EQ(fs::path(paths[3]), folder / "Image.png");
  EXPECT_EQ(base::read_file(paths[2]).value_or(""), "second");

  struct stat status{};
  ASSERT_EQ(stat(folder.c_str(), &status), 0);
  // The mask keeps just the permission bits: the owner has full access and others have none.
  EXPECT_EQ(status.st_mode & 0777, 0700);
  EXPECT_EQ(folder.parent_path().parent_path(), cache);
  // Each drop has a folder of its own, whose name cannot be guessed.
  const std::vector<std::string> again = dropped_paths(std::span(items).subspan(1, 1));
  ASSERT_EQ(again.size(), 1);
  EXPECT_NE(fs::path(again[0]).parent_path(), folder);
  fs::remove_all(cache);
}

TEST(Drops, NamesAnImageAfterItsUrlOnlyWhenThatMakesAFileName) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://example.com/a/photo.jpeg", "photo"},
      {"https://example.com/a/photo.tar.gz#x", "photo.tar"},
      {"https://example.com/a/dir/", "dir"},
      {"https://example.com/.hidden", std::nullopt},
      {"https://example.com", std::nullopt},
      {"not a url", std::nullopt},
      {"https://example.com/a%3Ab:c\\d.png", "a%3Abcd"},
  };
  // The query, the fragment and the last extension are cut, so "photo.tar.gz#x" gives "photo.tar".
  // Colons and backslashes are dropped, while "%3A" stays undecoded.
  for (const auto& [url, stem] : cases) EXPECT_EQ(url_stem(url), stem) << url;
}

}  // namespace
}  // namespace weft::drops
