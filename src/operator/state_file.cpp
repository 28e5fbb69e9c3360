/*
 * Carries the state of a machine to a JSON text and back through a Snapshot. take_snapshot fills
 * one from the machine and state_file_text prints it; read_state_file rebuilds one from a file,
 * checking as it goes, and apply_snapshot puts it on a machine. The reader does not touch the
 * machine, so a refused file leaves the board as it was, but the Snapshot may then be partly
 * filled and must not be applied. Store fields come from field_table on both sides, while the
 * members of an object are listed by hand in writer and reader and must be changed together.
 */
#include "operator/state_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fr {
namespace {

using json = nlohmann::json;

void put_number(std::string& out, double v) {
  char buf[64];
  if (!std::isfinite(v)) {
    out += "null";  // JSON has no infinities; a restore refuses the file
    return;
  }
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    out.append(buf, p);
    return;
  }
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
  out.append(buf, p);
}

// Escapes the quote and the backslash but no control characters, so the names given to it must not
// contain any.
void put_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// A name read from a file, as the static name the board uses; empty when it is no board name.
std::string_view board_name(std::string_view name, const Assets& assets,
                            const KindRegistry& kinds) {
  // The view returned points into kinds or assets, not at the argument: read_state_file passes a
  // temporary string that is gone after the call.
  if (std::string_view n = kinds.name_of(name); !n.empty()) return n;
  for (const PictureInfo& p : assets.pictures)
    if (p.name == name) return p.name;
  return {};
}

// `, "key": `, before every member of an object but its first.
void put_key(std::string& out, std::string_view key) {
  out.append(", \"", 3);
  out.append(key.data(), key.size());  // our own plain names: nothing to escape
  out.append("\": ", 3);
}

void put_member(std::string& out, std::string_view key, double v) {
  put_key(out, key);
  put_number(out, v);
}

void put_flag(std::string& out, std::string_view key, bool v) {
  put_key(out, key);
  out += v ? "true" : "false";
}

// Writes a JSON list, "[]" when there are no values. The elements go through double, which holds
// an int exactly.
template <class Numbers>
void put_numbers(std::string& out, const Numbers& values) {
  out += '[';
  bool first = true;
  for (const auto v : values) {
    if (!first) out += ", ";
    first = false;
    put_number(out, static_cast<double>(v));
  }
  out += ']';
}

// Thrown by the checks below and caught in read_state_file, which puts the file's name before why.
struct Invalid {
  std::string why;
};

double number_at(const json& j, std::string_view what) {
  if (!j.is_number()) throw Invalid{std::string(what) + " is not a number"};
  const double v = j.get<double>();
  if (!std::isfinite(v)) throw Invalid{std::string(what) + " is not a finite number"};
  return v;
}

// The value is read as a double, so 3.0 is accepted as 3 while 2.5 is refused. The limit of 1e9
// keeps the cast inside a 32-bit int, whose largest value is 2147483647.
int int_at(const json& j, std::string_view what) {
  const double v = number_at(j, what);
  if (std::trunc(v) != v || std::fabs(v) > 1e9)
    throw Invalid{std::string(what) + " is not a whole number"};
  return static_cast<int>(v);
}

bool bool_at(const json& j, std::string_view what) {
  if (!j.is_boolean()) throw Invalid{std::string(what) + " is not true or false"};
  return j.get<bool>();
}

// A point written as [x, y].
std::array<double, 2> pair_at(const json& j, const std::string& what) {
  if (!j.is_array() || j.size() != 2) throw Invalid{what + " is not [x, y]"};
  return {number_at(j[0], what), number_at(j[1], what)};
}

// The reference points into j, so it may be used only while the parsed document lives.
const json& member(const json& j, const char* key, std::string_view where) {
  auto it = j.find(key);
  if (it == j.end()) throw Invalid{std::string(where) + " has no \"" + key + "\""};
  return *it;
}

// What a board object and its saved state share, member for member, copied either way.
template <class From, class To>
void copy_saved_members(const From& f, To& t) {
  // Name, tag and the path ride are left to the callers, since a ride holds a pointer on the board
  // and a path number in the saved state. A member added here must also be added to
  // state_file_text and read_state_file, or it will not survive the file.
  t.x = f.x;
  t.y = f.y;
  t.frame = f.frame;
  t.picture = f.picture;
  t.animate = f.animate;
  t.visible = f.visible;
  t.depth = f.depth;
  t.speed = f.speed;
  t.dir_x = f.dir_x;
  t.dir_y = f.dir_y;
  t.hspeed = f.hspeed;
  t.countdown = f.countdown;
}

}  // namespace

void take_snapshot(const Machine& m, Snapshot& out) {
  out.s = m.s;
  out.l = m.locals;
  out.frame = m.engine.frame();
  // The same Snapshot can be filled again and again; clearing the list keeps its memory for the
  // next time.
  out.objects.clear();
  m.engine.for_each_with_new([&](const Object& o) {
    ObjectState& st = out.objects.emplace_back();
    st.name = o.name;
    st.tag = o.tag;
    copy_saved_members(o, st);
    // An object marked as on a path but without one is saved as not riding, so the path number
    // below can be read without a further test. The path is kept by number because a pointer means
    // nothing in another run.
    st.on_path = o.on_path && o.ride.path;
    if (st.on_path) {
      st.path = o.ride.path->number;
      st.path_speed = o.ride.speed;
      st.ox = o.ride.ox;
      st.oy = o.ride.oy;
      st.segment = o.ride.segment;
      st.along = o.ride.along;
      st.loop = o.ride.loop;
    }
  });
}

std::string state_file_text(const Snapshot& snap, const Assets& assets) {
  std::string out;
  // Room for a text of 48 KiB before the string has to grow; a longer one still works.
  out.reserve(48 * 1024);
  out += "{\n\"format\": ";
  put_string(out, kStateFormatName);
  out += ",\n\"version\": ";
  put_number(out, kStateFormatVersion);
  out += ",\n\"frame\": ";
  put_number(out, static_cast<double>(snap.frame));
  out += ",\n\"store\": {";
  bool first = true;
  for (const FieldInfo& f : field_table()) {
    // The comma goes before each item but the first, because JSON allows none after the last.
    out += first ? "\n" : ",\n";
    first = false;
    put_string(out, f.name);
    out += ": ";
    // The fields of the store and of the controller's locals go into one JSON object, so no two of
    // them may share a name.
    const std::span<const double> v = field_values(f, snap.s, snap.l);
    if (f.is_array)
      put_numbers(out, v);
    else
      put_number(out, v[0]);
  }
  out += "\n},\n\"objects\": [";
  first = true;
  for (const ObjectState& o : snap.objects) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"name\": ";
    put_string(out, o.name);
    put_member(out, "tag", o.tag);
    put_member(out, "x", o.x);
    put_member(out, "y", o.y);
    put_member(out, "frame", o.frame);
    put_key(out, "picture");
    // kNoPicture is no index into the pictures, so it is tested before the lookup. The picture is
    // written by name, which still fits if the order of the pictures changes.
    if (o.picture == kNoPicture)
      out += "null";
    else
      put_string(out, assets.pictures[static_cast<std::size_t>(o.picture)].name);
    put_flag(out, "animate", o.animate);
    put_flag(out, "visible", o.visible);
    put_member(out, "depth", o.depth);
    put_member(out, "speed", o.speed);
    put_key(out, "direction");
    put_numbers(out, std::array{o.dir_x, o.dir_y});
    put_member(out, "hspeed", o.hspeed);
    put_key(out, "countdown");
    put_numbers(out, o.countdown);
    put_key(out, "path");
    // A null path is how the reader knows that the object is not riding one.
    if (!o.on_path) {
      out += "null";
    } else {
      out += "{\"number\": ";
      put_number(out, o.path);
      put_member(out, "speed", o.path_speed);
      put_key(out, "offset");
      put_numbers(out, std::array{o.ox, o.oy});
      put_member(out, "segment", static_cast<double>(o.segment));
      put_member(out, "along", o.along);
      put_flag(out, "loop", o.loop);
      out += '}';
    }
    out += '}';
  }
  out += "\n]\n}\n";
  return out;
}

// Returns an empty string when the whole file was accepted, otherwise the reason with the file's
// name in front.
std::string read_state_file(const std::filesystem::path& file, const Assets& assets,
                            const KindRegistry& kinds, Snapshot& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return file.string() + ": there is no saved state to resume";
  json j;
  try {
    j = json::parse(in);
  } catch (const json::parse_error& e) {
    return file.string() + ": not a state file (" + e.what() + ")";
  }
  try {
    if (!j.is_object()) throw Invalid{"not a state file"};
    // Format and version are checked before the rest, so a foreign file or one of another version
    // is refused for that reason and not for some missing field.
    const json& format = member(j, "format", "the file");
    if (!format.is_string() || format.get<std::string>() != kStateFormatName)
      throw Invalid{"not a state file of this machine"};
    const int version = int_at(member(j, "version", "the file"), "\"version\"");
    if (version != kStateFormatVersion)
      throw Invalid{"format version " + std::to_string(version) + ", this program reads " +
                    std::to_string(kStateFormatVersion)};
    out.frame = static_cast<long>(number_at(member(j, "frame", "the file"), "\"frame\""));
    const json& store = member(j, "store", "the file");
    if (!store.is_object()) throw Invalid{"\"store\" is not an object"};
    // Starts from fresh values, so nothing from an earlier use of out remains in a member that
    // field_table does not cover.
    out.s = Store{};
    out.l = ControllerLocals{};
    for (const FieldInfo& f : field_table()) {
      const json& v = member(store, f.name.c_str(), "\"store\"");
      // The span points into out.s or out.l, so writing to dst fills the snapshot directly.
      const std::span<double> dst = field_values(f, out.s, out.l);
      if (!f.is_array) {
        dst[0] = number_at(v, "field " + f.name);
        continue;
      }
      if (!v.is_array() || v.size() != f.size)
        throw Invalid{"field " + f.name + " is not an array of " + std::to_string(f.size)};
      for (std::size_t i = 0; i < f.size; ++i)
        dst[i] = number_at(v[i], "field " + f.name + "[" + std::to_string(i) + "]");
    }
    // The loop above has shown that no known field is missing; this one refuses extra ones. The
    // set must therefore match exactly, and a file written with other fields is refused even if
    // its version number is the same.
    for (const auto& [k, v] : store.items())
      if (!find_field(k)) throw Invalid{"\"store\" holds an unknown field " + k};
    const json& objects = member(j, "objects", "the file");
    if (!objects.is_array()) throw Invalid{"\"objects\" is not an array"};
    out.objects.clear();
    for (const json& o : objects) {
      if (!o.is_object()) throw Invalid{"an object is not a JSON object"};
      const json& name = member(o, "name", "an object");
      // A name that is not a string is treated like an unknown one, so both give the same message.
      const std::string_view n = name.is_string()
                                     ? board_name(name.get<std::string>(), assets, kinds)
                                     : std::string_view{};
      if (n.empty()) throw Invalid{"an object has no name of this board"};
      const std::string where = "object " + std::string(n);
      ObjectState st;
      st.name = n;
      st.tag = int_at(member(o, "tag", where), where + " tag");
      st.x = number_at(member(o, "x", where), where + " x");
      st.y = number_at(member(o, "y", where), where + " y");
      st.frame = int_at(member(o, "frame", where), where + " frame");
      const json& pic = member(o, "picture", where);
      // Null means no picture. Any other value must be the name of a known picture: a wrong one is
      // refused, not taken as an object without a picture.
      if (pic.is_null()) {
        st.picture = kNoPicture;
      } else {
        st.picture = pic.is_string() ? assets.picture(pic.get<std::string>()) : kNoPicture;
        if (st.picture == kNoPicture) throw Invalid{where + " has an unknown picture"};
      }
      st.animate = bool_at(member(o, "animate", where), where + " animate");
      st.visible = bool_at(member(o, "visible", where), where + " visible");
      st.depth = int_at(member(o, "depth", where), where + " depth");
      st.speed = number_at(member(o, "speed", where), where + " speed");
      const auto dir = pair_at(member(o, "direction", where), where + " direction");
      st.dir_x = dir[0];
      st.dir_y = dir[1];
      st.hspeed = number_at(member(o, "hspeed", where), where + " hspeed");
      const json& cd = member(o, "countdown", where);
      if (!cd.is_array() || cd.size() != st.countdown.size())
        throw Invalid{where + " countdown is not a list of " + std::to_string(st.countdown.size())};
      for (std::size_t i = 0; i < st.countdown.size(); ++i)
        st.countdown[i] = int_at(cd[i], where + " countdown");
      const json& path = member(o, "path", where);
      if (!path.is_null()) {
        if (!path.is_object()) throw Invalid{where + " path is not an object"};
        st.on_path = true;
        st.path = int_at(member(path, "number", where), where + " path number");
        // At least two points are needed, since a path with fewer has no segment to be on.
        const PathInfo* p = assets.path(st.path);
        if (!p || p->points.size() < 2) throw Invalid{where + " follows an unknown path"};
        st.path_speed = number_at(member(path, "speed", where), where + " path speed");
        const auto off = pair_at(member(path, "offset", where), where + " path offset");
        st.ox = off[0];
        st.oy = off[1];
        const int seg = int_at(member(path, "segment", where), where + " path segment");
        // A segment needs the points seg and seg + 1, so a path of 4 points allows 0 to 2. The
        // test for a negative number must come first: -1 cast to size_t and increased by 1 wraps
        // round to 0 and would pass the second test.
        if (seg < 0 || static_cast<std::size_t>(seg) + 1 >= p->points.size())
          throw Invalid{where + " path segment is out of the path"};
        st.segment = static_cast<std::size_t>(seg);
        st.along = number_at(member(path, "along", where), where + " path along");
        st.loop = bool_at(member(path, "loop", where), where + " path loop");
      }
      // Frames count from 0, so a picture with 4 frames allows 0 to 3. Without a picture there is
      // no count to hold the frame against, and it is taken as read.
      if (st.picture != kNoPicture &&
          (st.frame < 0 ||
           st.frame >= assets.pictures[static_cast<std::size_t>(st.picture)].frames))
        throw Invalid{where + " shows a frame its picture does not have"};
      out.objects.push_back(st);
    }
  } catch (const Invalid& e) {
    return file.string() + ": " + e.why;
  } catch (const json::exception& e) {
    // Errors raised by the JSON library itself while values are taken out become a message too, so
    // they do not reach the caller as exceptions.
    return file.string() + ": " + e.what();
  }
  return {};
}

void apply_snapshot(Machine& m, const Snapshot& snap) {
  // Objects that were not on the saved board go; the saved ones are found or made anew.
  std::vector<Object*> gone;
  // The walk only collects the objects, and they are removed after it, so that the engine's list
  // does not change under the walk. An object stays if a saved one has both its name and its tag;
  // the return ends the call for that object, not the function.
  m.engine.for_each([&](Object& o) {
    for (const ObjectState& st : snap.objects)
      if (st.name == o.name && st.tag == o.tag) return;
    gone.push_back(&o);
  });
  for (Object* o : gone) m.engine.remove(*o);
  for (const ObjectState& st : snap.objects) {
    Object* o = m.engine.find(st.name, st.tag);
    if (!o) o = &m.engine.spawn(st.name, st.x, st.y, st.tag);
    // Copied after the spawn, so the saved values replace whatever the new object was created
    // with.
    copy_saved_members(st, *o);
    o->on_path = st.on_path;
    // The saved path number becomes a pointer into this machine's own assets. For a snapshot read
    // from a file, read_state_file has already checked that the path exists and has the segment.
    // An object that is not riding keeps its old ride data, with on_path false.
    if (st.on_path)
      o->ride = PathRide{m.engine.assets().path(st.path),
                         st.path_speed,
                         st.ox,
                         st.oy,
                         st.segment,
                         st.along,
                         st.loop};
  }
  // Creation handlers may have written the store: the saved values come last.
  m.s = snap.s;
  m.locals = snap.l;
}

}  // namespace fr
