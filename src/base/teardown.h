// The end of the process when some thread of it couldn't be stopped, such as one that waits on
// the keyring's unlock prompt: the process then ends without running its teardown, the exit
// handlers and the destructors of statics, which such a thread may still be using.
#pragma once

namespace base {

/// Notes that a thread was left running past the point where it should have ended. Any thread.
void note_thread_left_running();
bool threads_left_running();

/// Held, for as long as it runs, by a thread that nothing joins because its wait can't be cut
/// short, such as a read of the keyring: while one is held, the process ends without teardown.
class UnjoinedThread {
 public:
  UnjoinedThread();
  ~UnjoinedThread();
  UnjoinedThread(const UnjoinedThread&) = delete;
  UnjoinedThread& operator=(const UnjoinedThread&) = delete;
};

/// Ends the process with `code`: through `exit` as usual, or, when a thread was left running, at
/// once after flushing standard output and error. Whatever must outlive the process, such as the
/// activity log and the store's files, is written before this is called.
[[noreturn]] void end_process(int code);

}  // namespace base
