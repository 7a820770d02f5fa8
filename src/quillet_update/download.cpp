/*
 * Fetches an update file or manifest by running curl as a child process, after checking that the
 * address may be used. The body comes back through `child::run`, which counts the bytes and writes
 * them to the destination file or keeps them in memory, and each kind of failure becomes a
 * download error.
 */
#include "quillet_update/download.h"

#include <fcntl.h>
#include <fmt/core.h>

#include "base/files.h"
#include "base/utf8.h"
#include "quillet_update/child.h"

namespace quillet_update::updater {

bool url_allowed(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  std::string_view authority = url.substr(7);
  // Cuts the host out of the address: "user@localhost:8080/x" loses the path, then the user, then
  // the port. The last "@" counts, so in "localhost@other" the host is "other", which is refused.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host;
  if (authority.starts_with('[')) {
    // An IPv6 host has colons of its own, so it is taken from between its brackets: "[::1]:8080"
    // gives "::1". Without a closing bracket the host is empty and refused.
    const std::size_t close = authority.find(']');
    host = close == std::string_view::npos ? "" : authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  // Plain http is accepted for this machine alone, by exact comparison.
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// Returns the body, or an empty string when it went to `dest`. curl reads no configuration file,
// since "-q" comes first, and takes brackets in the address literally. Redirects may lead to https
// only, even from a local http address.
Result<std::string> curl(const std::string& url, const std::optional<std::string>& dest,
                         std::uint64_t max_bytes, std::string_view version) {
  if (!url_allowed(url))
    return fail(Error::Kind::Download, "refusing " + url + ": updates need https");
  // The body always comes through a pipe, so that the limit holds also without a
  // Content-Length, which --max-filesize needs.
  std::vector<std::string> argv = {kCurl,
                                   "-q",
                                   "--globoff",
                                   "--fail",
                                   "--silent",
                                   "--show-error",
                                   "--location",
                                   "--proto",
                                   "=https,http",
                                   "--proto-redir",
                                   "=https",
                                   "--max-redirs",
                                   "5",
                                   "--connect-timeout",
                                   "20",
                                   "--max-time",
                                   dest ? "1800" : "60",
                                   "--max-filesize",
                                   std::to_string(max_bytes),
                                   "--user-agent",
                                   fmt::format("Quillet/{} (Linux)", version)};
  if (!dest) argv.insert(argv.end(), {"--header", "Cache-Control: no-cache"});
  // "--" ends the options, so the address can't be read as one.
  argv.insert(argv.end(), {"--", url});

  // Declared outside the branch so that the descriptor stays open while the child runs.
  base::UniqueFd file;
  if (dest) {
    // An existing file is emptied, but a link in its place is refused and not followed.
    auto opened = base::open_file(*dest, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!opened) return fail(Error::Kind::Download, opened.error().message());
    file = *std::move(opened);
  }
  const auto ran = child::run(argv, max_bytes, dest ? file.get() : -1);
  if (!ran) return fail(Error::Kind::Download, fmt::format("curl: {}", std::strerror(ran.error())));
  // Tested before the exit status: a child stopped at the limit has failed as well, and its error
  // output wouldn't say why.
  if (ran->too_large) return fail(Error::Kind::Download, url + " is larger than expected");
  if (!ran->succeeded()) {
    return fail(Error::Kind::Download,
                url + ": " + std::string(base::utf8::trim(base::utf8::repair(ran->err))));
  }
  return ran->out;
}

}  // namespace quillet_update::updater
