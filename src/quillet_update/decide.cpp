/*
 * Reads version texts, orders them, and decides from a manifest what the running program should
 * do. `decide` first makes sure that the manifest is for this product and channel, then compares
 * the offered version with the current one, and only for a newer one looks at the system and at
 * the oldest version that can update itself. `parse_version` is the strict reader for program
 * versions, and the ordering relies on the form it enforces; `loose` is the lenient one for system
 * versions.
 */
#include "quillet_update/decide.h"

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/try.h"
#include "base/utf8.h"

namespace quillet_update::decide {
namespace {

bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::ranges::all_of(identifier, base::ascii::is_digit);
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text left over after the digits, a value beyond 64 bits and empty text all give none, so no
  // number is ever cut short or wrapped.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

/// Pre-release identifiers: numeric ones as numbers and below the others, the others
/// in byte order, a shorter list below a longer one that it begins.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  // The first pair that differs decides. With "rc.9" and "rc.10", "rc" is equal, then "9" is
  // shorter than "10" and so lower, without either being converted, which lets numbers of any
  // length compare. Numbers of equal length fall through to the byte comparison, which orders
  // digits correctly.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool a_numeric = is_numeric(a[i]);
    const bool b_numeric = is_numeric(b[i]);
    if (a_numeric && b_numeric) {
      // Without leading zeros (checked on reading), the longer number is the larger.
      if (const auto by = a[i].size() <=> b[i].size(); by != 0) return by;
    } else if (a_numeric != b_numeric) {
      return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (const int by = a[i].compare(b[i]); by != 0)
      return by < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Reached when one list begins the other or both are equal: "rc" is below "rc.1".
  return a.size() <=> b.size();
}

std::string version_error(std::string_view text, std::string_view why) {
  return "version " + base::debug_quoted(text) + ": " + std::string(why);
}

/// Dot-separated identifiers of [0-9A-Za-z-]; in a pre-release, numeric ones without leading
/// zeros.
std::optional<std::string> split_identifiers(std::string_view text, bool pre,
                                             std::vector<std::string>& out) {
  // Returns the reason for a failure, and none on success. The parts read before a failure stay in
  // `out`, so a caller must drop it then. A dot at the start or end, or two in a row, leaves an
  // empty part and fails.
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return "empty identifier";
    for (const char c : part) {
      if (!base::ascii::is_alnum(c) && c != '-') return "invalid character in identifier";
    }
    if (pre && is_numeric(part) && part.size() > 1 && part[0] == '0')
      return "leading zero in a numeric identifier";
    out.emplace_back(part);
    if (dot == std::string_view::npos) return std::nullopt;
    text = text.substr(dot + 1);
  }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) (text += text.empty() ? "" : ".") += part;
  return text;
}

}  // namespace

// The order is weak because versions that differ only in build metadata count as equal though
// their texts differ. `operator==` is built on this one, so the two agree.
std::weak_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto by = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      by != 0)
    return by;
  // A release is above its own pre-releases: 1.0.0 is greater than 1.0.0-rc.1. When both lists are
  // empty, the comparison below finds them equal.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return compare_identifiers(a.pre, b.pre);
}

std::string Version::text() const {
  std::string text =
      std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre.empty()) text += '-' + joined(pre);
  if (!build.empty()) text += '+' + joined(build);
  return text;
}

std::string debug_text(const Decision& decision) {
  // The cases follow the order of the alternatives in `Decision`; reordering those means changing
  // the numbers here.
  switch (decision.index()) {
    case 0: return "UpToDate";
    case 1: return "Update";
    case 2: return "ManualInstall";
    default:
      return "SystemTooOld { needs: " + base::debug_quoted(std::get<SystemTooOld>(decision).needs) +
             " }";
  }
}

Result<Version> parse_version(std::string_view input) {
  std::string_view text = base::utf8::trim(input);
  while (text.starts_with('v')) text.remove_prefix(1);
  // Errors quote the input as it was given, before trimming and the removal of any "v".
  const auto failed = [&](std::string_view why) {
    return fail(Error::Kind::Manifest, version_error(input, why));
  };
  Version version;
  // The build part is cut off before the hyphen is looked for, as it may hold hyphens itself:
  // 1.0.0+a-b has the build "a-b" and no pre-release. From 1.2.3-rc.1+7 this takes "7", the next
  // step takes "rc.1", and "1.2.3" remains.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (auto why = split_identifiers(text.substr(plus + 1), false, version.build))
      return failed(*why);
    text = text.substr(0, plus);
  }
  const std::size_t hyphen = text.find('-');
  if (hyphen != std::string_view::npos) {
    if (auto why = split_identifiers(text.substr(hyphen + 1), true, version.pre))
      return failed(*why);
    text = text.substr(0, hyphen);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return failed("expected major.minor.patch");
    const std::string_view part = text.substr(0, dot);
    if (!is_numeric(part)) return failed("a version part isn't a number");
    if (part.size() > 1 && part[0] == '0') return failed("leading zero in a version number");
    const auto value = number(part);
    // The digits were checked above, so what can still fail is a value that doesn't fit in 64
    // bits.
    if (!value) return failed("a version number is too large");
    *parts[i] = *value;
    text = dot < text.size() ? text.substr(dot + 1) : "";
  }
  return version;
}

std::optional<Version> loose(std::string_view input) {
  // Blank text gives none and not 0.0.0, which would sort below nearly every other version.
  std::string_view text = base::utf8::trim(input);
  if (text.empty()) return std::nullopt;
  Version version;
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.starts_with('+')) part.remove_prefix(1);
    const auto value = number(part);
    if (!value || !std::ranges::all_of(part, base::ascii::is_digit)) return std::nullopt;
    *parts[i] = *value;
    if (dot == std::string_view::npos) break;
    text = text.substr(dot + 1);
  }
  return version;
}

Result<Decision> decide(const format::Manifest& manifest, std::string_view product,
                        std::string_view channel, const Version& current,
                        const std::optional<std::string>& system) {
  if (manifest.product != product) {
    return fail(Error::Kind::Manifest, "the manifest is for " +
                                           base::debug_quoted(manifest.product) + ", not " +
                                           base::debug_quoted(product));
  }
  if (manifest.channel != channel) {
    return fail(Error::Kind::Manifest, "the manifest is for the " +
                                           base::debug_quoted(manifest.channel) + " channel, not " +
                                           base::debug_quoted(channel));
  }
  TRY_ASSIGN(const Version offered, parse_version(manifest.version));
  // An equal version counts as up to date, and so does one that differs only in build metadata. An
  // older one is never offered.
  if (offered <= current) return UpToDate{};
  // Comes before the test for a manual install, as a download by hand wouldn't run on too old a
  // system either. The test is left out when either version is absent or can't be read by `loose`.
  if (manifest.minimum_system_version && system) {
    const auto needed = loose(*manifest.minimum_system_version);
    const auto running = loose(*system);
    if (needed && running && *running < *needed)
      return SystemTooOld{*manifest.minimum_system_version};
  }
  // A blank minimum counts as none. Any other text must parse strictly, or the whole decision
  // fails. The minimum itself still updates: with 2.0.0 as the minimum, 2.0.0 goes on and 1.9.0
  // needs a manual install.
  if (manifest.min_supported_version &&
      !base::utf8::trim(*manifest.min_supported_version).empty()) {
    TRY_ASSIGN(const Version supported, parse_version(*manifest.min_supported_version));
    if (current < supported) return ManualInstall{};
  }
  return Update{};
}

}  // namespace quillet_update::decide
