// floor-load: many machines for scripts/bench-floor.sh. Each is its own MQTT client with its own
// account that replays a real machine's journal (rows recorded from the runner, one JSON object
// a line): every few seconds the rows of its next round, renumbered in its own sequence and
// stamped with the time they are sent, at QoS 1. It counts the floor's acknowledgements and, as
// a machine does, answers the floor's resend requests and asks again after the machine's wait
// (floor_link/ack_wait.h). All of them run on one thread over poll().

#include <mosquitto.h>
#include <poll.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command_line/command_line.h"
#include "floor_link/ack_wait.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// System clock time, because it goes into the records as the commit time; scheduling uses the
// steady clock instead, so a clock adjustment cannot bunch or stall the rounds.
std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Light {
  explicit Light(std::uint64_t seed) : wait(seed) {}
  mosquitto* m = nullptr;
  std::string id, records_topic;
  bool ready = false;  // connected and subscribed
  std::int64_t seq = 0, acked = 0;
  std::size_t row = 0;  // the next journal row to replay
  Clock::time_point next;
  std::deque<std::pair<std::int64_t, std::string>> unacked;  // sent, not yet stored
  fr::AckWait wait;
  std::int64_t resend_from = 1, resend_to = 0;  // what the floor asked for again
  long resent = 0;
};

void send(Light& l, const std::string& body) {
  mosquitto_publish(l.m, nullptr, l.records_topic.c_str(), static_cast<int>(body.size()),
                    body.data(), 1, false);
}

// As a machine does: the records the floor asked for again, and the newest one again when the
// floor has acknowledged nothing for the machine's wait.
void resend_waiting(std::vector<Light>& lights, Clock::time_point now) {
  for (Light& l : lights) {
    while (!l.unacked.empty() && l.unacked.front().first <= l.acked) l.unacked.pop_front();
    if (l.resend_from <= l.resend_to) {
      std::int64_t again = 0;
      for (const auto& [seq, body] : l.unacked)
        if (seq >= l.resend_from && seq <= l.resend_to) {
          send(l, body);
          again = seq;
          ++l.resent;
        }
      if (again > 0) l.wait.sent_again(again, now);
      l.resend_from = 1;
      l.resend_to = 0;
    }
    if (!l.unacked.empty() && l.wait.due(now)) {
      send(l, l.unacked.back().second);
      ++l.resent;
    }
  }
}

struct Options {
  std::string host = "127.0.0.1", prefix = "load", journal, password, broker;
  int port = 1883, machines = 1000, first = 0;
  double interval = 3, duration = 60;
};

std::vector<json> read_journal(const std::string& file) {
  std::vector<json> rows;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rows.push_back(json::parse(line));
  return rows;
}

// The rows of one round: up to and with the next round row.
long publish_round(Light& l, const std::vector<json>& journal) {
  long n = 0;
  for (;;) {
    json row = journal[l.row];
    l.row = (l.row + 1) % journal.size();
    const std::int64_t now = wall_ms();
    row["generation"] = 1;
    row["seq"] = ++l.seq;
    row["time"] = now;
    if (row["record"].is_object() && row["record"].contains("time")) row["record"]["time"] = now;
    std::string body = row.dump();
    send(l, body);
    l.wait.sent(l.seq, Clock::now());
    l.unacked.emplace_back(l.seq, std::move(body));
    ++n;
    if (row["type"] == "round" || n >= 50) return n;
  }
}

bool connect_all(std::vector<Light>& lights, const Options& o) {
  for (std::size_t i = 0; i < lights.size(); ++i) {
    Light& l = lights[i];
    l.id = o.prefix + std::to_string(o.first + static_cast<int>(i));
    l.records_topic = "fruitring/" + l.id + "/records";
    l.m = mosquitto_new(l.id.c_str(), true, &l);
    mosquitto_max_inflight_messages_set(l.m, 0);
    if (!o.password.empty()) mosquitto_username_pw_set(l.m, l.id.c_str(), o.password.c_str());
    // As a machine, it publishes only once its subscriptions are in, so that no answer of the
    // floor comes before the broker would hand it on.
    mosquitto_connect_callback_set(l.m, [](mosquitto* m, void* p, int rc) {
      if (rc == 0) {
        auto* light = static_cast<Light*>(p);
        for (const char* leaf : {"ack", "resend"})
          mosquitto_subscribe(m, nullptr, ("fruitring/" + light->id + "/" + leaf).c_str(), 1);
        light->ready = true;
      }
    });
    mosquitto_message_callback_set(l.m, [](mosquitto*, void* p, const mosquitto_message* msg) {
      const json a = json::parse(std::string(static_cast<const char*>(msg->payload),
                                             static_cast<std::size_t>(msg->payloadlen)),
                                 nullptr, false);
      auto* light = static_cast<Light*>(p);
      if (!a.is_object()) return;
      const auto whole = [&](const char* k) { return a.contains(k) && a[k].is_number_integer(); };
      if (std::string_view(msg->topic).ends_with("/ack") && whole("seq")) {
        const std::int64_t seq = std::min(a["seq"].get<std::int64_t>(), light->seq);
        if (seq > light->acked) {
          light->acked = seq;
          light->wait.acked(seq, Clock::now());
        }
      } else if (whole("from") && whole("to")) {
        light->resend_from = std::max(a["from"].get<std::int64_t>(), light->acked + 1);
        light->resend_to = a["to"].get<std::int64_t>();
      }
    });
    // A broker taking thousands of connections at once refuses some for a moment.
    int tries = 0;
    while (mosquitto_connect(l.m, o.host.c_str(), o.port, 60) != MOSQ_ERR_SUCCESS) {
      if (++tries == 200) {
        std::cerr << "floor-load: " << l.id << " cannot connect (" << std::strerror(errno) << ")\n";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Spread over the interval from when all are connected, as machines started at different
  // times are (rather than all at once for those whose turn passed while the rest connected).
  const auto start = Clock::now() + std::chrono::seconds(1);
  for (std::size_t i = 0; i < lights.size(); ++i)
    lights[i].next =
        start + std::chrono::milliseconds(static_cast<long>(o.interval * 1000 * i / lights.size()));
  return true;
}

void serve(std::vector<Light>& lights, std::vector<pollfd>& fds) {
  poll(fds.data(), fds.size(), 5);
  for (std::size_t i = 0; i < lights.size(); ++i) {
    if (fds[i].revents & POLLIN) mosquitto_loop_read(lights[i].m, 1);
    if (fds[i].revents & POLLOUT) mosquitto_loop_write(lights[i].m, 1);
  }
}

// mqtt://HOST:PORT into its parts; false when it is not of that form.
bool split_broker(const std::string& url, std::string& host, int& port) {
  const std::string scheme = "mqtt://";
  const auto colon = url.rfind(':');
  if (!url.starts_with(scheme) || colon < scheme.size() + 1) return false;
  const std::string digits = url.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(digits);
  host = url.substr(scheme.size(), colon - scheme.size());
  return port > 0 && port < 65536;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"floor-load: machines replaying a journal", "floor-load"};
  app.set_version_flag("--version", "floor-load " FRUITRING_VERSION);
  Options o;
  app.add_option("--broker", o.broker, "the broker, mqtt://HOST:PORT, as fruitring-floor takes it");
  app.add_option("--host", o.host, "the broker's host (or give --broker)");
  app.add_option("--port", o.port, "the broker's port (or give --broker)");
  app.add_option("--machines", o.machines);
  app.add_option("--interval", o.interval, "seconds between one machine's rounds");
  app.add_option("--duration", o.duration, "seconds of publishing");
  app.add_option("--prefix", o.prefix, "the machines' ids (and accounts) start with this");
  app.add_option("--first", o.first, "the number of the first machine (PREFIX then the number)");
  app.add_option("--journal", o.journal, "the recorded journal rows, one JSON object a line");
  app.add_option("--password", o.password, "every machine account's password");
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;
  if (!o.broker.empty() && !split_broker(o.broker, o.host, o.port)) {
    std::cerr << "floor-load: --broker takes mqtt://HOST:PORT, not \"" << o.broker << "\"\n";
    return fr::command_line::kUsageError;
  }
  if (o.journal.empty()) {
    std::cerr << "floor-load: --journal is required (see floor-load --help)\n";
    return fr::command_line::kUsageError;
  }
  rlimit fd{};
  getrlimit(RLIMIT_NOFILE, &fd);
  // Each client holds its socket and a pair of its own.
  if (fd.rlim_cur < static_cast<rlim_t>(o.machines) * 3 + 64) {
    std::cerr << "floor-load: " << o.machines << " machines need " << o.machines * 3 + 64
              << " descriptors; this process may open " << fd.rlim_cur << "\n";
    return 1;
  }
  const std::vector<json> journal = read_journal(o.journal);
  if (journal.empty()) return 1;
  mosquitto_lib_init();
  std::vector<Light> lights;
  lights.reserve(static_cast<std::size_t>(o.machines));
  for (int i = 0; i < o.machines; ++i)
    lights.emplace_back(static_cast<std::uint64_t>(o.first + i) * 0x9e3779b97f4a7c15ull);
  if (!connect_all(lights, o)) return 1;
  const auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(o.duration * 1000));
  std::vector<pollfd> fds(lights.size());
  long published = 0;
  auto misc_at = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    bool pending = false;
    for (std::size_t i = 0; i < lights.size(); ++i) {
      Light& l = lights[i];
      const auto interval = std::chrono::milliseconds(static_cast<long>(o.interval * 1000));
      if (now < end && now >= l.next) {
        if (l.ready) published += publish_round(l, journal);
        l.next += interval;
        // A machine not yet connected plays its rounds later, never all at once.
        if (!l.ready && l.next < now) l.next = now + interval;
      }
      if (l.acked < l.seq) pending = true;
      fds[i] = {mosquitto_socket(l.m),
                static_cast<short>(POLLIN | (mosquitto_want_write(l.m) ? POLLOUT : 0)), 0};
    }
    if (now >= end && (!pending || now > end + std::chrono::seconds(60))) break;
    serve(lights, fds);
    if (now >= misc_at) {
      for (Light& l : lights) mosquitto_loop_misc(l.m);
      resend_waiting(lights, now);
      misc_at = now + std::chrono::milliseconds(500);
    }
  }
  long acked = 0, resent = 0;
  for (Light& l : lights) {
    acked += l.acked;
    resent += l.resent;
    mosquitto_disconnect(l.m);
    mosquitto_destroy(l.m);
  }
  std::cout << "published " << published << " acknowledged " << acked << " sent again " << resent
            << '\n';
  mosquitto_lib_cleanup();
  return acked == published ? 0 : 1;
}
