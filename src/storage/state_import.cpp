/*
 * Applies a version 1 state file to a machine, then books the money differences this made by
 * comparing the fields before and after.
 */
#include "storage/state_import.h"

#include "books/books.h"
#include "state/field_rules.h"
#include "storage/state_file.h"

namespace fr {

std::string import_v1_state(Machine& m, Books& books, const std::filesystem::path& file) {
  StateReadRules rules;
  // With the key set, the machine's own version 3 file passes its seal and gets the clearer answer
  // below.
  rules.key = m.settings.state_key;
  rules.version1 = true;
  Snapshot snap;
  const StateFileRead read =
      read_state_file(file, m.engine.assets(), m.engine.kinds(), rules, snap);
  if (!read.why.empty()) return read.why;
  if (snap.version != 1)
    return file.string() + ": is a version " + std::to_string(snap.version) +
           " state file, not one to import: it resumes by itself when it is the machine's own";
  // Copied first, because apply_snapshot overwrites both.
  const Store before = m.s;
  const ControllerLocals locals_before = m.locals;
  apply_snapshot(m, snap);
  for (const FieldInfo& f : field_table()) {
    const FieldRule* rule = field_rule(f.name);
    if (f.is_array || !rule || (rule->kind != ValueKind::money && rule->kind != ValueKind::cap))
      continue;
    const double was = field_values(f, before, locals_before)[0];
    const double now = field_values(f, m.s, m.locals)[0];
    // Called for unchanged amounts too, with was equal to now.
    books.adjusted(f.name, was, now);
  }
  books.event(EventKind::state_imported, {{"file", file.string()}, {"version", 1}});
  m.s.save_wanted = 1;  // sealed with the key by the next save
  return {};
}

}  // namespace fr
