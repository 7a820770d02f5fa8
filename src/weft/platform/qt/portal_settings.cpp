/*
 * Reads the desktop's appearance from the settings portal and keeps the last good answer in
 * `settings_`. `ask` sends one `ReadAll`, `take_answer` stores what `settings_of` makes of the
 * reply, and `changed_` runs only if the result differs. A change signal starts `reread_`, which
 * asks again. `current` returns the stored settings, waiting only while the first question has no
 * answer.
 */
#include "weft/platform/qt/portal_settings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>
#include <utility>

#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/portal_request.h"
#include "weft/platform/qt/session.h"

namespace weft::platform::qt {
namespace {

using portal::kPath;
using portal::kService;

constexpr auto kInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearance = "org.freedesktop.appearance";
constexpr auto kGnomeInterface = "org.gnome.desktop.interface";
constexpr int kFirstPatienceMs = 150;
constexpr int kPatienceMs = 25'000;

/// Three sRGB components; any outside 0 to 1 means that no accent is set.
std::optional<Color> accent_of(const QVariant& value) {
  const auto argument = value.value<QDBusArgument>();
  // Checked before reading, since the three extractions below hold only for a structure of three
  // doubles.
  if (argument.currentSignature() != "(ddd)") return std::nullopt;
  double red = 0, green = 0, blue = 0;
  argument.beginStructure();
  argument >> red >> green >> blue;
  argument.endStructure();
  if (!std::ranges::all_of(std::array{red, green, blue},
                           [](double c) { return c >= 0 && c <= 1; })) {
    return std::nullopt;
  }
  const auto linear = [](double encoded) {
    return color::srgb_to_linear(static_cast<float>(encoded));
  };
  return Color{linear(red), linear(green), linear(blue), 1};
}

// A reply of another shape gives the default settings, and a missing key leaves its default.
Settings settings_of(const QDBusMessage& reply) {
  constexpr uint kPrefersDark = 1, kReducedMotion = 1;
  Settings settings;
  if (reply.signature() != "a{sa{sv}}") return settings;
  QMap<QString, QVariantMap> groups;
  reply.arguments().front().value<QDBusArgument>() >> groups;

  const QVariantMap appearance = groups.value(kAppearance);
  if (appearance.contains("color-scheme")) {
    settings.dark = appearance["color-scheme"].toUInt() == kPrefersDark;
  }
  if (appearance.contains("accent-color")) settings.accent = accent_of(appearance["accent-color"]);
  // Either source is enough. A missing "reduced-motion" reads as 0 and a missing
  // "enable-animations" as true, so neither alone reduces motion.
  settings.reduced_motion =
      appearance["reduced-motion"].toUInt() == kReducedMotion ||
      !groups.value(kGnomeInterface).value("enable-animations", true).toBool();
  return settings;
}

}  // namespace

PortalSettings::PortalSettings(std::function<void()> changed) : changed_(std::move(changed)) {
  // `question_` stays null here, so `current` does not wait.
  if (!has_session_bus() || !QDBusConnection::sessionBus().isConnected()) return;
  reread_.setSingleShot(true);
  QObject::connect(&reread_, &QTimer::timeout, [this] { ask(kPatienceMs); });
  // The signal is tied straight to the timer's `start()`, so its arguments are dropped and
  // everything is read anew.
  QDBusConnection::sessionBus().connect(kService, kPath, kInterface, "SettingChanged", &reread_,
                                        SLOT(start()));
  ask(kFirstPatienceMs);
}

Settings PortalSettings::current() {
  // Lasts no longer than the first question's 150 ms. Waiting also delivers `finished`, so
  // `take_answer` has run, and perhaps `changed_`, before `settings_` is copied.
  if (question_ && !answered_once_) question_->waitForFinished();
  Settings settings = settings_;
  settings.double_click_interval =
      QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
  return settings;
}

void PortalSettings::ask(int patience_ms) {
  QDBusMessage call = portal::method_call(kInterface, "ReadAll");
  call << QStringList{kAppearance, kGnomeInterface};
  // Replacing the watcher drops an earlier question that is still open.
  question_ = std::make_unique<QDBusPendingCallWatcher>(
      QDBusConnection::sessionBus().asyncCall(call, patience_ms));
  QObject::connect(question_.get(), &QDBusPendingCallWatcher::finished, [this] { take_answer(); });
}

void PortalSettings::take_answer() {
  const bool first = !std::exchange(answered_once_, true);
  // The retry goes through the timer because `ask` would destroy the watcher whose signal is being
  // handled. After an error the earlier settings stand.
  if (question_->isError()) {
    // A portal that is still starting gets a second, longer chance.
    if (first && question_->error().type() == QDBusError::NoReply) reread_.start();
    return;
  }
  const Settings settings = settings_of(question_->reply());
  // The new settings are stored before `changed_` runs, so a callback that calls `current` gets
  // them.
  if (std::exchange(settings_, settings) != settings) changed_();
}

}  // namespace weft::platform::qt
