#include "weft/services/drops.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "base/files.h"
#include "base/folders.h"
#include "base/utf8.h"

namespace weft::drops {
namespace {

constexpr std::string_view kUnnamedImage = "Image";

std::optional<std::string> make_drop_folder() {
  const std::optional<std::string> cache = base::cache_folder();
  if (!cache || !base::create_private_folders(*cache + "/weft-drops")) return std::nullopt;
  std::string folder = *cache + "/weft-drops/XXXXXX";
  return mkdtemp(folder.data()) ? std::optional(folder) : std::nullopt;
}

std::optional<std::string> write_image(const platform::DragItem& image, const std::string& folder) {
  const std::string stem = url_stem(image.source_url).value_or(std::string(kUnnamedImage));
  for (int number = 1;; ++number) {
    const std::string suffix = number == 1 ? "" : fmt::format(" {}", number);
    std::string path = fmt::format("{}/{}{}.{}", folder, stem, suffix, image.image_extension);
    const auto file = base::open_file(path, O_WRONLY | O_CREAT | O_EXCL);
    if (!file && file.error().code == EEXIST) continue;
    if (file && base::write_all(file->get(), image.image_bytes)) return path;
    if (file) unlink(path.c_str());
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> hover_paths(std::span<const platform::DragItem> items) {
  std::vector<std::string> paths;
  for (const platform::DragItem& item : items) {
    paths.push_back(item.path.empty() ? fmt::format("{}.{}", kUnnamedImage, item.image_extension)
                                      : item.path);
  }
  return paths;
}

std::vector<std::string> dropped_paths(std::span<const platform::DragItem> items) {
  std::vector<std::string> paths;
  std::optional<std::string> folder;
  for (const platform::DragItem& item : items) {
    if (!item.path.empty()) {
      paths.push_back(item.path);
    } else if (!item.image_bytes.empty() && (folder || (folder = make_drop_folder()))) {
      if (auto path = write_image(item, *folder)) paths.push_back(std::move(*path));
    }
  }
  return paths;
}

std::optional<std::string> url_stem(std::string_view url) {
  constexpr auto npos = std::string_view::npos;
  constexpr std::size_t kLongestStem = 80;
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == npos) return std::nullopt;
  url.remove_prefix(scheme_end + 3);
  url = url.substr(0, url.find_first_of("#?"));
  url = url.substr(0, url.find_last_not_of('/') + 1);

  const std::size_t slash = url.rfind('/');
  if (slash == npos) return std::nullopt;
  const std::string_view name = url.substr(slash + 1);
  std::string stem(name.substr(0, name.rfind('.')));
  std::erase_if(stem, [](char c) { return c == '\0' || c == ':' || c == '\\'; });
  if (stem.empty() || stem.starts_with('.')) return std::nullopt;
  return std::string(base::utf8::prefix(stem, kLongestStem));
}

}  // namespace weft::drops
