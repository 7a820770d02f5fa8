/*
 * Describes a file dialog's request and its outcome, keeping a chosen path, a cancellation and a
 * failure with a message distinct.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weft::file_dialog {

enum class FileDialogKind : std::uint8_t { Open, Save, Folder };
std::string_view to_string(FileDialogKind kind);

struct FileFilter {
  std::string name{};
  /// Without their dots.
  std::vector<std::string> extensions{};
};

struct FileDialogOptions {
  std::string title{};
  std::vector<FileFilter> filters{};
  std::optional<std::string> directory{};
  std::optional<std::string> file_name{};

  // Appends, so filters keep the order of the calls. The result refers to this same object, so a
  // chain on a temporary must be consumed within its expression.
  FileDialogOptions&& filter(std::string name, std::vector<std::string> extensions) {
    filters.push_back({std::move(name), std::move(extensions)});
    return std::move(*this);
  }
};

struct FileDialogError {
  std::string message{};
};

/// The chosen path; none when the user cancelled.
using FileDialogResult = std::expected<std::optional<std::string>, FileDialogError>;

}  // namespace weft::file_dialog
