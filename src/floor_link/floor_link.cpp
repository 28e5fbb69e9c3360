/*
 * Carries the rows of the books journal to the floor over MQTT, and brings the floor's signed
 * commands back. One thread runs it all: it opens the books, connects, and then in each pass lets
 * mosquitto_loop deliver messages to the callbacks, publishes the status, sends journal rows and
 * stores what changed in the meta table. Two marks steer the sending: acked_, up to which the
 * floor has confirmed, and sent, up to which rows are published; moving sent back is how rows go
 * again. The frame's thread shares only atomics with it, and the status and command list under
 * mu_. The books must be open before connecting, because the acknowledged mark and the generation
 * come from them.
 */
#include "floor_link/floor_link.h"

#include <mosquitto.h>
#include <sodium.h>
#include <sqlite3.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace fr {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Bounds both the rows publish_rows lets out ahead of acked_ and the messages mosquitto keeps in
// flight, so that a full window fits without queueing inside the library.
constexpr std::size_t kWindow = 100;  // records published and not yet acknowledged
constexpr int kKeepAliveSeconds = 10;
constexpr int kStatusSeconds = 15;  // the heartbeat: the status again, with the newest record
// Records not acknowledged this long after they were sent are sent again, the wait doubling
// while the floor stays silent.
constexpr auto kAckWait = std::chrono::seconds(5), kAckWaitLongest = std::chrono::seconds(60);

// The libraries are set up once per process, however many links are started.
std::once_flag library_once;

std::string topic(const std::string& id, const char* leaf) {
  return "fruitring/" + id + "/" + leaf;
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Used for the last will, which the broker receives at connect time and may publish much later, so
// it carries no row number or time.
std::string status_payload(const std::string& status) { return json{{"status", status}}.dump(); }

// The status with what the floor needs to tell a tail that never arrived and a machine gone
// quiet: the newest record, the books' generation, the machine's time and the heartbeat.
std::string heartbeat_payload(const std::string& status, std::int64_t newest,
                              std::int64_t generation, bool disabled) {
  return json{{"status", status},         {"disabled", disabled}, {"seq", newest},
              {"generation", generation}, {"time", wall_ms()},    {"interval", kStatusSeconds}}
      .dump();
}

// A journal row as published: the row's body with the books' generation put first.
std::string with_generation(const char* body, int len, std::int64_t generation) {
  // With generation 7, the body {"seq":5} becomes {"generation":7,"seq":5}, and {} becomes
  // {"generation":7}. The length is tested first, since SQLite gives a null pointer for an empty
  // blob; a body that is no object is replaced by the generation alone.
  std::string out = "{\"generation\":" + std::to_string(generation);
  if (len > 2 && body[0] == '{') {
    out += ',';
    out.append(body + 1, static_cast<std::size_t>(len - 1));
  } else {
    out += '}';
  }
  return out;
}

std::optional<std::array<unsigned char, crypto_auth_hmacsha256_KEYBYTES>> key_bytes(
    const std::string& hex) {
  // HMAC-SHA-256 keys here are 32 bytes, so 64 characters. The decoded length is checked as well,
  // so that 64 characters with a stray one among them give nullopt and not a partly filled key.
  std::array<unsigned char, crypto_auth_hmacsha256_KEYBYTES> key{};
  std::size_t len = 0;
  if (hex.size() != key.size() * 2 ||
      sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0 ||
      len != key.size())
    return std::nullopt;
  return key;
}

}  // namespace

std::optional<BrokerAddress> parse_broker(const std::string& url, std::string& error) {
  BrokerAddress a;
  std::string rest;
  if (url.starts_with("mqtt://")) {
    rest = url.substr(7);
  } else if (url.starts_with("mqtts://")) {
    rest = url.substr(8);
    a.tls = true;
    a.port = 8883;
  } else {
    error = "the broker must be mqtt://HOST:PORT or mqtts://HOST:PORT, not '" + url + "'";
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  // The last colon splits host and port; when there is none, substr takes the whole text as the
  // host.
  const auto colon = rest.rfind(':');
  a.host = rest.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string p = rest.substr(colon + 1);
    char* end = nullptr;
    const long port = std::strtol(p.c_str(), &end, 10);
    // The whole text after the colon must be a number: "18x" stops strtol at the x, an empty text
    // is refused, and a number too large for long comes back as its limit, above 65535.
    if (p.empty() || *end || port < 1 || port > 65535) {
      error = "the broker's port must be a number from 1 to 65535, not '" + p + "'";
      return std::nullopt;
    }
    a.port = static_cast<int>(port);
  }
  // A slash or an @ left in the host means a path or a user name in the address; neither is
  // supported, the login being given in FloorOptions.
  if (a.host.empty() || a.host.find_first_of("/@ ") != std::string::npos) {
    error = "the broker '" + url + "' names no host";
    return std::nullopt;
  }
  return a;
}

bool valid_machine_id(const std::string& id) {
  // The id becomes one level of every topic and part of the client id, so the slash and the MQTT
  // wildcards + and # must stay out. The cast to unsigned char is needed because isalnum is
  // undefined for negative values.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

std::string command_text(const std::string& machine, const std::string& command,
                         const std::string& operator_name, std::int64_t nonce) {
  // The signer must build this byte for byte: the fixed first line, then machine, command,
  // operator and nonce, one per line and with no newline at the end.
  return "fruitring-command\n" + machine + "\n" + command + "\n" + operator_name + "\n" +
         std::to_string(nonce);
}

std::string sign_command(const std::string& key_hex, const std::string& text) {
  // An unusable key gives an empty text, which on_command takes as a reason to drop the command;
  // with no command key set, no command is accepted.
  const auto key = key_bytes(key_hex);
  if (!key) return {};
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         key->data());
  char hex[sizeof mac * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
  return hex;
}

// The connection and the progress of sending. After the constructor, its members are touched by
// the link's thread alone, callbacks included, and so need no lock; the FloorLink destructor joins
// that thread before this is destroyed.
struct FloorLink::Impl {
  FloorLink* self = nullptr;
  sqlite3* db = nullptr;
  mosquitto* mosq = nullptr;
  bool ready = false;  // CONNACK received on the current connection
  bool lost = false;   // the current connection failed
  // The status joined with the disabled flag, as last published; on_connect empties it so that a
  // new connection publishes at once.
  std::string published_status;
  Clock::time_point status_at{};
  // From the first CONNACK on it is never below acked_: acknowledgements are capped at it, and
  // resend requests and timeouts lower it to acked_ at the least.
  std::int64_t sent = 0;  // the newest row published since the last acknowledged one
  // What meta holds for floor_acked; run() writes only when acked_ differs from it.
  std::int64_t stored_ack = 0;
  std::int64_t last_nonce = 0;
  std::int64_t generation = 0;  // the books' generation (meta books_generation)
  bool stored_out_of_service = false;
  Clock::time_point progress_at{};  // when the floor last acknowledged more, or rows were sent
  Clock::duration ack_wait = kAckWait;

  ~Impl() {
    drop();
    if (db) sqlite3_close(db);
  }
  void drop() {
    // Destroying without a disconnect lets the broker publish the last will. The flag lost is left
    // alone here; connect() clears it for the next attempt.
    if (mosq) mosquitto_destroy(mosq);
    mosq = nullptr;
    ready = false;
  }

  bool open_books() {
    if (db) return true;
    // The file is not created when absent: the open fails and run() tries again later. SQLite may
    // hand out a handle even on failure, so it is closed before db is cleared.
    if (sqlite3_open_v2(self->opt_.books.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
      return false;
    }
    sqlite3_busy_timeout(db, 2000);
    // Must be read before books_generation(), which decides by acked_ whether these books had
    // already published.
    self->acked_ = meta_int("floor_acked");
    stored_ack = self->acked_;
    generation = books_generation();
    last_nonce = meta_int("floor_command_nonce");
    stored_out_of_service = meta_int("floor_out_of_service") != 0;
    return true;
  }
  // Made once per books: new books (and books rebuilt, which are new books) get the time of
  // their first opening here; books that had published before generations existed keep 0, the
  // generation the floor already holds their records under.
  std::int64_t books_generation() {
    // The default of -1 tells a missing key from a stored generation 0. With no key, books with
    // acked_ at 120 get 0, and books with acked_ at 0 get the current time in milliseconds.
    if (meta_int("books_generation", -1) >= 0) return meta_int("books_generation");
    const std::int64_t g = self->acked_ > 0 ? 0 : wall_ms();
    set_meta("books_generation", g);
    return g;
  }
  // Gives absent both when the key is missing and when the query fails. Values are stored as text
  // by set_meta, and SQLite converts them to an integer on reading.
  std::int64_t meta_int(const char* key, std::int64_t absent = 0) {
    sqlite3_stmt* st = nullptr;
    std::int64_t v = absent;
    if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = ?", -1, &st, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return v;
  }
  // Inserts or overwrites the key; false on failure, upon which run() leaves its stored copy
  // unchanged and so tries again in its next pass.
  bool set_meta(const char* key, std::int64_t v) {
    sqlite3_stmt* st = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO meta(key, value) VALUES(?, ?) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
      const std::string text = std::to_string(v);
      sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    return ok;
  }

  // True means only that the connection was opened; rows and status wait until the connect
  // callback sets ready. On failure mosq may still be set, and run() marks the link lost so that
  // it is dropped before the next attempt.
  bool connect() {
    const FloorOptions& o = self->opt_;
    // A session the broker keeps, so that the floor's commands wait for a machine that is away.
    const std::string client = "fruitring-" + o.machine_id;
    mosq = mosquitto_new(client.c_str(), false, this);
    if (!mosq) return false;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(mosq, kWindow);
    if (!o.username.empty())
      mosquitto_username_pw_set(mosq, o.username.c_str(),
                                o.password.empty() ? nullptr : o.password.c_str());
    if (self->addr_.tls && mosquitto_tls_set(mosq, o.ca_file.empty() ? nullptr : o.ca_file.c_str(),
                                             o.ca_file.empty() ? "/etc/ssl/certs" : nullptr,
                                             nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
      return false;
    // The will travels in the CONNECT packet, so it must be set before mosquitto_connect. It is
    // retained on the status topic, so a floor that subscribes later sees it too.
    const std::string will = status_payload("offline");
    mosquitto_will_set(mosq, topic(o.machine_id, "status").c_str(), static_cast<int>(will.size()),
                       will.data(), 1, true);
    // The callbacks are plain C function pointers without captures; p is the Impl given to
    // mosquitto_new. They run within mosquitto_loop, on the link's thread.
    mosquitto_connect_callback_set(mosq, [](mosquitto* m, void* p, int rc) {
      auto* impl = static_cast<Impl*>(p);
      if (rc != 0) {
        impl->lost = true;
        return;
      }
      impl->ready = true;
      // What the floor has not acknowledged goes again on every new connection.
      impl->sent = impl->self->acked_;
      impl->progress_at = Clock::now();
      impl->ack_wait = kAckWait;
      impl->published_status.clear();
      for (const char* leaf : {"commands", "resend", "ack"})
        mosquitto_subscribe(m, nullptr, topic(impl->self->opt_.machine_id, leaf).c_str(), 1);
    });
    mosquitto_disconnect_callback_set(
        mosq, [](mosquitto*, void* p, int) { static_cast<Impl*>(p)->lost = true; });
    mosquitto_message_callback_set(mosq, [](mosquitto*, void* p, const mosquitto_message* msg) {
      auto* impl = static_cast<Impl*>(p);
      // Returns before the string is built, because an empty message may have no payload pointer.
      if (msg->payloadlen <= 0) return;
      const std::string payload(static_cast<const char*>(msg->payload), msg->payloadlen);
      const std::string_view t(msg->topic);
      if (t.ends_with("/ack"))
        impl->on_ack(payload);
      else if (t.ends_with("/resend"))
        impl->on_resend(payload);
      else
        impl->on_command(payload);
    });
    // Cleared only once the old connection is gone, so that from here on it speaks of the new one.
    lost = false;
    return mosquitto_connect(mosq, self->addr_.host.c_str(), self->addr_.port, kKeepAliveSeconds) ==
           MOSQ_ERR_SUCCESS;
  }

  // The floor stored every row up to seq of this generation: only now is it delivered.
  void on_ack(const std::string& payload) {
    // Parsing without exceptions gives a discarded value for malformed text, which is_object()
    // turns away. A different generation means rows of other books, whose numbers say nothing
    // about these.
    const json j = json::parse(payload, nullptr, false);
    if (!j.is_object() || !j.contains("seq") || !j["seq"].is_number_integer() ||
        !j.contains("generation") || !j["generation"].is_number_integer() ||
        j["generation"].get<std::int64_t>() != generation)
      return;
    // Capped at what was published: with sent at 75, an acknowledgement of 100 counts as 75, so no
    // unsent row is passed over. An old or repeated one changes nothing.
    const std::int64_t seq = std::min<std::int64_t>(j["seq"].get<std::int64_t>(), sent);
    if (seq <= self->acked_) return;
    self->acked_ = seq;
    progress_at = Clock::now();
    ack_wait = kAckWait;
  }

  // The floor asks again for rows it is missing: only those not yet acknowledged, at most the
  // window, and of this generation; anything else is ignored.
  void on_resend(const std::string& payload) {
    const json j = json::parse(payload, nullptr, false);
    if (!j.is_object() || !j.contains("from") || !j["from"].is_number_integer() ||
        !j.contains("generation") || !j["generation"].is_number_integer() ||
        j["generation"].get<std::int64_t>() != generation)
      return;
    const std::int64_t from = j["from"].get<std::int64_t>();
    // With acked_ at 30 and sent at 75, a request from 50 sets sent to 49, and the next
    // publish_rows() starts at row 50. A request from 30 or from 76 is ignored.
    if (from > self->acked_ && from <= sent) sent = from - 1;
  }

  // Rows sent and not acknowledged for a while are sent again.
  void check_wait() {
    // With nothing outstanding the clock is kept fresh, so that idle time does not count against
    // the next rows.
    if (sent <= self->acked_) {
      progress_at = Clock::now();
      return;
    }
    if (Clock::now() - progress_at < ack_wait) return;
    // Only moves the mark back; publish_rows(), called right after, does the sending. While the
    // floor stays silent the waits are 5, 10, 20, 40 and then 60 seconds, until on_ack or a new
    // connection resets them.
    sent = self->acked_;
    progress_at = Clock::now();
    ack_wait = std::min<Clock::duration>(ack_wait * 2, kAckWaitLongest);
  }

  void on_command(const std::string& payload) {
    const json j = json::parse(payload, nullptr, false);
    if (!j.is_object()) return;
    // A field that is missing or not a string reads as empty, so a message without a machine or a
    // command fails the checks below.
    const auto text = [&](const char* k) {
      return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
    };
    const std::string machine = text("machine"), command = text("command"), who = text("operator"),
                      mac = text("mac");
    if (!j.contains("nonce") || !j["nonce"].is_number_integer()) return;
    const std::int64_t nonce = j["nonce"].get<std::int64_t>();
    if (machine != self->opt_.machine_id || (command != "disable" && command != "enable")) return;
    // The signature is computed afresh from the received fields and compared as lower-case hex.
    // The lengths are compared first because sodium_memcmp, which takes constant time, reads the
    // same number of bytes from both.
    const std::string want =
        sign_command(self->opt_.command_key, command_text(machine, command, who, nonce));
    // A replayed command (an old nonce) or a forged one is dropped without a word to the sender.
    if (want.empty() || mac.size() != want.size() ||
        sodium_memcmp(mac.data(), want.data(), want.size()) != 0 || nonce <= last_nonce)
      return;
    // Nonces must rise: after 42, another 42 or a 41 is dropped, which also covers a message QoS 1
    // delivers twice. The stored value is read back by open_books() after a restart.
    last_nonce = nonce;
    set_meta("floor_command_nonce", nonce);
    // Only the list is shared with the frame, which empties it in take_commands(); the checks
    // above need no lock.
    std::lock_guard lk(self->mu_);
    self->commands_.push_back({command, who});
  }

  void publish_rows() {
    // With sent at 75 and acked_ at 30 there is room for 55 more. The distance is between row
    // numbers, so a gap in the numbering uses up room as well.
    const std::int64_t room = static_cast<std::int64_t>(kWindow) - (sent - self->acked_);
    if (room <= 0) return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT seq, body FROM journal WHERE seq > ? ORDER BY seq LIMIT ?",
                           -1, &st, nullptr) != SQLITE_OK)
      return;
    sqlite3_bind_int64(st, 1, sent);
    sqlite3_bind_int64(st, 2, room);
    const std::string records = topic(self->opt_.machine_id, "records");
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::int64_t seq = sqlite3_column_int64(st, 0);
      const std::string body = with_generation(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                                               sqlite3_column_bytes(st, 1), generation);
      // Success means the library took the message, not that it arrived. On failure sent stays at
      // the row before, and the reconnect starts from acked_ anyway.
      if (mosquitto_publish(mosq, nullptr, records.c_str(), static_cast<int>(body.size()),
                            body.data(), 1, false) != MOSQ_ERR_SUCCESS) {
        lost = true;
        break;
      }
      // The first row into an empty window starts the clock of check_wait(); this must come before
      // sent moves on, or the test would never hold.
      if (sent == self->acked_) progress_at = Clock::now();
      sent = seq;
      // A row booked after newest_row() ran may be sent here, so the mark is raised to match.
      self->newest_ = std::max<std::int64_t>(self->newest_, seq);
    }
    sqlite3_finalize(st);
  }

  std::int64_t newest_row() {
    sqlite3_stmt* st = nullptr;
    // An empty journal gives 0 and a failed query -1, so that drain() does not take unreadable
    // books for delivered ones.
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(db, "SELECT coalesce(max(seq), 0) FROM journal", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }
};

std::unique_ptr<FloorLink> FloorLink::start(const FloorOptions& opt, std::string& error) {
  // No broker is not an error: the result is null and error stays as it was. In the other cases
  // that return null, error holds the reason.
  if (opt.broker.empty()) return nullptr;
  auto addr = parse_broker(opt.broker, error);
  if (!addr) return nullptr;
  if (!valid_machine_id(opt.machine_id)) {
    error = "floor_machine_id must be 1 to 64 letters, digits, '-' or '_'";
    return nullptr;
  }
  if (!opt.command_key.empty() && !key_bytes(opt.command_key)) {
    error = "floor_command_key must be 64 hex digits";
    return nullptr;
  }
  std::call_once(library_once, [] {
    mosquitto_lib_init();
    if (sodium_init() < 0) std::abort();
  });
  std::unique_ptr<FloorLink> link(new FloorLink(opt, *addr));
  {
    // Read now, before the first frame: a machine the floor disabled starts disabled.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(opt.books.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'floor_out_of_service'", -1,
                             &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        link->out_of_service_ = sqlite3_column_int(st, 0) != 0;
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
  }
  // The thread starts last, because run() writes out_of_service_ to the books when it differs from
  // the stored value; started before the read above, it could overwrite a stored disable with 0.
  link->thread_ = std::thread([p = link.get()] { p->run(); });
  return link;
}

FloorLink::FloorLink(FloorOptions opt, BrokerAddress addr)
    : opt_(std::move(opt)), addr_(std::move(addr)), impl_(std::make_unique<Impl>()) {
  impl_->self = this;
}

FloorLink::~FloorLink() {
  // The thread sees the flag between passes, says goodbye and ends; joining first keeps opt_,
  // impl_ and the rest alive while it does.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FloorLink::set_status(const std::string& status) {
  std::lock_guard lk(mu_);
  status_ = status;
}

std::vector<FloorCommand> FloorLink::take_commands() {
  std::lock_guard lk(mu_);
  return std::exchange(commands_, {});
}

bool FloorLink::settle(int timeout_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < until) {
    // The 300 ms leave time for the subscriptions to be made and the waiting commands to come in.
    // At the timeout a connection younger than that still counts as connected.
    if (connected_ && Clock::now() - connected_since_.load() > std::chrono::milliseconds(300))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return connected_;
}

bool FloorLink::drain(int timeout_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Nudged here and on every turn, so that rows booked just before or during the wait are read
  // without waiting for the next poll.
  nudge();
  while (Clock::now() < until) {
    const std::int64_t newest = newest_;
    // Connected a moment, so that a request of the floor for records again has arrived.
    if (connected_ && Clock::now() - connected_since_.load() > std::chrono::milliseconds(500) &&
        newest >= 0 && acked_ >= newest)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    nudge();
  }
  return false;
}

void FloorLink::run() {
  Impl& s = *impl_;
  auto retry_at = Clock::now();
  auto poll_at = Clock::now();
  int backoff_ms = 200;
  while (!stop_) {
    if (!s.open_books()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (!s.mosq || s.lost) {
      connected_ = false;
      s.drop();
      // Waits for the retry in short sleeps, so that a stop is noticed quickly.
      if (Clock::now() < retry_at) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      if (!s.connect()) {
        s.lost = true;
        retry_at = Clock::now() + std::chrono::milliseconds(backoff_ms);
        // Failed attempts are 200, 400, 800, 1600 and then 2000 ms apart. The wait goes back to
        // 200 only after a CONNACK, not when the socket merely opens.
        backoff_ms = std::min(backoff_ms * 2, 2000);
        continue;
      }
    }
    // Waits up to 20 ms for traffic, which also sets the pace of this loop, and runs the
    // callbacks, so ready, lost, sent and acked_ may all have changed afterwards.
    if (mosquitto_loop(s.mosq, 20, 1) != MOSQ_ERR_SUCCESS) s.lost = true;
    if (s.lost) {
      retry_at = Clock::now() + std::chrono::milliseconds(backoff_ms);
      continue;
    }
    if (!s.ready) continue;
    backoff_ms = 200;
    // Set before connected_, because settle() and drain() look at connected_ first and then at the
    // time.
    if (!connected_) connected_since_ = Clock::now();
    connected_ = true;
    std::string status;
    {
      std::lock_guard lk(mu_);
      status = status_;
    }
    // The floor's disable as the machine holds it goes with the status: the floor takes it as
    // the confirmation of its command, whatever hold stands above it.
    const bool disabled = out_of_service_;
    const std::string said = status + (disabled ? "\n1" : "\n0");
    // Published on a change or when the heartbeat is due. After a failed publish neither mark
    // moves, so the next pass tries again.
    if (said != s.published_status || Clock::now() >= s.status_at) {
      const std::string p = heartbeat_payload(status, newest_, s.generation, disabled);
      if (mosquitto_publish(s.mosq, nullptr, topic(opt_.machine_id, "status").c_str(),
                            static_cast<int>(p.size()), p.data(), 1, true) == MOSQ_ERR_SUCCESS) {
        s.published_status = said;
        s.status_at = Clock::now() + std::chrono::seconds(kStatusSeconds);
      }
    }
    // The nudge is cleared before the journal is read, so one that arrives meanwhile leads to
    // another look. check_wait() comes before publish_rows() so that rows timed out go again in
    // this same pass.
    if (nudged_.exchange(false) || Clock::now() >= poll_at) {
      newest_ = s.newest_row();
      s.check_wait();
      s.publish_rows();
      poll_at = Clock::now() + std::chrono::milliseconds(50);
    }
    if (acked_ != s.stored_ack && s.set_meta("floor_acked", acked_)) s.stored_ack = acked_;
    if (out_of_service_ != s.stored_out_of_service &&
        s.set_meta("floor_out_of_service", out_of_service_ ? 1 : 0))
      s.stored_out_of_service = out_of_service_;
  }
  // An orderly end says so at once rather than leaving the will to the broker's keep-alive.
  if (s.mosq && s.ready && !s.lost) {
    // One more turn takes in acknowledgements that have already arrived, before the mark is
    // stored.
    mosquitto_loop(s.mosq, 20, 1);
    if (acked_ != s.stored_ack) s.set_meta("floor_acked", acked_);
    const std::string p = heartbeat_payload("offline", newest_, s.generation, out_of_service_);
    mosquitto_publish(s.mosq, nullptr, topic(opt_.machine_id, "status").c_str(),
                      static_cast<int>(p.size()), p.data(), 1, true);
    // Gives the "offline" message time to leave; the disconnect after it makes the broker discard
    // the will.
    for (int i = 0; i < 5; ++i) mosquitto_loop(s.mosq, 10, 1);
    mosquitto_disconnect(s.mosq);
  } else if (acked_ != s.stored_ack) {
    s.set_meta("floor_acked", acked_);
  }
  if (s.db && out_of_service_ != s.stored_out_of_service)
    s.set_meta("floor_out_of_service", out_of_service_ ? 1 : 0);
}

}  // namespace fr
