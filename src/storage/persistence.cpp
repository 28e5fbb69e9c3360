#include "storage/persistence.h"

#include <sodium.h>

#include <chrono>
#include <iostream>
#include <vector>

#include "books/books.h"
#include "state/phase.h"
#include "storage/durable_file.h"

namespace fr {

std::filesystem::path state_file_path(const std::filesystem::path& state_dir) {
  return state_dir / "sys1";
}

std::filesystem::path previous_state_file_path(const std::filesystem::path& state_dir) {
  return state_dir / "sys1.prev";
}

std::string state_text_hash(std::string_view text) {
  unsigned char h[crypto_generichash_BYTES];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : h) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

Persistence::Persistence(Machine& m, Writing writing, std::ostream* report, CommitStore* store,
                         std::string state_file_hash)
    : m_(m),
      assets_(m.engine.assets()),
      writing_(writing),
      report_(report ? report : &std::cerr),
      store_(store),
      on_disk_hash_(std::move(state_file_hash)) {
  if (!m.settings.state_dir.empty()) {
    file_ = state_file_path(m.settings.state_dir);
    previous_ = previous_state_file_path(m.settings.state_dir);
  }
  if (file_.empty()) store_ = nullptr;
  if (store_ && m_.books) m_.books->keep_changes(true);
  m_.saver = this;
  if (writing_ == Writing::beside_frames && !file_.empty())
    writer_ = std::thread([this] { writer_loop(); });
}

Persistence::~Persistence() {
  if (m_.engine.exit_requested()) save_at_exit();
  // What the books booked last (the exit event) goes with the last commit.
  if (store_ && m_.books && m_.books->changed()) submit(false);
  flush();
  if (writer_.joinable()) {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    writer_.join();
  }
  collect();
  if (store_ && m_.books) m_.books->keep_changes(false);
  if (m_.saver == this) m_.saver = nullptr;
  std::lock_guard lk(mu_);
  if (!pending_.empty())
    *report_ << "fruitring: " << pending_.size()
             << " commits of the books and the state could not be written before the end\n"
             << std::flush;
}

void Persistence::save_step() {
  collect();
  const bool state_due = m_.s.phase == Phase::idle && m_.s.save_wanted != 0;
  // Every change of the books is committed in the frame it was made in, with the state as the
  // frame leaves it; a settlement in the middle of a round too.
  const bool books_due = store_ && ((m_.books && m_.books->changed()) || removed_);
  if (state_due || books_due) {
    submit(state_due);
  } else if (writing_ == Writing::in_frame && !pending_.empty()) {
    // Commits that failed are tried again, in order, before anything new.
    std::vector<Commit> batch;
    batch.swap(pending_);
    write(batch);
    if (!batch.empty()) pending_.swap(batch);
    collect();
  }
}

void Persistence::save_at_exit() {
  collect();
  if (m_.s.save_wanted != 0)
    submit(true);
  else if (store_ && m_.books && m_.books->changed())
    submit(false);
  flush();
}

void Persistence::commit_now() {
  collect();
  if (store_ && m_.books && m_.books->changed()) submit(false);
}

void Persistence::commit_books() {
  collect();
  if (store_ && m_.books && m_.books->changed()) submit(false);
  flush();
}

void Persistence::state_removed() {
  removed_ = true;
  // The next state file written is a new one: nothing of the old is on disk.
}

std::size_t Persistence::waiting() const {
  std::lock_guard lk(mu_);
  return pending_.size();
}

void Persistence::submit(bool state_file) {
  if (file_.empty()) {  // saving is off
    m_.s.save_wanted = 0;
    return;
  }
  Commit c;
  c.number = ++asked_;
  if (store_ && m_.books && m_.books->changed()) books_asked_ = c.number;
  c.time = m_.books ? m_.books->now() : 0;
  take_snapshot(m_, c.snap);
  // The file holds the state as saved: nothing left to save. A commit of the books alone keeps
  // the mark, so that a machine resumed from it saves its state file at the next idle frame.
  if (state_file) c.snap.s.save_wanted = 0;
  c.state_file = state_file;
  c.state_removed = removed_;
  removed_ = false;
  if (store_ && m_.books) m_.books->take_change(c.books);
  if (writing_ == Writing::in_frame) {
    pending_.push_back(std::move(c));
    std::vector<Commit> batch;
    batch.swap(pending_);
    write(batch);
    if (!batch.empty()) {  // not written: tried again, first, with the next commit
      for (Commit& later : pending_) batch.push_back(std::move(later));
      pending_.swap(batch);
    }
    collect();
    return;
  }
  if (state_file) m_.s.save_wanted = 0;
  {
    std::lock_guard lk(mu_);
    pending_.push_back(std::move(c));
  }
  wake_.notify_one();
}

// Writes a batch: the books' commit first, then the state file. The batch is left empty once the
// books have it; otherwise it stays whole to be tried again.
void Persistence::write(std::vector<Commit>& batch) {
  if (batch.empty()) return;
  std::vector<Result> results;
  const Commit& last = batch.back();
  const Commit* file_commit = nullptr;
  for (const Commit& c : batch)
    if (c.state_file) file_commit = &c;
  // Nothing is written that the next start would refuse: the files stay as they were.
  std::string state_text, file_text, why;
  if (std::string bad = check_snapshot(last.snap, assets_, m_.engine.kinds()); !bad.empty())
    why = "it would not read back: " + bad;
  if (why.empty()) state_text = state_file_text(last.snap, assets_, m_.settings.state_key);
  if (why.empty() && file_commit && file_commit != &last) {
    if (std::string bad = check_snapshot(file_commit->snap, assets_, m_.engine.kinds());
        !bad.empty())
      why = "it would not read back: " + bad;
    else
      file_text = state_file_text(file_commit->snap, assets_, m_.settings.state_key);
  } else if (file_commit) {
    file_text = state_text;
  }
  const std::string file_hash = file_commit && why.empty() ? state_text_hash(file_text) : "";
  for (const Commit& c : batch)
    if (c.state_removed) on_disk_hash_.clear();
  // A commit that cannot be made stops play with its reason, as a disk that cannot be written
  // does: it is never dropped while play goes on.
  bool books_ok = why.empty() || !store_;
  if (why.empty() && store_) {
    std::vector<std::string> hashes;
    if (!on_disk_hash_.empty()) hashes.push_back(on_disk_hash_);
    if (!file_hash.empty()) hashes.push_back(file_hash);
    if (std::string failed = store_->write(batch, state_text, hashes); !failed.empty()) {
      why = "the books cannot be written (" + failed + ")";
      books_ok = false;
    } else {
      // The frame that shows these changes may be presented now, before the state file is written.
      std::lock_guard lk(mu_);
      in_books_ = batch.back().number;
      idle_.notify_all();
    }
  }
  if (why.empty() && file_commit) {
    why = make_private_dirs(file_.parent_path());
    if (why.empty()) why = replace_file_keeping_previous(file_, previous_, file_text);
    if (why.empty()) on_disk_hash_ = file_hash;
  }
  if (store_) results.push_back({books_ok, books_ok ? std::string() : why, false});
  if (file_commit && books_ok) results.push_back({why.empty(), why, true});
  if (file_commit && !books_ok) results.push_back({false, why, true});
  if (books_ok || !store_) batch.clear();
  std::lock_guard lk(mu_);
  for (Result& r : results) results_.push_back(std::move(r));
}

void Persistence::writer_loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    wake_.wait(lk, [&] { return !pending_.empty() || stop_; });
    if (pending_.empty()) return;
    std::vector<Commit> batch;
    batch.swap(pending_);
    busy_ = true;
    lk.unlock();
    write(batch);
    lk.lock();
    busy_ = false;
    if (!batch.empty()) {
      // Not written: back at the front, in order, and tried again; the end does not wait for a
      // disk that has failed.
      for (Commit& later : pending_) batch.push_back(std::move(later));
      pending_.swap(batch);
      store_failing_ = true;
      idle_.notify_all();
      if (stop_) return;
      wake_.wait_for(lk, std::chrono::milliseconds(200), [&] { return stop_; });
      if (stop_) {
        // One last try on the way out.
        std::vector<Commit> last;
        last.swap(pending_);
        lk.unlock();
        write(last);
        lk.lock();
        if (!last.empty()) pending_.swap(last);
        idle_.notify_all();
        return;
      }
      continue;
    }
    store_failing_ = false;
    idle_.notify_all();
  }
}

void Persistence::flush() {
  if (writer_.joinable()) {
    std::unique_lock lk(mu_);
    idle_.wait(lk, [&] { return (pending_.empty() && !busy_) || (store_failing_ && !busy_); });
  }
  collect();
}

bool Persistence::wait_books(int ms) {
  if (!writer_.joinable() || !store_) return true;
  std::unique_lock lk(mu_);
  return idle_.wait_for(lk, std::chrono::milliseconds(ms),
                        [&] { return in_books_ >= books_asked_ || (store_failing_ && !busy_); });
}

void Persistence::collect() {
  std::vector<Result> done;
  {
    std::lock_guard lk(mu_);
    done.swap(results_);
  }
  for (Result& r : done) finished(std::move(r));
}

void Persistence::finished(Result r) {
  if (!r.state_file) {
    // The books' commits: while they fail the machine takes no money, and says why.
    if (!m_.books) return;
    const bool was_failing = !m_.books->storage_problem().empty();
    if (r.ok) {
      if (was_failing) {
        m_.books->set_storage_problem({});
        book_event(m_, EventKind::books_write_recovered);
      }
      return;
    }
    if (!was_failing) {
      m_.books->set_storage_problem("Play is stopped: " + r.why + "; it goes on once it can write");
      book_event(m_, EventKind::books_write_failed, {{"why", r.why}});
      *report_ << "fruitring: " << r.why << "; play is stopped until it can write again\n"
               << std::flush;
    }
    return;
  }
  if (m_.services.events) m_.services.events->save(r.ok, r.why);
  if (r.ok) {
    if (writing_ == Writing::in_frame) m_.s.save_wanted = 0;
    if (reported_) book_event(m_, EventKind::save_recovered);
    reported_ = false;
    return;
  }
  // Not done: the old file stays, the mark stays, and the next idle frame tries again.
  m_.s.save_wanted = 1;
  if (!reported_) {
    book_event(m_, EventKind::save_failed, {{"why", r.why}});
    *report_ << "fruitring: the state could not be saved (" << r.why
             << "); it will be tried again\n"
             << std::flush;
    reported_ = true;
  }
}

Resume resume_if_asked(Machine& m, std::ostream& err) {
  if (!m.settings.resume) return Resume::from_start_values;
  const std::filesystem::path& dir = m.settings.state_dir;
  if (dir.empty()) {
    err << "fruitring: not resuming: no state directory is set; starting from the start values\n";
    return Resume::from_start_values;
  }
  const StateReadRules rules = own_state_rules(m.settings);
  const std::filesystem::path newest = state_file_path(dir);
  std::vector<std::filesystem::path> damaged;
  // Damaged files are kept for whoever looks into them, out of the way of the next saves.
  auto keep_damaged = [&] {
    for (const std::filesystem::path& f : damaged) {
      std::string why;
      const std::filesystem::path to = move_aside(f, why);
      if (to.empty())
        err << "fruitring: " << why << '\n';
      else
        err << "fruitring: the refused file " << f.string() << " is kept as " << to.string()
            << '\n';
    }
  };
  for (const std::filesystem::path& file : {newest, previous_state_file_path(dir)}) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) continue;
    Snapshot snap;
    const StateFileRead read =
        read_state_file(file, m.engine.assets(), m.engine.kinds(), rules, snap);
    if (read.unreadable) {
      // Nothing is known of it: neither used nor moved aside, and no start without it.
      err << "fruitring: not starting: " << read.why << '\n';
      return Resume::stopped;
    }
    if (read.why.empty()) {
      keep_damaged();
      if (file != newest)
        err << "fruitring: resuming from the previous state file " << file.string() << '\n';
      apply_snapshot(m, snap);
      // A file from before the machine's key is sealed with it by the next save.
      if (snap.version < kStateFormatVersion && !m.settings.state_key.empty()) m.s.save_wanted = 1;
      return Resume::resumed;
    }
    err << "fruitring: refused: " << read.why << '\n';
    damaged.push_back(file);
  }
  if (damaged.empty()) {
    err << "fruitring: not resuming: " << newest.string()
        << ": there is no saved state to resume; starting from the start values\n";
    return Resume::from_start_values;
  }
  keep_damaged();
  err << "fruitring: not resuming: no state file passed its checks; starting from the start "
         "values\n";
  return Resume::from_start_values;
}

void save_step(Machine& m) {
  if (m.saver) m.saver->save_step();
}

}  // namespace fr
