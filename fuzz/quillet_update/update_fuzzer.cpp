// What the updater reads that others wrote. The first byte says what the rest is: "m" a manifest
// as downloaded, read as it came and again signed with the fuzzer's own key, so that what is read
// after the signature's check is reached too; "v" a version; "k" a list of keys; "p", "o" and "r"
// the plan, outcome and receipt that the program and its install helper leave each other.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "quillet_update/decide.h"
#include "quillet_update/format.h"
#include "quillet_update/records.h"
#include "quillet_update/release/signing.h"

namespace {

using namespace quillet_update;

struct Signer {
  Signer() {
    auto parsed = format::PublicKey::parse(pair.public_key);
    if (!parsed) base::fatal(parsed.error().text());
    keys.push_back(*parsed);
  }

  release::KeyPair pair = release::new_key();
  std::vector<format::PublicKey> keys;
};

void check_manifest(std::string_view text) {
  static const Signer signer;
  (void)format::verify_manifest(text, signer.keys);

  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return;
  value.erase("signature");
  std::string canonical;
  format::write_canonical(value, canonical);
  const auto signature = release::sign(signer.pair.secret, kManifestPrefix, canonical);
  if (!signature) base::fatal(signature.error().text());
  value["signature"] = *signature;

  const auto manifest = format::verify_manifest(
      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), signer.keys);
  if (!manifest) {
    if (manifest.error().kind() == Error::Kind::Signature)
      base::fatal("a manifest signed over its canonical text fails: " + manifest.error().text());
    return;
  }
  for (const char* system : {"6.8", "", "99999999999999999999"}) {
    (void)decide::decide(*manifest, manifest->product, manifest->channel,
                         decide::Version{.major = 0, .minor = 1}, system);
  }
}

/// A version that reads gives a text that reads back as the same version.
void check_version(std::string_view text) {
  if (const auto version = decide::parse_version(text)) {
    const auto again = decide::parse_version(version->text());
    if (!again || *again != *version || again->build != version->build)
      base::fatal("a version's text reads back differently: " + version->text());
  }
  (void)decide::loose(text);
}

void check_outcome(std::string_view text) {
  const auto outcome = helper::read_outcome_text(text);
  if (!outcome) return;
  const auto again = helper::read_outcome_text(helper::outcome_json(*outcome));
  base::require(again && *again == *outcome, "an outcome reads back differently");
}

void check_plan(std::string_view text) {
  const auto plan = helper::read_plan(text);
  if (!plan) return;
  const auto written = helper::plan_json(*plan);
  base::require(written && helper::read_plan(*written), "a plan that was read can't be read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 'm': check_manifest(rest); break;
    case 'v': check_version(rest); break;
    case 'k': (void)format::PublicKey::parse_list(rest); break;
    case 'p': check_plan(rest); break;
    case 'o': check_outcome(rest); break;
    case 'r': (void)helper::read_receipt(rest); break;
    default: break;
  }
  return 0;
}
