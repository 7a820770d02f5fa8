// Fetching through the real curl from a loopback server, and the checks of what came.
#include "quillet_update/download.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "quillet_update/bundle.h"
#include "quillet_update/fixtures.h"
#include "quillet_update/release/zip_writer.h"
#include "quillet_update/verify.h"
#include "support/environment.h"

namespace quillet_update {
namespace {

namespace fs = std::filesystem;
using release::ZipEntry;
using testing::HasSubstr;
using update_test::HttpServer;
using update_test::Keys;
using update_test::must;
using update_test::read;
using update_test::write;

TEST(Download, OnlyHttpsOrLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/latest.json", true},
      {"HTTPS://example.org/", false},
      {"ftp://example.org/", false},
      {"http://", false},
      {"http://localhost:8080/x", true},
      {"http://127.0.0.1/x", true},
      {"http://[::1]:9/x", true},
      {"http://user@localhost/x", true},
      {"http://127.0.0.2/x", false},
      {"http://localhost.example.org/x", false},
      {"http://a@b@localhost/x", true},
      {"http://localhost@example.org/x", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(updater::url_allowed(url), allowed) << url;
  // The fetch applies the same rule itself, so a caller that didn't ask url_allowed first still
  // gets an error and not a download.
  EXPECT_EQ(updater::curl("http://example.org/x", std::nullopt, 10, "0.1.0").error().text(),
            "download: refusing http://example.org/x: updates need https");
}

TEST(Download, StopsOnceABodyPassesItsLimitWithOrWithoutALength) {
  HttpServer server;
  const std::string small = "{\"ok\": true}";
  // 2 MiB, twice the 1 MiB limit used below, so the body passes the limit however it is sent.
  const std::string big(2 << 20, 'x');
  server.serve("/small", small, true);
  server.serve("/big", big, true);
  // The last argument picks chunked sending; false announces the 2 MiB in a Content-Length before
  // any of the body is sent.
  server.serve("/sized", big, false);
  EXPECT_EQ(must(updater::curl(server.url("/small"), std::nullopt, 1 << 20, "0.1.0")), small);
  // Without a length only the pipe's limit catches it; with one, curl refuses it itself.
  EXPECT_EQ(updater::curl(server.url("/big"), std::nullopt, 1 << 20, "0.1.0").error().text(),
            "download: " + server.url("/big") + " is larger than expected");
  // The end of this text is curl's own message, passed on behind the address, so the test also
  // depends on curl's wording.
  EXPECT_EQ(updater::curl(server.url("/sized"), std::nullopt, 1 << 20, "0.1.0").error().text(),
            "download: " + server.url("/sized") + ": curl: (63) Maximum file size exceeded");
  // On disk too: no more than the limit and one byte is written.
  const test::TempDir temp;
  const std::string archive = temp / "update.zip";
  EXPECT_THAT(updater::curl(server.url("/big"), archive, 1000, "0.1.0").error().text(),
              HasSubstr("is larger than expected"));
  // The byte past the limit is what tells a body that is too long from one of exactly 1000 bytes.
  // The file stays behind after the failure, so its presence doesn't mean that the download
  // worked.
  EXPECT_EQ(fs::file_size(archive), 1001u);
  // With a file to write to, the returned text is empty. The 12 bytes of the small body have to
  // replace the 1001 left by the failed fetch, not follow them.
  EXPECT_EQ(must(updater::curl(server.url("/small"), archive, 1000, "0.1.0")), "");
  EXPECT_EQ(read(archive), small);
  // No route was given for this path, so the server answers 404 with an empty body. That is within
  // the limit of 10, and still has to be an error.
  const auto missing = updater::curl(server.url("/missing"), std::nullopt, 10, "0.1.0");
  EXPECT_THAT(missing.error().text(), HasSubstr("404"));
}

// Googletest builds this anew for each test, so no archive, unpacked folder or key carries over
// from one to the next.
class Archives : public testing::Test {
 protected:
  // Returns the path of the written archive. Loops that pass one name again and again need the new
  // archive to replace the last one, and a failed write aborts the run.
  std::string zip_of(const std::vector<ZipEntry>& entries, const std::string& name = "a.zip") {
    const std::string path = temp / name;
    must(release::write_zip(path, entries));
    return path;
  }

  test::TempDir temp;
  Keys keys;
};

TEST_F(Archives, AreCheckedBySizeThenDigestThenSignature) {
  const std::string zip = zip_of({{"quillet", ZipEntry::Kind::Folder}});
  // The changes are made before the manifest is signed, so the manifest itself verifies and only
  // the check of the archive against it can fail.
  const auto manifest = [&](nlohmann::json changes, const Keys& by) {
    return must(format::verify_manifest(
        update_test::manifest_for(zip, "0.2.0", "https://x/q.zip", by, changes), by.list()));
  };
  EXPECT_TRUE(verify::verify_archive(zip, manifest({}, keys), keys.list()));
  const std::string digest = must(format::sha256_file(zip)).sha256;
  // A digest in uppercase names the same bytes, so its case must matter neither to the comparison
  // nor to the signed statement.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(verify::verify_archive(zip, manifest({{"sha256", upper}}, keys), keys.list()));

  // The archive's real size depends on the zip writer, hence the pattern. The signed statement
  // holds the size too, so getting this message shows that the size is compared before the
  // signature is looked at.
  EXPECT_THAT(
      verify::verify_archive(zip, manifest({{"size", 1}}, keys), keys.list()).error().text(),
      testing::MatchesRegex("the download is [0-9]+ bytes; the manifest says 1"));
  // The size is right here, so the check gets as far as the digest, and it stops there before the
  // signature, which a wrong digest would break as well.
  EXPECT_EQ(
      verify::verify_archive(zip, manifest({{"sha256", std::string(64, '0')}}, keys), keys.list())
          .error()
          .text(),
      "the download's SHA-256 doesn't match the manifest");
  // Changing the parsed manifest leaves size and digest correct. Only the signature can notice,
  // because the statement it covers names the version; an archive can't be passed off as another
  // release.
  format::Manifest other_version = manifest({}, keys);
  other_version.version = "0.3.0";
  EXPECT_EQ(verify::verify_archive(zip, other_version, keys.list()).error().text(),
            "the archive's signature doesn't match this build's update key");
  // The manifest was verified with the right key inside the lambda, so this failure comes from the
  // archive's own signature, held against a key pair made on the spot.
  EXPECT_FALSE(verify::verify_archive(zip, manifest({}, keys), Keys().list()));
}

TEST_F(Archives, UnpackOnlyFoldersAndFilesInsideTheirFolderAndLeaveNothingOtherwise) {
  // There is no entry for quillet/bin, so unpacking has to create missing parent folders. The last
  // member marks a file as executable.
  const std::vector<ZipEntry> good = {{"quillet", ZipEntry::Kind::Folder},
                                      {"quillet/bin/quillet", ZipEntry::Kind::File, "#!", true},
                                      {"quillet/readme", ZipEntry::Kind::File, "hello"}};
  const std::string unpacked = must(verify::extract(zip_of(good), temp / "out", "quillet"));
  EXPECT_EQ(read(unpacked + "/readme"), "hello");
  // Masking leaves just the owner's bit, so the umask of the machine doesn't affect the result.
  EXPECT_EQ(fs::status(unpacked + "/bin/quillet").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // The destination has mode 0700: other users can neither read nor enter the folder while an
  // update waits in it.
  EXPECT_EQ(fs::status(temp / "out").permissions() & fs::perms::all, fs::perms::owner_all);

  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* error;
  };
  // The last two cases build on the good entries: quillet/readme is a file by then, so an entry
  // below it has no folder to go into, and a second entry of that name must not overwrite the
  // first.
  const Case cases[] = {
      {"a climbing path", {{"quillet/../x", ZipEntry::Kind::File, "x"}}, "outside its folder"},
      {"an absolute path", {{"/x", ZipEntry::Kind::File, "x"}}, "outside its folder"},
      {"a link",
       {{"quillet/l", ZipEntry::Kind::Link, "/etc/passwd"}},
       "other than folders and files"},
      {"a second folder",
       {{"other", ZipEntry::Kind::Folder}},
       "the archive should hold only quillet"},
      {"another name",
       {{"Quillet/x", ZipEntry::Kind::File, "x"}},
       "the archive should hold only quillet"},
      {"an entry below a file",
       {{"quillet/readme/x", ZipEntry::Kind::File, "x"}},
       "quillet/readme/x: Not a directory"},
      {"a file given twice",
       {{"quillet/readme", ZipEntry::Kind::File, "again"}},
       "quillet/readme: File exists"},
  };
  for (const Case& one : cases) {
    std::vector<ZipEntry> entries = good;
    // The bad entry comes after good ones, so there can be unpacked files to clear away by the
    // time it is met.
    entries.insert(entries.end(), one.entries.begin(), one.entries.end());
    // This one is unpacked alone, so the archive has a single top folder whose name differs only
    // by its capital letter. That is still the wrong name.
    if (std::string_view(one.what) == "another name") entries = one.entries;
    const std::string dest = temp / ("bad-" + std::string(one.what));
    const auto extracted = verify::extract(zip_of(entries, "bad.zip"), dest, "quillet");
    ASSERT_FALSE(extracted) << one.what;
    EXPECT_THAT(extracted.error().text(), HasSubstr(one.error)) << one.what;
    // Only the contents are removed: is_empty throws for a path that doesn't exist, so the
    // destination itself has to remain.
    EXPECT_TRUE(fs::is_empty(dest)) << one.what;
  }
  EXPECT_FALSE(fs::exists(temp / "x"));
  EXPECT_FALSE(fs::exists("/x"));
}

// A download cut short, or damaged anywhere, fails with a reason and leaves nothing, whichever of
// libarchive's steps meets the damage; some of them give no message of their own.
TEST_F(Archives, CutShortFailWithAReasonAndLeaveNothing) {
  const std::string whole = read(zip_of({{"quillet", ZipEntry::Kind::Folder},
                                         {"quillet/bin/quillet", ZipEntry::Kind::File, "#!", true},
                                         {"quillet/readme", ZipEntry::Kind::File, "hello"}}));
  const std::string zip = temp / "cut.zip";
  // Each proper prefix is tried, from the empty file up to one byte short of the whole, each with
  // a destination of its own so that leftovers can't be mixed up.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    write(zip, whole.substr(0, cut));
    const std::string dest = temp / ("cut-" + std::to_string(cut));
    const auto extracted = verify::extract(zip, dest, "quillet");
    // A cut near the end can still unpack, since a zip keeps its central directory after the data
    // of its files. That counts as success only if the last file came out whole.
    if (extracted) {
      EXPECT_EQ(read(*extracted + "/readme"), "hello") << cut;
      continue;
    }
    EXPECT_THAT(extracted.error().text(), testing::StartsWith("unzipping the update: ")) << cut;
    EXPECT_TRUE(fs::is_empty(dest)) << cut;
  }
}

// A small archive can unpack to far more than any disk: what it unpacks to is counted, as each
// entry claims it and as it comes, against a limit, and nothing of it is left.
TEST_F(Archives, UnpackToNoMoreThanTheirLimit) {
  // 2 MiB, the 2097152 bytes that the error names.
  const std::uint64_t limit = 2 << 20;
  const std::string zeros(3 << 20, '\0');
  // 1.5 MiB fits by itself, but two make 3 MiB, so the count has to run across entries and not
  // start again for each file.
  const std::string half(1536 << 10, '\0');
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    bool fits;
  };
  const Case cases[] = {
      {"one file over the limit", {{"quillet/big", ZipEntry::Kind::File, zeros}}, false},
      {"two files over it together",
       {{"quillet/a", ZipEntry::Kind::File, half}, {"quillet/b", ZipEntry::Kind::File, half}},
       false},
      {"a file at the limit",
       {{"quillet/a", ZipEntry::Kind::File, std::string(limit, '\0')}},
       true},
  };
  for (const Case& one : cases) {
    // The folder entry must add nothing to the count, or the file of exactly the limit wouldn't
    // fit.
    std::vector<ZipEntry> entries = {{"quillet", ZipEntry::Kind::Folder}};
    entries.insert(entries.end(), one.entries.begin(), one.entries.end());
    const std::string zip = zip_of(entries, "bomb.zip");
    // Checks the test's own premise: zeros shrink so well that the size of the archive gives no
    // hint of what it unpacks to.
    EXPECT_LT(fs::file_size(zip), 64 << 10) << one.what;
    const std::string dest = temp / ("out-" + std::string(one.what));
    const auto extracted = verify::extract(zip, dest, "quillet", limit);
    EXPECT_EQ(extracted.has_value(), one.fits) << one.what;
    if (one.fits) continue;
    EXPECT_EQ(extracted.error().text(),
              "unzipping the update: the archive unpacks to more than 2097152 bytes")
        << one.what;
    EXPECT_TRUE(fs::is_empty(dest)) << one.what;
  }
}

TEST_F(Archives, AStagedFolderMustMatchItsSignedListExactly) {
  // The tamper step gets the path of a signed folder; a null error means that the folder should
  // still verify.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> tamper;
    const char* error;
  };
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, nullptr},
      {"a module's byte",
       [](const std::string& f) { write(f + "/lib/quillet/x.so", "module of 0.2.1"); },
       "checking the update's code signature: lib/quillet/x.so was changed"},
      {"an extra file", [](const std::string& f) { write(f + "/lib/quillet/evil.so", ""); },
       "checking the update's code signature: lib/quillet/evil.so isn't in the signed list"},
      {"a missing file", [](const std::string& f) { fs::remove(f + "/share/doc/readme"); },
       "checking the update's code signature: share/doc/readme is missing"},
      {"an exec bit", [](const std::string& f) { chmod((f + "/share/doc/readme").c_str(), 0755); },
       "checking the update's code signature: share/doc/readme was changed"},
      {"a link", [](const std::string& f) { fs::create_symlink("/bin/sh", f + "/bin/sh"); },
       "checking the update's code signature: bin/sh isn't a folder or a regular file"},
      {"the version",
       [](const std::string& f) {
         // The identifier stays the same, so the version is what differs from the 0.2.0 that the
         // caller expects.
         write(f + "/bundle.json", R"({"identifier": "quillet", "version": "0.2.1"})");
       },
       "the update's bundle says version 0.2.1; the manifest says 0.2.0"},
      {"the version, signed again by another key",
       [](const std::string& f) {
         // The new list matches each file, so the key that signed it is all that is wrong.
         must(release::sign_folder(f, "quillet", "0.2.0", Keys().pair.secret));
       },
       "checking the update's code signature: bundle.sig isn't signed by this build's update key"},
      {"the identity",
       [](const std::string& f) { write(f + "/bundle.json", R"({"version": "0.2.0"})"); },
       "/bundle.json has no identifier"},
  };
  for (const Case& one : cases) {
    const std::string parent = temp / one.what;
    // The folder is signed before it is tampered with, so its list describes the untouched files.
    const std::string folder = update_test::small_folder(parent, "0.2.0", keys);
    one.tamper(folder);
    const auto checked = verify::verify_bundle(folder, "quillet", "0.2.0", keys.list());
    // The untouched case is the control: it shows that the other folders fail because of their one
    // change.
    if (!one.error) {
      EXPECT_TRUE(checked) << checked.error().text();
      continue;
    }
    ASSERT_FALSE(checked) << one.what;
    EXPECT_THAT(checked.error().text(), HasSubstr(one.error)) << one.what;
  }
  // Only the parent folder is called other; the bundle still says quillet. A good signature isn't
  // enough when the bundle belongs to another product.
  const std::string other = update_test::small_folder(temp / "other", "0.2.0", keys);
  EXPECT_EQ(verify::verify_bundle(other, "other", "0.2.0", keys.list()).error().text(),
            "the update is \"quillet\", not \"other\"");
}

}  // namespace
}  // namespace quillet_update
