// Manifests, keys and digests.
#include "quillet_update/format.h"

#include <gmock/gmock.h>

#include "quillet_update/fixtures.h"
#include "support/environment.h"

namespace quillet_update::format {
namespace {

using nlohmann::json;
using update_test::Keys;
using update_test::must;

// The archive signature is a dummy, as verify_manifest judges only the manifest's own signature.
// The member extra is not a field that the updater knows; it shows that unknown members are signed
// too.
json offer() {
  return {{"product", "quillet"},
          {"channel", "stable"},
          {"version", "0.2.0"},
          {"published_at", "2026-12-01T00:00:00Z"},
          {"archive_url", "https://example.org/quillet-0.2.0.zip"},
          {"sha256", std::string(64, 'a')},
          {"size", 10},
          {"archive_signature", "x"},
          {"extra", {{"nested", {1, 2.5, "three", nullptr}}}}};
}

std::string signed_text(const json& manifest, const Keys& keys) {
  return must(release::signed_manifest(manifest, keys.pair.secret));
}

TEST(Manifest, VerifiesAsReadAndFailsOnAnyChangeToWhatWasSigned) {
  const Keys keys;
  const std::string text = signed_text(offer(), keys);
  const json document = json::parse(text);
  const std::string signature = document["signature"];

  // Spacing and order don't count; a changed, added or dropped member, or a number of another
  // kind, does.
  const auto respaced = [&] {
    // Writes the members in reverse order with odd spacing around them. The signature is among
    // them, unchanged.
    std::string out = "{\n";
    for (auto it = document.crbegin(); it != document.crend(); ++it)
      out += "   \"" + it.key() + "\" :\t" + it->dump() +
             (std::next(it) == document.crend() ? "\n" : ",\n");
    return out + "}";
  }();
  EXPECT_EQ(must(verify_manifest(respaced, keys.list())).version, "0.2.0");
  struct Case {
    const char* what;
    std::function<void(json&)> change;
  };
  // Each change leaves the old signature in place. The last one keeps the value but not the kind:
  // the JSON library holds 10.0 as a float, which is written differently from the integer 10.
  const Case cases[] = {
      {"a changed value", [](json& m) { m["version"] = "0.2.1"; }},
      {"a changed nested value", [](json& m) { m["extra"]["nested"][0] = 2; }},
      {"an added member", [](json& m) { m["zzz"] = ""; }},
      {"a dropped member", [](json& m) { m.erase("extra"); }},
      {"10 written as 10.0", [](json& m) { m["size"] = 10.0; }},
  };
  for (const Case& one : cases) {
    json changed = document;
    one.change(changed);
    const auto verified = verify_manifest(changed.dump(), keys.list());
    ASSERT_FALSE(verified) << one.what;
    EXPECT_EQ(verified.error().text(),
              "the manifest's signature doesn't match this build's update key")
        << one.what;
  }
  // A document that spells 10 as 10.0 or 1e1 is read as a float, too.
  std::string as_float = text;
  // The search text is exactly 10 characters long, and it relies on the signed text having a space
  // after the colon.
  as_float.replace(as_float.find("\"size\": 10"), 10, "\"size\": 1e1");
  EXPECT_FALSE(verify_manifest(as_float, keys.list()));
}

TEST(Manifest, NeedsASignatureStringAndAKeyThatSignedIt) {
  const Keys first, second;
  json unsigned_manifest = offer();
  EXPECT_EQ(verify_manifest(unsigned_manifest.dump(), first.list()).error().text(),
            "the manifest isn't signed");
  // A signature that isn't a string is treated like a missing one, not as an error of type.
  unsigned_manifest["signature"] = 5;
  EXPECT_EQ(verify_manifest(unsigned_manifest.dump(), first.list()).error().text(),
            "the manifest isn't signed");

  const std::string by_second = signed_text(offer(), second);
  // One matching key in the list is enough, wherever it stands, so a build can accept an old and a
  // new key together.
  auto both = first.list();
  both.push_back(second.list()[0]);
  EXPECT_TRUE(verify_manifest(by_second, both));
  EXPECT_EQ(verify_manifest(by_second, first.list()).error().text(),
            "the manifest's signature doesn't match this build's update key");
  // An empty list has an error of its own, so a build without keys isn't mistaken for a bad
  // signature.
  EXPECT_EQ(verify_manifest(by_second, {}).error().text(),
            "update key: this build has no update key");
  EXPECT_EQ(verify_manifest("[1]", first.list()).error().text(), "manifest: not a JSON object");
}

TEST(Manifest, ReadsDefaultsAndNamesTheFirstMissingField) {
  const Keys keys;
  json manifest = offer();
  // For this optional field null means the same as leaving it out; for notes, further down, null
  // is an error although the field may be absent.
  manifest["min_supported_version"] = nullptr;
  const Manifest read = must(verify_manifest(signed_text(manifest, keys), keys.list()));
  EXPECT_EQ(read.notes, "");
  EXPECT_EQ(read.key_id, "");
  EXPECT_EQ(read.min_supported_version, std::nullopt);
  EXPECT_EQ(read.size, 10u);

  // Two fields are gone, and the one named is the first in the order of reading. The manifest is
  // signed again, so the signature can't be what fails.
  manifest.erase("size");
  manifest.erase("archive_signature");
  EXPECT_EQ(verify_manifest(signed_text(manifest, keys), keys.list()).error().text(),
            "manifest: missing field `size`");
  manifest = offer();
  manifest["notes"] = nullptr;
  EXPECT_THAT(verify_manifest(signed_text(manifest, keys), keys.list()).error().text(),
              testing::StartsWith("manifest: invalid type for field `notes`"));
}

TEST(Manifest, ANestingHalfAMillionDeepFailsWithoutACrash) {
  const Keys keys;
  const std::string text = signed_text(offer(), keys);
  constexpr int kDepth = 500'000;
  // Cuts off the last closing brace, which ends the whole object, and adds a member with 500,000
  // nested arrays before closing it again.
  std::string deep = text.substr(0, text.rfind('}')) + ", \"deep\": ";
  deep += std::string(kDepth, '[') + std::string(kDepth, ']') + "}";
  // An ordinary mismatch is the expected end: the text was parsed and written out in full, and
  // only then found to differ from what was signed. Recursion at this depth could exhaust the call
  // stack.
  EXPECT_EQ(verify_manifest(deep, keys.list()).error().text(),
            "the manifest's signature doesn't match this build's update key");

  // The same text that the writer is given, written by a stack of its own.
  std::string canonical;
  write_canonical(json::parse(std::string(kDepth, '[') + std::string(kDepth, ']')), canonical);
  EXPECT_EQ(canonical, std::string(kDepth, '[') + std::string(kDepth, ']'));
}

TEST(CanonicalText, IsCompactSortedAndEscapedAsTheWriterDoes) {
  std::string out;
  write_canonical(json::parse(R"({"b": [1, -2, 10.0, 1e1, 0.5, true, null],
                                  "a": "q\"\\\n\u0001/é", "B": {}})"),
                  out);
  // Names are sorted by their bytes, so B comes before a. Both 10.0 and 1e1 come out as 10.0,
  // while é and the slash stay unescaped.
  EXPECT_EQ(out, R"({"B":{},"a":"q\"\\\n\u0001/é","b":[1,-2,10.0,10.0,0.5,true,null]})");
}

TEST(Keys, ParseOnlyWholeListsOfCurvePoints) {
  const Keys keys;
  const std::string key = keys.pair.public_key;
  // Line ends of either kind, blank lines, indentation and comments are skipped, leaving one key.
  EXPECT_EQ(must(PublicKey::parse_list("# comment\r\n\n  " + key + "  # the maker's\n")).size(),
            1u);
  // One bad line fails the whole list, even after a good key, so a typing error can't silently
  // drop a key.
  EXPECT_EQ(PublicKey::parse_list(key + "\n  abc # comment\n").error().text(),
            "update key: a public key is 32 bytes of base64");
  // 32 bytes that aren't a point on the curve: y = 2 has no x.
  std::vector<std::uint8_t> two(32, 0);
  // The encoding is little-endian, so a 2 in the first byte means y = 2.
  two[0] = 2;
  EXPECT_EQ(PublicKey::parse(base64(two)).error().text(),
            "update key: the key is not a point on the Ed25519 curve");
  std::vector<std::uint8_t> one(32, 0);
  one[0] = 1;  // The neutral point, y = 1, x = 0.
  EXPECT_TRUE(PublicKey::parse(base64(one)));
  EXPECT_EQ(unbase64("QUJ=").has_value(), false);  // stray bits after the padding
  EXPECT_EQ(unbase64("QUI="), (std::vector<std::uint8_t>{'A', 'B'}));
}

TEST(Digests, OfFilesAndStatements) {
  const test::TempDir temp;
  update_test::write(temp / "empty", "");
  const FileDigest empty = must(sha256_file(temp / "empty"));
  // The well-known SHA-256 of no bytes at all.
  EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(empty.size, 0u);
  update_test::write(temp / "big", std::string(200'000, 'x'));
  // Reading the file piece by piece has to give the same digest as hashing the text in one go.
  EXPECT_EQ(must(sha256_file(temp / "big")).sha256, must(sha256_hex(std::string(200'000, 'x'))));
  EXPECT_EQ(sha256_file(temp / "missing").error().text(), "No such file or directory");
  // The digest is put in lowercase, so a signature holds however the manifest spells it.
  EXPECT_EQ(archive_statement("p", "1.2.0", "ABC", 10), "p\n1.2.0\nsha256:abc\nsize:10\n");
}

}  // namespace
}  // namespace quillet_update::format
