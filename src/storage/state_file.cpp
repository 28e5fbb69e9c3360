/*
 * Turns a Machine into sealed JSON text and such text back into a Machine, with a Snapshot as the
 * plain data between the two. Going out, take_snapshot fills the snapshot and state_file_text
 * writes it, hashing its own output last. Coming in, read_state_file loads the bytes and
 * read_state_text parses them, checks version and seal, fills the snapshot and runs check_snapshot
 * over it. Only then may apply_snapshot be called, since it relies on path numbers and values
 * having been checked.
 */
#include "storage/state_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "state/field_rules.h"
#include "state/object_kind.h"

namespace fr {
namespace {

using json = nlohmann::json;

void put_number(std::string& out, double v) {
  char buf[64];
  if (!std::isfinite(v)) {
    out += "null";  // JSON has no infinities; a restore refuses the file
    return;
  }
  // Whole values take the integer form, so 1000000.0 is written as 1000000, where the shortest
  // form of the double would be 1e+06. The limit lies just under 2^53 (9007199254740992), so each
  // whole value below it is exact and fits a long long.
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    out.append(buf, p);
    return;
  }
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
  out.append(buf, p);
}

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
  // Returns the registry's or the picture table's own text, not the argument: read_object passes a
  // temporary string, and a view of that would dangle.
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

// Thrown by the reading helpers and caught in read_state_text. It does not derive from
// std::exception, so handlers for library errors let it pass and its text reaches the caller
// unchanged.
struct Invalid {
  std::string why;
};

// The checksum is the file's last member, on a line of its own; it covers every byte before it.
constexpr std::string_view kChecksumKey = "\"checksum\": \"";
constexpr std::size_t kChecksumHexChars = 2 * crypto_generichash_BYTES;

// A value that put_number had to write as null is refused here, because null is not a number.
double number_at(const json& j, std::string_view what) {
  if (!j.is_number()) throw Invalid{std::string(what) + " is not a number"};
  const double v = j.get<double>();
  if (!std::isfinite(v)) throw Invalid{std::string(what) + " is not a finite number"};
  return v;
}

// Accepts 3 and 3.0 but not 2.5. The limit of 1e9 lies below the largest 32-bit int, 2147483647,
// so the cast cannot overflow.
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

const json& member(const json& j, const char* key, std::string_view where) {
  auto it = j.find(key);
  if (it == j.end()) throw Invalid{std::string(where) + " has no \"" + key + "\""};
  return *it;
}

// What a board object and its saved state share, member for member, copied either way.
template <class From, class To>
void copy_saved_members(const From& f, To& t) {
  // A member added here must have the same name in Object and ObjectState, and needs a line in
  // state_file_text and in read_object to survive a restart. The path ride is left to the callers:
  // it is a pointer on the board but a path number when saved.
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
  out.objects.clear();
  m.engine.for_each_with_new([&](const Object& o) {
    ObjectState& st = out.objects.emplace_back();
    st.name = o.name;
    st.tag = o.tag;
    copy_saved_members(o, st);
    // Both conditions are needed: the path pointer is followed just below, so an object flagged as
    // on a path but holding none is saved as off it, with the ride at its defaults.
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

// Member order and line breaks are fixed here, and check_seal depends on them to find the checksum
// at a set distance from the end. Each picture must be kNoPicture or a valid index, as it is used
// unchecked.
std::string state_file_text(const Snapshot& snap, const Assets& assets, std::string_view key) {
  std::string out;
  out.reserve(48 * 1024);
  out += "{\n\"format\": ";
  put_string(out, kStateFormatName);
  out += ",\n\"version\": ";
  // The version must follow the key: check_seal picks the keyed or unkeyed hash by this number, so
  // a 3 on text hashed without a key would be refused.
  put_number(out, key.empty() ? kUnsealedStateFormatVersion : kStateFormatVersion);
  out += ",\n\"frame\": ";
  put_number(out, static_cast<double>(snap.frame));
  out += ",\n\"store\": {";
  bool first = true;
  for (const FieldInfo& f : field_table()) {
    out += first ? "\n" : ",\n";
    first = false;
    put_string(out, f.name);
    out += ": ";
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
    // Pictures are saved by name, so a file stays valid when their order in the assets changes.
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
  out += "\n],\n";
  // The hash covers the text as it stands now, including the newline just added. Whatever is
  // appended before this line is sealed; what follows must stay exactly the key, the digits and
  // the closing brace.
  const std::string sum = state_checksum(out, key);
  out += kChecksumKey;
  out += sum;
  out += "\"\n}\n";
  return out;
}

std::string state_checksum(std::string_view content, std::string_view key) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;  // the generic hash needs no random source; init only picks the fastest code
  unsigned char hash[crypto_generichash_BYTES];
  // An empty key passes length 0, which libsodium takes as a request for the unkeyed hash.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(content.data()),
                     content.size(), reinterpret_cast<const unsigned char*>(key.data()),
                     key.size());
  // One char more than the digits, for the terminating zero that sodium_bin2hex writes. The digits
  // are lowercase and check_seal compares them as text, so the same hash in capitals is refused.
  char hex[kChecksumHexChars + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return std::string(hex, kChecksumHexChars);
}

std::string check_snapshot(const Snapshot& snap, const Assets& assets, const KindRegistry& kinds) {
  if (std::string why = check_store(snap.s, snap.l); !why.empty()) return why;
  for (const ObjectState& o : snap.objects) {
    const std::string where = "object " + std::string(o.name) + "#" + std::to_string(o.tag);
    for (double v :
         {o.x, o.y, o.speed, o.dir_x, o.dir_y, o.hspeed, o.path_speed, o.ox, o.oy, o.along})
      if (!std::isfinite(v)) return where + " has a value that is not a finite number";
    // Every object shows the picture of its kind, all through play: frame code counts on it.
    const KindRegistry::Kind* kind = kinds.find(o.name);
    // A kind without a picture entry, or a name that is no kind, is looked up as a picture by its
    // own name. The result may be kNoPicture, and then the object must have none either.
    const PictureId own = assets.picture(kind && !kind->picture.empty() ? kind->picture : o.name);
    if (o.picture != own) return where + " shows a picture that is not its own";
    if (o.picture != kNoPicture) {
      if (o.picture < 0 || static_cast<std::size_t>(o.picture) >= assets.pictures.size())
        return where + " has an unknown picture";
      const int frames = assets.pictures[static_cast<std::size_t>(o.picture)].frames;
      if (o.frame < 0 || o.frame >= frames)
        return where + " frame " + std::to_string(o.frame) + " is not a frame of its picture";
    }
    for (int c : o.countdown)
      if (c < -1) return where + " countdown " + std::to_string(c) + " is below -1";
    if (o.on_path) {
      const PathInfo* p = assets.path(o.path);
      if (!p || p->points.size() < 2) return where + " follows an unknown path";
      // Segment n needs point n + 1 to exist, so a path of 4 points allows segments 0 to 2: for
      // segment 3, 3 + 1 >= 4 and the snapshot is refused.
      if (o.segment + 1 >= p->points.size()) return where + " path segment is out of the path";
    }
  }
  return {};
}

namespace {

// The file's members, in the order they are written.
constexpr std::string_view kMembers[] = {"format", "version", "frame",
                                         "store",  "objects", "checksum"};

// The parse, refusing a key given twice in one object: the reader would take the later one, which
// the seal of an appended copy would not cover.
json parse_without_duplicates(std::string_view text) {
  // The innermost open object's keys are at the back, so two different objects may share a key:
  // {"a": 1, "b": {"a": 2}} passes, while {"a": 1, "a": 2} throws.
  std::vector<std::vector<std::string>> keys;  // per open object, the keys read so far
  const json::parser_callback_t no_twice = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keys.emplace_back();
    if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == json::parse_event_t::key && !keys.empty()) {
      std::string k = parsed.get<std::string>();
      for (const std::string& seen : keys.back())
        if (seen == k) throw Invalid{"the file gives \"" + k + "\" twice"};
      keys.back().push_back(std::move(k));
    }
    return true;
  };
  return json::parse(text, no_twice);
}

// The format's name and version; a version is read only as far as the rules allow it.
int read_header(const json& j, const StateReadRules& rules) {
  if (!j.is_object()) throw Invalid{"not a state file"};
  const json& format = member(j, "format", "the file");
  if (!format.is_string() || format.get<std::string>() != kStateFormatName)
    throw Invalid{"not a state file of this machine"};
  const int version = int_at(member(j, "version", "the file"), "\"version\"");
  if (version < kOldestStateFormatVersion || version > kStateFormatVersion)
    throw Invalid{"format version " + std::to_string(version) + ", this program reads " +
                  std::to_string(kOldestStateFormatVersion) + " to " +
                  std::to_string(kStateFormatVersion)};
  // Lying within the range above is not enough: the older formats also need the caller's leave.
  // own_state_rules never grants version 1, and import_v1_state never grants version 2.
  if (version == 1 && !rules.version1)
    throw Invalid{
        "a version 1 state file, which has no checksum: an operator may import it with "
        "--import-v1 FILE"};
  if (version == 2 && !rules.unsealed)
    throw Invalid{
        "a version 2 state file, sealed without this machine's key: refused, since the "
        "key exists"};
  for (const auto& [k, v] : j.items())
    if (std::find(std::begin(kMembers), std::end(kMembers), k) == std::end(kMembers))
      throw Invalid{"the file holds an unknown member " + k};
  return version;
}

// From version 2 the file ends with its checksum line and the closing brace, nothing after them;
// the checksum covers every byte before its line (version 3 keyed with the machine's key).
void check_seal(std::string_view text, const json& j, int version, const StateReadRules& rules) {
  if (version < 2) {
    if (j.contains("checksum")) throw Invalid{"a version 1 state file with a checksum"};
    return;
  }
  constexpr std::string_view kEnd = "\"\n}\n";
  // The tail is the key text, the digits and the closing: 13 + 64 + 4 = 81 bytes. In a file of
  // 1000 bytes the checksum line starts at 919, and the hash covers bytes 0 to 918.
  const std::size_t tail = kChecksumKey.size() + kChecksumHexChars + kEnd.size();
  // A short text sets at to 0 instead of letting the subtraction wrap round. The size test must
  // stay first in the condition below, as it guarantees at >= 1 before text[at - 1] is read.
  const std::size_t at = text.size() >= tail ? text.size() - tail : 0;
  if (text.size() < tail + 1 || text[at - 1] != '\n' ||
      text.substr(at, kChecksumKey.size()) != kChecksumKey ||
      text.substr(text.size() - kEnd.size()) != kEnd)
    throw Invalid{"the file does not end with its checksum line"};
  const std::string_view sum = text.substr(at + kChecksumKey.size(), kChecksumHexChars);
  const json& member_sum = member(j, "checksum", "the file");
  if (!member_sum.is_string() || member_sum.get<std::string>() != sum)
    throw Invalid{"the file does not end with its checksum line"};
  const std::string_view key = version >= 3 ? std::string_view(rules.key) : std::string_view{};
  // Without this test an empty key would make state_checksum compute the unkeyed hash, and a
  // version 3 file would be judged by the version 2 rule.
  if (version >= 3 && key.empty()) throw Invalid{"there is no machine key to check the seal with"};
  if (sum != state_checksum(text.substr(0, at), key))
    throw Invalid{version >= 3 ? "the checksum does not match the contents: the file is damaged "
                                 "or was changed outside this machine"
                               : "the checksum does not match the contents: the file is damaged"};
}

void read_store(const json& j, Snapshot& out) {
  const json& store = member(j, "store", "the file");
  if (!store.is_object()) throw Invalid{"\"store\" is not an object"};
  out.s = Store{};
  out.l = ControllerLocals{};
  // The file must match the table exactly: this loop catches fields the file lacks, the one at the
  // end catches names the table does not know.
  for (const FieldInfo& f : field_table()) {
    const json& v = member(store, f.name.c_str(), "\"store\"");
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
  for (const auto& [k, v] : store.items())
    if (!find_field(k)) throw Invalid{"\"store\" holds an unknown field " + k};
}

// An object's path ride, when it is on one.
void read_path(const json& path, const Assets& assets, const std::string& where, ObjectState& st) {
  if (path.is_null()) return;
  if (!path.is_object()) throw Invalid{where + " path is not an object"};
  st.on_path = true;
  st.path = int_at(member(path, "number", where), where + " path number");
  const PathInfo* p = assets.path(st.path);
  if (!p || p->points.size() < 2) throw Invalid{where + " follows an unknown path"};
  st.path_speed = number_at(member(path, "speed", where), where + " path speed");
  const auto off = pair_at(member(path, "offset", where), where + " path offset");
  st.ox = off[0];
  st.oy = off[1];
  const int seg = int_at(member(path, "segment", where), where + " path segment");
  // Negative values are tested before the cast: -1 would become the largest size_t, adding 1 would
  // wrap it to 0, and the comparison with the point count would let it through.
  if (seg < 0 || static_cast<std::size_t>(seg) + 1 >= p->points.size())
    throw Invalid{where + " path segment is out of the path"};
  st.segment = static_cast<std::size_t>(seg);
  st.along = number_at(member(path, "along", where), where + " path along");
  st.loop = bool_at(member(path, "loop", where), where + " path loop");
}

ObjectState read_object(const json& o, const Assets& assets, const KindRegistry& kinds) {
  if (!o.is_object()) throw Invalid{"an object is not a JSON object"};
  const json& name = member(o, "name", "an object");
  const std::string_view n =
      name.is_string() ? board_name(name.get<std::string>(), assets, kinds) : std::string_view{};
  if (n.empty()) throw Invalid{"an object has no name of this board"};
  const std::string where = "object " + std::string(n);
  ObjectState st;
  st.name = n;
  st.tag = int_at(member(o, "tag", where), where + " tag");
  st.x = number_at(member(o, "x", where), where + " x");
  st.y = number_at(member(o, "y", where), where + " y");
  st.frame = int_at(member(o, "frame", where), where + " frame");
  const json& pic = member(o, "picture", where);
  if (!pic.is_null()) {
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
  read_path(member(o, "path", where), assets, where, st);
  if (st.picture != kNoPicture &&
      (st.frame < 0 || st.frame >= assets.pictures[static_cast<std::size_t>(st.picture)].frames))
    throw Invalid{where + " shows a frame its picture does not have"};
  return st;
}

void read_objects(const json& j, const Assets& assets, const KindRegistry& kinds, Snapshot& out) {
  const json& objects = member(j, "objects", "the file");
  if (!objects.is_array()) throw Invalid{"\"objects\" is not an array"};
  out.objects.clear();
  // The order in the file is kept, and apply_snapshot creates missing objects in that order.
  for (const json& o : objects) out.objects.push_back(read_object(o, assets, kinds));
}

}  // namespace

std::string read_state_text(std::string_view text, const Assets& assets, const KindRegistry& kinds,
                            const StateReadRules& rules, Snapshot& out) {
  try {
    json j;
    try {
      j = parse_without_duplicates(text);
    } catch (const json::exception& e) {
      // A parse error, and also a number beyond a double (1e999).
      return std::string("not a state file (") + e.what() + ")";
    }
    // Version and seal come before any state value is read, so a damaged file is reported as
    // damaged and not by some odd field. A failure further on leaves out partly filled.
    out.version = read_header(j, rules);
    check_seal(text, j, out.version, rules);
    const int frame = int_at(member(j, "frame", "the file"), "\"frame\"");
    if (frame < 0) throw Invalid{"\"frame\" is below 0"};
    out.frame = frame;
    read_store(j, out);
    read_objects(j, assets, kinds, out);
    // Adds what the readers did not test: the field rules, each object's own picture and the
    // lowest countdown.
    if (std::string why = check_snapshot(out, assets, kinds); !why.empty()) throw Invalid{why};
  } catch (const Invalid& e) {
    return e.why;
  } catch (const std::exception& e) {
    return std::string("not a state file (") + e.what() + ")";
  }
  return {};
}

// version1 stays false, so a file without a checksum is refused under these rules. The key is a
// view into settings, which must outlive them.
StateReadRules own_state_rules(const Settings& settings) {
  StateReadRules r;
  r.key = settings.state_key;
  r.unsealed = settings.state_key.empty() || settings.state_key_new;
  return r;
}

StateFileRead read_state_file(const std::filesystem::path& file, const Assets& assets,
                              const KindRegistry& kinds, const StateReadRules& rules,
                              Snapshot& out) {
  const std::string name = file.string();
  // Reads errno, so it must be called straight after the call that failed and before ::close.
  auto unreadable = [&](std::string_view what) {
    return StateFileRead{name + ": " + std::string(what) + " (" + std::strerror(errno) + ")", false,
                         true};
  };
  // Opened without waiting (a FIFO in its place), then checked for what it is.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {name + ": there is no saved state to resume", true, false};
    // Neither flag is set here, nor for a wrong type, size or content, which sets these refusals
    // apart from an absent file and a read error.
    if (errno == ELOOP) return {name + ": is a symbolic link that leads nowhere", false, false};
    return unreadable("cannot be read");
  }
  struct stat st {};
  std::string text;
  StateFileRead r;
  // The open descriptor is examined, not the path, so type and size belong to the very file read
  // below, even if the name is given to another meanwhile.
  if (::fstat(fd, &st) != 0) {
    r = unreadable("cannot be read");
  } else if (!S_ISREG(st.st_mode)) {
    r.why = name + ": is not a regular file";
  } else if (static_cast<std::uintmax_t>(st.st_size) > kMaxStateFileBytes) {
    r.why = name + ": is larger than any state file (" + std::to_string(st.st_size) + " bytes)";
  } else {
    // One byte of room beyond the reported size shows growth: for 100 bytes the buffer holds 101,
    // and if all 101 are filled the file grew. The limit above bounds this allocation.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on until end of file, a full
    // buffer or an error; a call interrupted by a signal is repeated.
    for (;;) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r = unreadable("cannot be read");
        break;
      }
      if (n == 0 || (got += static_cast<std::size_t>(n)) == text.size()) break;
    }
    text.resize(got);
    if (r.why.empty() && got > static_cast<std::size_t>(st.st_size))
      r.why = name + ": grew while it was read";
  }
  ::close(fd);
  if (!r.why.empty()) return r;
  if (std::string why = read_state_text(text, assets, kinds, rules, out); !why.empty())
    r.why = name + ": " + why;
  return r;
}

void close_operator_state(Store& s) {
  s.display_mode = 0;
  s.top_up_stage = 0;
  s.top_up_seat = 0;
  s.fee_prompt_clicks = 0;
  s.reserve_prompt_clicks = 0;
  for (Seat& seat : s.seats) seat.credit_prompt_clicks = 0;
}

void apply_snapshot(Machine& m, const Snapshot& snap) {
  // Objects that were not on the saved board go; the saved ones are found or made anew.
  std::vector<Object*> gone;
  // Removal waits until the walk is over, so the engine's objects do not change while for_each
  // goes through them. Name and tag must both match, so of two objects with one name, one can stay
  // and the other go.
  m.engine.for_each([&](Object& o) {
    for (const ObjectState& st : snap.objects)
      if (st.name == o.name && st.tag == o.tag) return;
    gone.push_back(&o);
  });
  for (Object* o : gone) m.engine.remove(*o);
  for (const ObjectState& st : snap.objects) {
    Object* o = m.engine.find(st.name, st.tag);
    if (!o) o = &m.engine.spawn(st.name, st.x, st.y, st.tag);
    // Done for new objects as well: the saved members must overwrite whatever the object got when
    // it was spawned.
    copy_saved_members(st, *o);
    o->on_path = st.on_path;
    // The saved number becomes a pointer into this machine's own assets; check_snapshot has made
    // sure that the path exists and has the segment. Off a path, the old ride stays but on_path is
    // false.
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
  // A restart never reopens what an operator had open: a power cut in the top-up mode must not
  // leave it open to whoever comes next. Its marker goes with it.
  if (m.s.top_up_stage != 0)
    if (Object* marker = find_object(m.engine, ObjectKind::top_up_marker)) m.engine.remove(*marker);
  // Must follow the marker test, which reads top_up_stage: closed earlier, the stage would be 0
  // and the marker would stay. It must also follow the copy of the store, which would bring the
  // saved modes back.
  close_operator_state(m.s);
}

}  // namespace fr
