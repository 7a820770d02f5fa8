// File dialogs through a file chooser portal of the test's own, on a private session bus, over a
// window on the X server; and the toolkit's dialog where no portal offers a chooser.

#include "weft/platform/qt/portal_file_chooser.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFileDialog>
#include <QMutex>
#include <QWindow>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "weft/platform/qt/fake_portal.h"

namespace weft::platform::qt {
namespace {

using file_dialog::FileDialogKind;
using file_dialog::FileDialogOptions;
using test::wait_for;

constexpr auto kInterface = "org.freedesktop.portal.FileChooser";

/// The toolkit on the X server, gone before the program ends: its file dialog leaves what the
/// toolkit's end at the program's exit would trip on.
class Toolkit : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps referring to the count and the words it is given, so they are static and
    // outlive it. The null ends the list as it does for main.
    static std::array<char*, 2> words{const_cast<char*>("test"), nullptr};
    static int count = 1;
    application_ = std::make_unique<QApplication>(count, words.data());
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<QApplication> application_;
};

// The variable exists for its initializer, which registers the environment before the tests run.
// GoogleTest owns the object from then on and deletes it.
[[maybe_unused]] ::testing::Environment* const toolkit =
    ::testing::AddGlobalTestEnvironment(new Toolkit);

/// What the chooser was asked, one call.
struct Asked {
  // Request options that may be left out are optional fields here, so a test can tell an option
  // that was not sent from one sent as false or empty.
  std::string method;
  std::string parent;
  std::string title;
  /// Each filter's name and patterns.
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  // The raw bytes as they were sent, including the NUL that ends them.
  std::optional<std::string> folder;
  std::optional<std::string> name;
  std::optional<bool> multiple;
  std::optional<bool> directory;
  bool modal = false;
  // The object path of the request, the same path that a later Close is addressed to.
  std::string request;
};

/// Records what it is asked and answers with the response it is given, or, holding, not at all;
/// not offered, it refuses every call, as the portal of a desktop that has no chooser does.
class FakeChooser : public QDBusVirtualObject {
 public:
  // Holds for the calls that come after it. The lock is needed because calls are handled on the
  // host's thread while the test sets and reads from the main one.
  void answer_with(uint response, QStringList uris, bool hold = false) {
    const QMutexLocker lock(&mutex_);
    response_ = response;
    uris_ = std::move(uris);
    hold_ = hold;
  }
  void set_offered(bool offered) {
    const QMutexLocker lock(&mutex_);
    offered_ = offered;
  }
  std::vector<Asked> asked() {
    const QMutexLocker lock(&mutex_);
    // Hands out a copy, so the test can look at it while further calls are being recorded.
    return asked_;
  }
  std::vector<std::string> closed() {
    const QMutexLocker lock(&mutex_);
    return closed_;
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QMutexLocker lock(&mutex_);
    // Close is sent to the request's own path and interface, so it has to be caught before the
    // check for the chooser's interface below.
    if (message.interface() == "org.freedesktop.portal.Request" && message.member() == "Close") {
      closed_.push_back(message.path().toStdString());
      connection.send(message.createReply());
      return true;
    }
    if (message.interface() != kInterface) return false;
    // A refused call is not recorded, so an empty list of calls also shows that no dialog was
    // taken on.
    if (!offered_) {
      connection.send(message.createErrorReply(QDBusError::UnknownInterface, "no file chooser"));
      return true;
    }
    asked_.push_back(read(message));
    // A held call still gets its request's path at once, as the caller needs it to close the
    // request. What never follows is the response, so the dialog stays open from the caller's
    // side.
    if (hold_) {
      connection.send(
          message.createReply(QVariant::fromValue(QDBusObjectPath(test::request_path(message)))));
    } else {
      test::respond(message, connection, response_, {{"uris", uris_}});
    }
    return true;
  }

 private:
  static Asked read(const QDBusMessage& message) {
    // The arguments are the parent window, the title and the options. Asking by value() gives an
    // empty value for one that is absent instead of reading past the end.
    const QVariantList arguments = message.arguments();
    const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(2));
    Asked asked{.method = message.member().toStdString(),
                .parent = arguments.value(0).toString().toStdString(),
                .title = arguments.value(1).toString().toStdString(),
                .modal = options.value("modal").toBool(),
                .request = test::request_path(message).toStdString()};
    if (options.contains("filters")) {
      // The filters are an array of structures, each a name and an array of kind and pattern. They
      // are unpacked by hand, one level inside the other, and each level must be closed before its
      // parent goes on.
      const auto filters = options.value("filters").value<QDBusArgument>();
      filters.beginArray();
      while (!filters.atEnd()) {
        QString name;
        std::vector<std::string> patterns;
        filters.beginStructure();
        filters >> name;
        filters.beginArray();
        while (!filters.atEnd()) {
          uint kind = 0;
          QString pattern;
          filters.beginStructure();
          filters >> kind >> pattern;
          filters.endStructure();
          // Kind 0 is a glob and the other kind a MIME type, so 0 with "*.csv" is kept as "glob
          // *.csv".
          patterns.push_back((kind == 0 ? "glob " : "type ") + pattern.toStdString());
        }
        filters.endArray();
        filters.endStructure();
        asked.filters.emplace_back(name.toStdString(), std::move(patterns));
      }
      filters.endArray();
    }
    if (options.contains("current_folder")) {
      // The folder travels as bytes and not as text, since a path need not be valid UTF-8. The
      // conversion keeps the length, so the closing NUL stays visible to the test.
      asked.folder = options.value("current_folder").toByteArray().toStdString();
    }
    if (options.contains("current_name")) {
      asked.name = options.value("current_name").toString().toStdString();
    }
    if (options.contains("multiple")) asked.multiple = options.value("multiple").toBool();
    if (options.contains("directory")) asked.directory = options.value("directory").toBool();
    return asked;
  }

  // Guards all the fields below, which both threads use.
  QMutex mutex_;
  std::vector<Asked> asked_;
  std::vector<std::string> closed_;
  uint response_ = 0;
  QStringList uris_;
  bool hold_ = false;
  bool offered_ = true;
};

class PortalFileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(200, 150);
    // Makes the native window without showing it, so that it has an id to give as the dialog's
    // parent.
    window_.create();
  }

  void start_portal() {
    ASSERT_TRUE(host_.start(portal_)) << "no session bus at $DBUS_SESSION_BUS_ADDRESS";
  }

  /// Shows a dialog and waits for its answer.
  std::optional<std::optional<std::string>> choose(
      FileDialogKind kind, const FileDialogOptions& options,
      const QDBusConnection& bus = QDBusConnection::sessionBus()) {
    // The outer optional says whether an answer came at all, the inner one whether it was a file.
    // A cancelled dialog is thus an engaged optional holding nothing, while a timeout leaves the
    // outer one empty.
    std::optional<std::optional<std::string>> answer;
    // The chooser has to be held through the wait, as letting go of it takes the dialog down. It
    // is declared after the answer and so goes first, before the variable its callback writes to.
    const auto chooser = show_file_chooser(bus, window_, kind, options,
                                           [&](std::optional<std::string> path) { answer = path; });
    wait_for([&] { return answer.has_value(); });
    return answer;
  }

  /// The toolkit's file dialog, once one is shown.
  static QFileDialog* toolkit_dialog() {
    QFileDialog* found = nullptr;
    wait_for([&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        // Only a visible dialog counts, since one that was closed earlier may still be among the
        // widgets. If none shows up in time, the result is null.
        if (dialog && dialog->isVisible()) found = dialog;
      }
      return found != nullptr;
    });
    return found;
  }

  QWindow window_;
  FakeChooser portal_;
  // Declared after the portal, so it is destroyed before it: the host stops serving while the
  // object it serves still exists.
  test::PortalHost host_;
};

TEST_F(PortalFileChooserTest, AsksTheDesktopsChooserOverTheWindowAndTakesTheFileItChose) {
  start_portal();
  const FileDialogOptions database =
      FileDialogOptions{.title = "Choose a SQLite database", .directory = "/tmp/My Data"}.filter(
          "SQLite database", {"sqlite", "sqlite3", "db"});
  const FileDialogOptions export_file =
      FileDialogOptions{.title = "Export", .file_name = "rows.csv"}.filter("CSV", {"csv"});
  const FileDialogOptions folder{.title = "Choose a folder"};
  // The portal's form of an X11 parent is the prefix and the window's id in hexadecimal without
  // 0x, so window 255 would be "x11:ff".
  const std::string here = "x11:" + QString::number(window_.winId(), 16).toStdString();

  struct Case {
    const char* what;
    FileDialogKind kind;
    // A reference, so the options built above have to outlive the table.
    const FileDialogOptions& options;
    uint response;
    QStringList uris;
    std::optional<std::string> answer;
  };
  // Response 0 is success, 1 the user's cancel and 2 any other end. Success alone is not enough: a
  // list that is empty or names no local file answers with nothing. The first case also decodes
  // %FF to the single byte 0xFF, which is not valid UTF-8 and must survive unchanged.
  const Case cases[] = {
      {"open",
       FileDialogKind::Open,
       database,
       0,
       {"file:///tmp/My%20Data/%C3%A9t%C3%A9%20%FF.sqlite"},
       "/tmp/My Data/\xc3\xa9t\xc3\xa9 \xff.sqlite"},
      {"several, though one was asked for",
       FileDialogKind::Open,
       database,
       0,
       {"file:///tmp/first.db", "file:///tmp/second.db"},
       "/tmp/first.db"},
      {"save",
       FileDialogKind::Save,
       export_file,
       0,
       {"file:///home/me/rows%231.csv"},
       "/home/me/rows#1.csv"},
      {"folder", FileDialogKind::Folder, folder, 0, {"file://localhost/srv/data"}, "/srv/data"},
      {"cancelled", FileDialogKind::Open, database, 1, {}, std::nullopt},
      {"ended otherwise", FileDialogKind::Save, export_file, 2, {}, std::nullopt},
      {"no local file", FileDialogKind::Open, database, 0, {"sftp://host/tmp/a.db"}, std::nullopt},
      {"no file at all", FileDialogKind::Open, database, 0, {}, std::nullopt},
  };
  std::size_t calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    portal_.answer_with(c.response, c.uris);
    // The expected value is wrapped once more, so a dialog that never answered differs from one
    // that was cancelled.
    EXPECT_EQ(choose(c.kind, c.options), std::optional<std::optional<std::string>>(c.answer));
    const std::vector<Asked> asked = portal_.asked();
    // The record grows over the whole table, so each case must add exactly one call, and the last
    // entry is its own.
    ASSERT_EQ(asked.size(), ++calls);
    const Asked& call = asked.back();
    EXPECT_EQ(call.parent, here);
    EXPECT_EQ(call.title, c.options.title);
    EXPECT_TRUE(call.modal);
    EXPECT_EQ(call.method, c.kind == FileDialogKind::Save ? "SaveFile" : "OpenFile");
    if (c.kind == FileDialogKind::Save) {
      EXPECT_EQ(call.name, "rows.csv");
      EXPECT_EQ(call.multiple, std::nullopt);
    } else {
      // Sent explicitly as false, not just left out; for a save it is not sent at all.
      EXPECT_EQ(call.multiple, false);
      EXPECT_EQ(call.directory, c.kind == FileDialogKind::Folder);
    }
  }
  // What the application's own request asks for.
  const std::vector<Asked> asked = portal_.asked();
  const Asked& open = asked.front();
  // The path has 12 characters and the NUL makes 13. The length is given because a plain literal
  // would end before the NUL.
  EXPECT_EQ(open.folder, std::string("/tmp/My Data\0", 13)) << "a path with its NUL";
  EXPECT_EQ(open.filters,
            (std::vector<std::pair<std::string, std::vector<std::string>>>{
                {"SQLite database", {"glob *.sqlite", "glob *.sqlite3", "glob *.db"}}}));
  // Entry 3 is the folder case, whose options have neither filters nor a directory.
  EXPECT_EQ(asked[3].filters.size(), 0U) << "none given, none passed";
  EXPECT_EQ(asked[3].folder, std::nullopt);
}

TEST_F(PortalFileChooserTest, GoingBeforeTheUserChoseTakesTheChooserDownWithoutAnAnswer) {
  start_portal();
  portal_.answer_with(0, {"file:///tmp/late.db"}, /*hold=*/true);
  bool answered = false;
  auto chooser = show_file_chooser(QDBusConnection::sessionBus(), window_, FileDialogKind::Open,
                                   {.title = "Open"}, [&](auto) { answered = true; });
  // The call must have reached the portal before the chooser goes, or there would be no request to
  // close.
  ASSERT_TRUE(wait_for([&] { return !portal_.asked().empty(); }));
  chooser.reset();
  ASSERT_TRUE(wait_for([&] { return !portal_.closed().empty(); }));
  // One Close, for the very request that was made.
  EXPECT_EQ(portal_.closed(), std::vector<std::string>{portal_.asked().front().request});
  EXPECT_FALSE(answered);
}

TEST_F(PortalFileChooserTest, FallsBackToTheToolkitsDialogWhereNoPortalOffersAChooser) {
  // The user closes the toolkit's dialog, which says so; what it picks is its own affair.
  const auto closed_in_toolkit_dialog = [&](const QDBusConnection& bus) {
    std::optional<std::optional<std::string>> answer;
    const auto chooser =
        show_file_chooser(bus, window_, FileDialogKind::Save,
                          FileDialogOptions{.title = "Export", .file_name = "rows.csv"},
                          [&](std::optional<std::string> path) { answer = path; });
    QFileDialog* dialog = toolkit_dialog();
    if (!dialog) return false;
    EXPECT_EQ(dialog->windowTitle(), "Export");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Stands for the user's cancel, so an answer must come and must hold no file.
    static_cast<QDialog*>(dialog)->reject();
    return wait_for([&] { return answer.has_value(); }) && *answer == std::nullopt;
  };

  // No portal on the bus; no bus at all; a portal whose desktop has no chooser.
  EXPECT_TRUE(closed_in_toolkit_dialog(QDBusConnection::sessionBus()));
  // No connection was made under this name, so the object is a disconnected one.
  EXPECT_TRUE(closed_in_toolkit_dialog(QDBusConnection("no bus")));
  // Set before the portal starts, so that even its first call is refused. This case comes last
  // because the portal stays on the bus from here to the end of the test.
  portal_.set_offered(false);
  start_portal();
  EXPECT_TRUE(closed_in_toolkit_dialog(QDBusConnection::sessionBus()));
  EXPECT_TRUE(portal_.asked().empty());
}

TEST(PathOfFileUri, DecodesLocalFilesAndRefusesTheRest) {
  // The scheme and host match in either case, and the host may be empty or localhost. Escapes take
  // hex digits of either case and give raw bytes, so "100%25" becomes "100%". Refused are other
  // hosts and schemes, a single slash after the scheme, a missing path, broken escapes, queries
  // and fragments, and %00, since no path can hold a NUL.
  const struct {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/me/data.db", "/home/me/data.db"},
      {"file:///tmp/My%20Data/%c3%a9t%C3%A9.sqlite", "/tmp/My Data/\xc3\xa9t\xc3\xa9.sqlite"},
      {"file:///tmp/%FF%fe", "/tmp/\xff\xfe"},
      {"file:///tmp/100%25", "/tmp/100%"},
      {"FILE://LocalHost/srv", "/srv"},
      {"file:///", "/"},
      {"file://elsewhere/srv", std::nullopt},
      {"https://example.com/a.db", std::nullopt},
      {"file:/tmp/a.db", std::nullopt},
      {"file://", std::nullopt},
      {"/tmp/a.db", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/a.db?version=2", std::nullopt},
      {"file:///tmp/a.db#top", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(path_of_file_uri(uri), path) << uri;
}

}  // namespace
}  // namespace weft::platform::qt
