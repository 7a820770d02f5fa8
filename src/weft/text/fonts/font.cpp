/*
 * Opens font files through HarfBuzz and works out what shaping and fallback ask of them. A Face
 * reads its names, style, axes and ASCII coverage once, in its constructor, and is constant
 * afterwards. A Font shares a Face, adds a HarfBuzz font of its own at the given axis settings,
 * and keeps its metrics per em so that a size is only a multiplication. Both own raw HarfBuzz
 * handles, which their destructors release, so neither can be copied.
 */
#include "weft/text/fonts/font.h"

#include <array>
#include <atomic>
#include <utility>

#include <hb-ot.h>
#include <hb.h>

namespace weft::text {
namespace {

using Blob = std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)>;

// Atomic, so that fonts made on different threads still get different ids.
std::atomic<std::uint64_t> next_font_id = 1;

std::string_view bytes_of(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  return {data, length};
}

std::string name_of(hb_face_t* face, hb_ot_name_id_t id) {
  std::array<char, 256> buffer{};
  auto length = static_cast<unsigned>(buffer.size());
  // The length goes in as the buffer's size and comes back as the bytes written, without the
  // terminator. A missing name gives an empty string, and one over 255 bytes is cut.
  hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &length, buffer.data());
  return {buffer.data(), length};
}

DesignSpace read_design_space(hb_face_t* face) {
  unsigned axis_count = hb_ot_var_get_axis_count(face);
  std::vector<hb_ot_var_axis_info_t> infos(axis_count);
  hb_ot_var_get_axis_infos(face, 0, &axis_count, infos.data());

  DesignSpace space;
  for (const hb_ot_var_axis_info_t& info : infos) {
    space.axes.push_back({info.tag, info.default_value, info.min_value, info.max_value,
                          (info.flags & HB_OT_VAR_AXIS_FLAG_HIDDEN) != 0});
  }
  for (unsigned i = 0; i < hb_ot_var_get_named_instance_count(face); ++i) {
    // HarfBuzz overwrites the count that it is given, so each instance passes a fresh copy of the
    // number of axes.
    unsigned count = axis_count;
    float* coordinates = space.instances.emplace_back(axis_count).data();
    hb_ot_var_named_instance_get_design_coords(face, i, &count, coordinates);
  }
  return space;
}

std::shared_ptr<const Face> open_face(hb_blob_t* file, unsigned index) {
  if (index >= hb_face_count(file)) return nullptr;
  auto face = std::make_shared<const Face>(file, index);
  // Fonts are looked up by family name, so a face without one is dropped.
  return face->family().empty() ? nullptr : face;
}

}  // namespace

std::vector<std::shared_ptr<const Face>> Face::from_bytes(FontFile bytes) {
  // The blob refers to the caller's memory without copying it, so that memory must outlive every
  // Face made here.
  const Blob file(hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr),
                  hb_blob_destroy);
  std::vector<std::shared_ptr<const Face>> faces;
  for (unsigned index = 0; index < hb_face_count(file.get()); ++index) {
    if (auto face = open_face(file.get(), index)) faces.push_back(std::move(face));
  }
  return faces;
}

std::shared_ptr<const Face> Face::from_path(const std::string& path, unsigned index) {
  // A file that cannot be read gives an empty blob, in which HarfBuzz counts no faces, so the
  // result is null.
  const Blob file(hb_blob_create_from_file(path.c_str()), hb_blob_destroy);
  return open_face(file.get(), index);
}

// Takes a reference of its own to the file, because the caller's handle is released soon after.
Face::Face(hb_blob_t* file, unsigned index) : file_(hb_blob_reference(file)), index_(index) {
  hb_face_t* face = hb_face_create(file, index);
  font_ = hb_font_create(face);
  hb_face_destroy(face);  // The font holds it from here on.

  family_ = name_of(face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
  // The typographic name comes first because the older family name often includes the weight, as
  // in "Inter Medium", which would split one family into several.
  if (family_.empty()) family_ = name_of(face, HB_OT_NAME_ID_FONT_FAMILY);
  weight_ = hb_style_get_value(font_, HB_STYLE_TAG_WEIGHT);
  italic_ = hb_style_get_value(font_, HB_STYLE_TAG_ITALIC) > 0;
  units_per_em_ = static_cast<float>(hb_face_get_upem(face));
  has_color_glyphs_ = hb_ot_color_has_png(face) || hb_ot_color_has_layers(face);
  design_space_ = read_design_space(face);
  // The units per em must be set before this line, which passes them on. Without a `STAT` table,
  // `trak_` stays empty even if the face has a `trak` table.
  if (!table(font_tag("STAT")).empty()) trak_ = Trak::parse(table(font_tag("trak")), units_per_em_);
  // covers() answers from these bits for codes below 128. Filling them calls glyph_for(), which
  // needs `font_` to exist.
  for (char32_t code = 0; code < ascii_.size(); ++code) ascii_[code] = glyph_for(code).has_value();
}

Face::~Face() {
  hb_font_destroy(font_);
  hb_blob_destroy(file_);
}

std::string Face::postscript_name() const {
  return name_of(hb_font_get_face(font_), HB_OT_NAME_ID_POSTSCRIPT_NAME);
}

std::optional<std::uint32_t> Face::glyph_for(char32_t code) const {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(font_, code, &glyph)) return std::nullopt;
  return glyph;
}

std::string_view Face::file_bytes() const {
  return bytes_of(file_);
}

std::string_view Face::table(std::uint32_t tag) const {
  // The table is a window on the file, so its bytes outlive this handle.
  const Blob table(hb_face_reference_table(hb_font_get_face(font_), tag), hb_blob_destroy);
  return bytes_of(table.get());
}

// Members are initialised in the order of their declaration, so `face_` is set before `font_`
// reads it. The parameter `face` is empty by then and must not be used in the body.
Font::Font(std::shared_ptr<const Face> face, const FontSettings& variations)
    : id_(next_font_id++),
      face_(std::move(face)),
      font_(hb_font_create(hb_font_get_face(face_->harfbuzz()))) {
  std::vector<hb_variation_t> settings;
  for (const FontSetting& setting : variations) settings.push_back({setting.tag, setting.value});
  if (!settings.empty()) {
    hb_font_set_variations(font_, settings.data(), static_cast<unsigned>(settings.size()));
  }

  // The font's scale is its units per em, so 1900 in a face of 2000 units gives 0.95. Zero counts
  // as missing. The variations are set first because metrics can change with them.
  const auto in_ems = [&](hb_ot_metrics_tag_t tag) -> std::optional<float> {
    hb_position_t position = 0;
    if (!hb_ot_metrics_get_position(font_, tag, &position) || position == 0) return std::nullopt;
    return static_cast<float>(position) / face_->units_per_em();
  };
  // HarfBuzz gives a descender below the baseline as negative, so the sign is turned: -500 of 2000
  // units becomes a descent of 0.25.
  em_metrics_ = {.ascent = in_ems(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER).value_or(0.8f),
                 .descent = -in_ems(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER).value_or(0),
                 .cap_height = in_ems(HB_OT_METRICS_TAG_CAP_HEIGHT),
                 .strike_offset = in_ems(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET).value_or(0),
                 .strike_thickness = in_ems(HB_OT_METRICS_TAG_STRIKEOUT_SIZE).value_or(0)};
}

Font::~Font() {
  hb_font_destroy(font_);
}

std::span<const int> Font::coordinates() const {
  // The span views memory that `font_` holds, so it must not outlive this Font.
  unsigned count = 0;
  const int* coordinates = hb_font_get_var_coords_normalized(font_, &count);
  return {coordinates, count};
}

FontMetrics Font::metrics(float size) const {
  FontMetrics scaled = em_metrics_;
  scaled.ascent *= size;
  scaled.descent *= size;
  if (scaled.cap_height) *scaled.cap_height *= size;
  scaled.strike_offset *= size;
  scaled.strike_thickness *= size;
  return scaled;
}

}  // namespace weft::text
