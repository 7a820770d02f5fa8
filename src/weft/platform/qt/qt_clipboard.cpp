#include "weft/platform/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <utility>

#include "weft/platform/qt/convert.h"

namespace weft::platform::qt {
namespace {

/// Keeps the bytes in memory that is wiped, and copies them only for whoever asks.
class Offer final : public QMimeData {
 public:
  explicit Offer(std::vector<Flavour> flavours) : flavours_(std::move(flavours)) {}

  QStringList formats() const override {
    QStringList types;
    for (const Flavour& flavour : flavours_) types << to_qt(flavour.type);
    return types;
  }

 private:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    for (const Flavour& flavour : flavours_) {
      if (to_qt(flavour.type) != type) continue;
      return QByteArray(flavour.bytes.c_str(), static_cast<qsizetype>(flavour.bytes.size()));
    }
    return {};
  }

  std::vector<Flavour> flavours_;
};

QClipboard& desktop() {
  return *QGuiApplication::clipboard();
}

}  // namespace

QtClipboard::~QtClipboard() {
  if (shows_our_offer() && offer_->hasFormat(to_qt(mime::password_hint))) desktop().clear();
}

bool QtClipboard::shows_our_offer() const {
  return offer_ && desktop().mimeData() == offer_;
}

std::uint64_t QtClipboard::change_count() {
  if (offering_ && !shows_our_offer()) {
    offering_ = false;
    ++change_count_;
  }
  return change_count_;
}

bool QtClipboard::write(std::vector<Flavour> flavours) {
  offer_ = new Offer(std::move(flavours));
  desktop().setMimeData(offer_);
  ++change_count_;
  return offering_ = shows_our_offer();
}

bool QtClipboard::clear() {
  desktop().clear();
  if (shows_our_offer()) return false;
  offering_ = false;
  ++change_count_;
  return true;
}

std::optional<base::WipingString> QtClipboard::read(std::string_view type) {
  const QMimeData* data = desktop().mimeData();
  if (!data || !data->hasFormat(to_qt(type))) return std::nullopt;
  // Qt knows the encodings in which text and HTML travel.
  QByteArray bytes = type == mime::text   ? data->text().toUtf8()
                     : type == mime::html ? data->html().toUtf8()
                                          : data->data(to_qt(type));
  base::WipingString copy(view_of(bytes));
  base::wipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
  return copy;
}

}  // namespace weft::platform::qt
