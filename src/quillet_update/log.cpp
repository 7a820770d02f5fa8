/*
 * Appends timestamped lines to a log, builds the timestamps by integer arithmetic alone, and looks
 * for the marker of a given process. A log line is put together in full before the file is opened,
 * and a failure to make the folder, open the file or write to it is dropped.
 */
#include "quillet_update/log.h"

#include <ctime>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/folders.h"

namespace quillet_update::log {

void line(const std::string& state_dir, std::string_view message) {
  (void)base::create_private_folders(state_dir);
  const std::string text = fmt::format("{} [{}] {}\n", now_utc(), getpid(), message);
  const auto file = base::open_file(state_dir + "/update.log", O_WRONLY | O_APPEND | O_CREAT);
  if (file) (void)base::write_all(file->get(), text);
}

std::string utc_text(std::int64_t seconds_since_epoch) {
  // Times before 1970 become the epoch, so the divisions below work on numbers that aren't
  // negative.
  const std::int64_t seconds = std::max<std::int64_t>(seconds_since_epoch, 0);
  const std::int64_t days = seconds / 86400;
  const std::int64_t of_day = seconds % 86400;
  // Days to a civil date, with years that begin on the first of March.
  const std::int64_t shifted = days + 719468;
  // 2024-02-29 is day 19782: era 5, day_of_era 8765, year_of_era 23, day_of_year 365 and
  // month_index 11 give day 29 of month 2. January and February end a March-based year, so 2023
  // becomes 2024.
  const std::int64_t era = shifted / 146097;
  const std::int64_t day_of_era = shifted - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, of_day / 3600,
                     of_day / 60 % 60, of_day % 60);
}

std::string now_utc() {
  return utc_text(static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace quillet_update::log

namespace quillet_update::busy {

bool is_set(int pid) {
  const auto cache = base::cache_folder();
  if (!cache) return false;
  struct stat info{};
  // lstat doesn't follow links, so a marker that is a dangling link still counts.
  return lstat((*cache + "/quillet/busy/" + std::to_string(pid)).c_str(), &info) == 0;
}

}  // namespace quillet_update::busy
