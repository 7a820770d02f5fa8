#include "weft/platform/qt/qt_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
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

/// What the other flavours of an image may hold before they are looked at, and how many pixels
/// they may have once read.
constexpr qsizetype kMostImageBytes = 268'435'456;
constexpr qint64 kMostImagePixels = 67'108'864;

/// The image of one flavour, if its header shows one of a size fit to read.
QImage image_of(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMostImageBytes) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || qint64{size.width()} * size.height() > kMostImagePixels) return {};
  return reader.read();
}

/// The PNG flavour when it holds an image, else another flavour's image written as PNG: some
/// programs offer only TIFF, BMP or JPEG.
QByteArray png_of(const QMimeData& data) {
  const QString png = to_qt(mime::png);
  if (data.hasFormat(png)) {
    QByteArray bytes = data.data(png);
    if (!image_of(bytes).isNull()) return bytes;
  }
  for (const QString& type : data.formats()) {
    if (!type.startsWith("image/") || type == png) continue;
    const QImage image = image_of(data.data(type));
    if (image.isNull()) continue;
    QByteArray written;
    QBuffer buffer(&written);
    if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG")) return written;
  }
  return {};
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
  if (data && type == mime::png) {
    QByteArray png = png_of(*data);
    if (png.isEmpty()) return std::nullopt;
    base::WipingString copy(view_of(png));
    base::wipe(png.data(), static_cast<std::size_t>(png.size()));
    return copy;
  }
  QString format = to_qt(type);
  // Programs offer RTF under either name.
  if (data && type == mime::rtf && !data->hasFormat(format)) format = "application/rtf";
  if (!data || !data->hasFormat(format)) return std::nullopt;
  // Qt knows the encodings in which text and HTML travel.
  QByteArray bytes = type == mime::text   ? data->text().toUtf8()
                     : type == mime::html ? data->html().toUtf8()
                                          : data->data(format);
  base::WipingString copy(view_of(bytes));
  base::wipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
  return copy;
}

}  // namespace weft::platform::qt
