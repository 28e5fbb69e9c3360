// floor-load: many light machines for scripts/bench-floor.sh. Each is its own MQTT client that
// publishes a round record (a journal row as a machine makes it) every few seconds, with its
// sequence number and its commit time, at QoS 1. All of them run on one thread over poll().

#include <mosquitto.h>
#include <poll.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "command_line/command_line.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Light {
  mosquitto* m = nullptr;
  std::string id;
  std::int64_t seq = 0;
  Clock::time_point next;
  long acked = 0;
};

json round_body(std::int64_t seq, std::int64_t time, std::mt19937& rng) {
  json bets = json::array();
  for (int s = 0; s < 3; ++s) {
    json b = json::array();
    for (int q = 0; q < 24; ++q) b.push_back(s == 0 && q < 3 ? 1 : 0);
    bets.push_back(b);
  }
  const int stop = static_cast<int>(rng() % 24);
  const double paid = stop < 3 ? 2 : 0;
  json record = {{"round", seq},
                 {"time", time},
                 {"seat", 1},
                 {"stop", stop},
                 {"kind", paid ? "win" : "loss"},
                 {"lit", json::array()},
                 {"paid_square", paid ? stop : -1},
                 {"bets", bets},
                 {"payouts", {paid, 0, 0}}};
  return {{"seq", seq},
          {"time", time},
          {"type", "round"},
          {"record", record},
          {"meters", {{{"name", "games"}, {"seat", 0}, {"value", seq}}}},
          {"delta",
           {{{"name", "games"}, {"seat", 0}, {"change", 1}},
            {{"name", "bet"}, {"seat", 0}, {"change", 3}},
            {{"name", "won"}, {"seat", 0}, {"change", paid}}}},
          {"state", {{"credits", {2000, 2000, 2000}}, {"won", {0, 0, 0}}, {"reserve", 600000}}}};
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
  CLI::App app{"floor-load: light machines publishing rounds", "floor-load"};
  app.set_version_flag("--version", "floor-load " FRUITRING_VERSION);
  std::string host = "127.0.0.1", prefix = "load";
  int port = 1883, machines = 1000;
  double interval = 3, duration = 60;
  std::string broker;
  app.add_option("--broker", broker, "the broker, mqtt://HOST:PORT, as fruitring-floor takes it");
  app.add_option("--host", host, "the broker's host (or give --broker)");
  app.add_option("--port", port, "the broker's port (or give --broker)");
  app.add_option("--machines", machines, "how many light machines");
  app.add_option("--interval", interval, "seconds between one machine's rounds");
  app.add_option("--duration", duration, "seconds of publishing");
  app.add_option("--prefix", prefix, "the machines' ids start with this");
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;
  if (!broker.empty() && !split_broker(broker, host, port)) {
    std::cerr << "floor-load: --broker takes mqtt://HOST:PORT, not \"" << broker << "\"\n";
    return fr::command_line::kUsageError;
  }

  mosquitto_lib_init();
  std::vector<Light> lights(static_cast<std::size_t>(machines));
  std::mt19937 rng(1);
  const auto start = Clock::now();
  for (int i = 0; i < machines; ++i) {
    Light& l = lights[static_cast<std::size_t>(i)];
    l.id = prefix + std::to_string(i);
    l.m = mosquitto_new(l.id.c_str(), true, &l);
    mosquitto_publish_callback_set(
        l.m, [](mosquitto*, void* p, int) { ++static_cast<Light*>(p)->acked; });
    if (mosquitto_connect(l.m, host.c_str(), port, 60) != MOSQ_ERR_SUCCESS) {
      std::cerr << "floor-load: " << l.id << " cannot connect\n";
      return 1;
    }
    // Spread over the interval, as machines started at different times are.
    l.next = start + std::chrono::milliseconds(static_cast<long>(interval * 1000 * i / machines));
  }
  const auto end = start + std::chrono::milliseconds(static_cast<long>(duration * 1000));
  std::vector<pollfd> fds(lights.size());
  long published = 0;
  auto misc_at = Clock::now();
  while (true) {
    const auto now = Clock::now();
    bool pending = false;
    for (std::size_t i = 0; i < lights.size(); ++i) {
      Light& l = lights[i];
      if (now < end && now >= l.next) {
        ++l.seq;
        const std::string body = round_body(l.seq, wall_ms(), rng).dump();
        const std::string topic = "fruitring/" + l.id + "/records";
        mosquitto_publish(l.m, nullptr, topic.c_str(), static_cast<int>(body.size()), body.data(),
                          1, false);
        ++published;
        l.next += std::chrono::milliseconds(static_cast<long>(interval * 1000));
      }
      if (l.acked < l.seq) pending = true;
      fds[i] = {mosquitto_socket(l.m),
                static_cast<short>(POLLIN | (mosquitto_want_write(l.m) ? POLLOUT : 0)), 0};
    }
    if (now >= end && (!pending || now > end + std::chrono::seconds(30))) break;
    poll(fds.data(), fds.size(), 5);
    for (std::size_t i = 0; i < lights.size(); ++i) {
      if (fds[i].revents & POLLIN) mosquitto_loop_read(lights[i].m, 1);
      if (fds[i].revents & POLLOUT) mosquitto_loop_write(lights[i].m, 1);
    }
    if (now >= misc_at) {
      for (Light& l : lights) mosquitto_loop_misc(l.m);
      misc_at = now + std::chrono::milliseconds(500);
    }
  }
  long acked = 0;
  for (Light& l : lights) {
    acked += l.acked;
    mosquitto_disconnect(l.m);
    mosquitto_destroy(l.m);
  }
  std::cout << "published " << published << " acknowledged " << acked << '\n';
  mosquitto_lib_cleanup();
  return acked == published ? 0 : 1;
}
