/*
 * Saves the machine's state to a file and resumes from it at start. A save is asked for by setting
 * save_wanted; save_step takes a snapshot in phase 0, which is written either at once or by a
 * writer thread. The outcome comes back through results_, and only collect, on the caller's side,
 * lets it change the machine. mu_ guards what both threads share: pending_, busy_, stop_ and
 * results_.
 */
#include "operator/persistence.h"

#include <iostream>
#include <vector>

#include "books/books.h"
#include "operator/durable_file.h"

namespace fr {

std::filesystem::path state_file_path(const std::filesystem::path& state_dir) {
  return state_dir / "sys1";
}

std::filesystem::path previous_state_file_path(const std::filesystem::path& state_dir) {
  return state_dir / "sys1.prev";
}

// Without a state directory file_ stays empty: no thread starts, and submit merely clears the
// mark. The thread starts last, once the paths it uses are set.
Persistence::Persistence(Machine& m, Writing writing, std::ostream* report)
    : m_(m), assets_(m.engine.assets()), writing_(writing), report_(report ? report : &std::cerr) {
  if (!m.settings.state_dir.empty()) {
    file_ = state_file_path(m.settings.state_dir);
    previous_ = previous_state_file_path(m.settings.state_dir);
  }
  m_.saver = this;
  if (writing_ == Writing::beside_frames && !file_.empty())
    writer_ = std::thread([this] { writer_loop(); });
}

// The order matters: flush waits for a snapshot still pending or being written, then the thread is
// stopped and joined, and only then does the machine let go of this saver.
Persistence::~Persistence() {
  if (m_.engine.exit_requested()) save_at_exit();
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
  if (m_.saver == this) m_.saver = nullptr;
}

// Collecting first lets a failed write set save_wanted again, so that the same step can already
// retry it.
void Persistence::save_step() {
  collect();
  if (m_.s.phase == 0 && m_.s.save_wanted != 0) submit();
}

// Unlike save_step, this does not wait for phase 0, as no later frame would come to save in.
void Persistence::save_at_exit() {
  collect();
  if (m_.s.save_wanted != 0) submit();
  flush();
}

void Persistence::submit() {
  if (file_.empty()) {  // saving is off
    m_.s.save_wanted = 0;
    return;
  }
  take_snapshot(m_, frame_snap_);
  frame_snap_.s.save_wanted = 0;  // the file holds the state as saved: nothing left to save
  if (writing_ == Writing::in_frame) {
    write(frame_snap_);
    collect();
    return;
  }
  // Cleared before the write, not after it: a change made while the thread writes sets the mark
  // anew and is not lost. If the write fails, finished sets it again.
  m_.s.save_wanted = 0;
  {
    std::lock_guard lk(mu_);
    // A newer snapshot replaces one not yet written; the buffers change hands without a copy.
    if (!pending_) pending_.emplace();
    std::swap(*pending_, frame_snap_);
  }
  wake_.notify_one();
}

// Each step runs only while why is empty, so the first failure is the one reported. The lock is
// taken just to hand over the result, so a slow disk does not hold up a frame at submit.
void Persistence::write(const Snapshot& snap) {
  Result r{true, {}};
  // Nothing is written that the next start would refuse: the file stays as it was.
  if (std::string why = check_snapshot(snap, assets_, m_.engine.kinds()); !why.empty())
    r.why = "it would not read back: " + why;
  if (r.why.empty()) r.why = make_private_dirs(file_.parent_path());
  if (r.why.empty())
    r.why = replace_file_keeping_previous(file_, previous_,
                                          state_file_text(snap, assets_, m_.settings.state_key));
  r.ok = r.why.empty();
  std::lock_guard lk(mu_);
  results_.push_back(std::move(r));
}

void Persistence::writer_loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    wake_.wait(lk, [&] { return pending_.has_value() || stop_; });
    // Reached without a snapshot only when stopping; one still pending at that moment is written
    // first.
    if (!pending_) return;
    Snapshot snap = std::move(*pending_);
    pending_.reset();
    // Set under the same lock that empties pending_; otherwise flush could find nothing pending
    // and nobody busy while the write is still to come.
    busy_ = true;
    lk.unlock();
    write(snap);
    lk.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

void Persistence::flush() {
  if (writer_.joinable()) {
    std::unique_lock lk(mu_);
    idle_.wait(lk, [&] { return !pending_ && !busy_; });
  }
  collect();
}

void Persistence::collect() {
  std::vector<Result> done;
  {
    std::lock_guard lk(mu_);
    // Taken out under the lock but handled after it, so that booking and reporting do not block
    // the writer.
    done.swap(results_);
  }
  for (Result& r : done) finished(std::move(r));
}

// reported_ joins a run of failures into one report: three failures and then a success book one
// save_failed and one save_recovered, though the events service hears of all four.
void Persistence::finished(Result r) {
  if (m_.services.events) m_.services.events->save(r.ok, r.why);
  if (r.ok) {
    if (writing_ == Writing::in_frame) m_.s.save_wanted = 0;
    if (reported_) book_event(m_, "save_recovered");
    reported_ = false;
    return;
  }
  // Not done: the old file stays, the mark stays, and the next idle frame tries again.
  m_.s.save_wanted = 1;
  if (!reported_) {
    book_event(m_, "save_failed", {{"why", r.why}});
    *report_ << "fruitring: the state could not be saved (" << r.why
             << "); it will be tried again\n"
             << std::flush;
    reported_ = true;
  }
}

// Tries the newest file, then the previous one, and applies the first that passes its checks. Only
// an unreadable file stops the start; missing or refused ones lead on to the next file and finally
// to the start values.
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
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and goes to the reader.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) continue;
    Snapshot snap;
    const StateFileRead read =
        read_state_file(file, m.engine.assets(), m.engine.kinds(), rules, snap);
    // Returning here also leaves a newest file refused just before in its place, as keep_damaged
    // has not run.
    if (read.unreadable) {
      // Nothing is known of it: neither used nor moved aside, and no start without it.
      err << "fruitring: not starting: " << read.why << '\n';
      return Resume::stopped;
    }
    if (read.why.empty()) {
      // The newest file may have been refused before this one passed; it is moved aside now,
      // before a save can replace it.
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
