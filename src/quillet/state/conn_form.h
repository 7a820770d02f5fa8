#pragma once

#include "quillet/state/types.h"

namespace quillet::state {

enum class Step : std::uint8_t { Start, Review, Manual, Edit };

/// A connection URL found on the clipboard.
struct ClipboardOffer {
  std::string url;
  /// The URL without its password, as the sheet shows it.
  std::string shown;
};

/// The connection sheet.
struct ConnForm {
  /// Whether the sheet is open for this connection, stored or new.
  bool is_for(ConnectionId id) const { return open && editing_id.value_or(new_id) == id; }
  /// Forgets what was typed, the password above all, and any test under way.
  void close() { *this = {.test_generation = test_generation + 1}; }

  bool open = false;
  Step step = Step::Start;
  std::optional<ConnectionId> editing_id;
  /// What a new connection will be stored under.
  ConnectionId new_id;

  TextEdit url_edit;
  std::optional<std::string> url_error;
  bool url_ok = false;
  /// At the last edit; a jump of 8 or more is a paste.
  std::size_t url_len = 0;
  std::optional<ClipboardOffer> clipboard_offer;
  bool filled_from_url = false;
  /// The file was chosen in the file dialog, not dropped.
  bool picked_file = false;
  /// Files are dragged over the drop zone: ones it takes, or only ones it refuses.
  bool drop_hover = false;
  bool drop_refused = false;
  /// Why the last dropped files were not taken.
  std::optional<std::string> drop_error;

  Dialect driver = Dialect::Postgres;
  /// Which server a MySQL connection's URL named, where it named one.
  std::optional<quillet_core::store::ServerKind> server_kind;
  TextEdit name_edit, host_edit, port_edit, user_edit, database_edit, path_edit;
  TextEdit password_edit = TextEdit().secure();
  SslMode tls = SslMode::Prefer;
  /// A MySQL server may ask for the password in clear over a connection without TLS.
  bool clear_text_password = false;
  EnvTag env = EnvTag::Local;
  /// Picked by hand, so the host no longer suggests it.
  bool env_touched = false;
  /// The host or the port was typed in, and may be unfinished.
  bool address_edited = false;

  /// The server's label, or why there is none.
  std::optional<Result<std::string>> test_result;
  /// Must keep rising from one sheet to the next, or a late result could pass for the new sheet's.
  std::uint64_t test_generation = 0;
  bool testing = false;
  /// When an automatic test is due.
  std::optional<double> retest_at;
  /// Save was asked for before these settings were tried: they are saved once they connect.
  bool save_when_tested = false;
  /// They were tried for a save and failed, so they were not saved.
  bool save_held = false;

  /// A save or a delete is under way.
  bool saving = false;
  std::optional<std::string> save_error;
  /// Delete was pressed once.
  bool delete_armed = false;
};

}  // namespace quillet::state
