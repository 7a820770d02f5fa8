// Makes a release from what `cmake --install` wrote, signed with a secret update key:
//
//     quillet_release --prefix DIR --out DIR --version 0.2.0 --url https://…/quillet-0.2.0.zip
//                     --key FILE [--channel stable] [--notes TEXT] [--min-supported VERSION]
//     quillet_release --new-key FILE     writes a fresh secret key, prints its public half
//     quillet_release --help             prints this usage
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "base/files.h"
#include "base/utc_time.h"
#include "base/utf8.h"
#include "quillet_update/release/release_folder.h"
#include "quillet_update/release/signing.h"

namespace {

constexpr const char* kUsage =
    "usage: quillet_release --prefix DIR --out DIR --version VERSION --url ARCHIVE_URL --key FILE\n"
    "                       [--channel NAME] [--notes TEXT] [--min-supported VERSION]\n"
    "                       [--minimum-system VERSION]\n"
    "       quillet_release --new-key FILE\n"
    "       quillet_release --help\n";

constexpr std::string_view kOptions[] = {
    "prefix", "out",           "version",        "url",    "key", "channel",
    "notes",  "min-supported", "minimum-system", "new-key"};

int failed(const std::string& message) {
  std::fputs(fmt::format("quillet_release: {}\n", message).c_str(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::map<std::string, std::string, std::less<>> options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    // A misspelt option would otherwise make a release without what it was meant to say.
    if (!name.starts_with("--") ||
        std::ranges::find(kOptions, name.substr(2)) == std::end(kOptions))
      return failed(fmt::format("unknown option {}\n{}", name, kUsage));
    options[argv[i] + 2] = argv[i + 1];
  }
  if (argc % 2 == 0) return failed(kUsage);

  if (const auto path = options.find("new-key"); path != options.end()) {
    const auto pair = quillet_update::release::new_key();
    if (auto written = base::write_atomic(path->second, pair.secret + '\n'); !written)
      return failed(written.error().message());
    fmt::print("{}\n", pair.public_key);
    return 0;
  }
  for (const char* needed : {"prefix", "out", "version", "url", "key"}) {
    if (!options.contains(needed)) return failed(kUsage);
  }
  const auto secret = base::read_file(options["key"]);
  if (!secret) return failed(secret.error().message());

  quillet_update::release::ReleaseOptions release{
      .prefix = options["prefix"],
      .out = options["out"],
      .version = options["version"],
      .archive_url = options["url"],
      .secret = std::string(base::utf8::trim(*secret)),
      .published_at = base::UtcTime::now().text(),
  };
  if (options.contains("channel")) release.channel = options["channel"];
  if (options.contains("notes")) release.notes = options["notes"];
  if (options.contains("min-supported")) release.min_supported_version = options["min-supported"];
  if (options.contains("minimum-system"))
    release.minimum_system_version = options["minimum-system"];
  const auto made = quillet_update::release::make_release(release);
  if (!made) return failed(made.error().text());
  fmt::print("{}\n{}\n{}\n", made->folder, made->zip, made->manifest);
  return 0;
}
