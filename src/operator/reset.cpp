// The reset: X with the reset password deletes the state file, the previous state file and the
// three files beside them.

#include <filesystem>

#include "books/books.h"
#include "books/play_gate.h"
#include "config/secrets.h"
#include "operator/code_guard.h"
#include "operator/key_latch.h"
#include "operator/objects.h"
#include "state/machine.h"
#include "storage/persistence.h"

namespace fr {
namespace {

constexpr std::string_view kResetFiles[] = {"vmbuspipe.txt", "vmbuspipea.txt", "sys1", "sys1.prev",
                                            "sys2"};

class Reset final : public Object {
 public:
  Reset() { wants_keys = true; }

  void on_key_held(Machine& m, Key k) override {
    if (k != Key::X || !latch_.take(k)) return;
    // The password has the codes' back-off: while it runs, X asks nothing.
    if (const long wait = guard_.wait(m.engine.frame()); wait > 0) {
      book_event(m, EventKind::reset_refused,
                 {{"why", "too many wrong passwords"}, {"wait_frames", wait}});
      return;
    }
    if (!allowed(m, Action::prompt)) return;
    const auto answer = m.ask_text("PASS XOA:", "", true);
    if (!answer) return;
    if (!secret_matches(m.settings.reset_password_hash, *answer)) {
      book_event(m, EventKind::reset_refused);
      guard_.refused(m.engine.frame(), m.settings.frame_rate);
      return;
    }
    guard_.accepted();
    // In a critical-memory error the password clears the error, and nothing else.
    if (m.books && !m.books->critical().empty()) {
      m.books->clear_critical();
      return;
    }
    const std::filesystem::path& dir = m.settings.state_dir;
    if (dir.empty()) return;
    // A save still being written would bring the state file back after the deletion.
    if (m.saver) m.saver->flush();
    for (std::string_view f : kResetFiles) {
      std::error_code ec;  // a file that is not there, or cannot go, is passed over
      std::filesystem::remove(dir / f, ec);
    }
    if (m.saver) m.saver->state_removed();
    // The books are not among the reset files: they outlive it.
    book_event(m, EventKind::reset, {{"audit_kept", true}});
  }

  void on_frame(Machine& m) override { latch_.release_up(m.engine.input()); }

 private:
  KeyLatch latch_;
  CodeGuard guard_;
};

}  // namespace

std::unique_ptr<Object> make_reset() { return make_object<Reset>(); }

}  // namespace fr
