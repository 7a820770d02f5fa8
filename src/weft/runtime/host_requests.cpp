#include "weft/runtime/host_requests.h"

#include <utility>

namespace weft::runtime {

void HostRequests::merge(HostRequests later) {
  window.merge(later.window);
  if (later.title) title = std::move(later.title);
  ime_reset |= later.ime_reset;
  // A later clear drops what waited to be written.
  if (later.clipboard.clear) {
    clipboard.clear = true;
    clipboard.write.reset();
  }
  if (later.clipboard.write) clipboard.write = std::move(later.clipboard.write);
  if (later.clipboard.paste) clipboard.paste = std::move(later.clipboard.paste);
  clipboard.reads.insert(clipboard.reads.end(), later.clipboard.reads.begin(),
                         later.clipboard.reads.end());
  // The runtime hands one menu and one dialog at a time, and the next only once it is answered.
  if (later.popup) popup = std::move(later.popup);
  if (later.file_dialog) file_dialog = std::move(later.file_dialog);
}

}  // namespace weft::runtime
