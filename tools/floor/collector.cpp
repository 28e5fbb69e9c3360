#include "floor/collector.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

#include "floor/message.h"
#include "floor/store.h"
#include "floor_link/floor_link.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBatch = 2000;        // messages stored in one transaction
constexpr std::size_t kQueueLimit = 40000;  // beyond it the socket is not read for a while
// Writers, each with its own connection and its own machines (by hash), so that they store in
// parallel and never wait for each other's rows.
constexpr std::size_t kWriters = 4;
constexpr auto kLinger = std::chrono::milliseconds(100);
constexpr int kKeepAliveSeconds = 10;
constexpr auto kLeaseEvery = std::chrono::seconds(3);
constexpr const char* kLiveCollectors =
    "SELECT name FROM collectors WHERE seen > now() - interval '15 seconds' ORDER BY name";
constexpr auto kDrainLimit = std::chrono::seconds(30);  // a stop waits this long for the database

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The machine of fruitring/<machine>/<leaf>, or empty.
std::string machine_of(const std::string& topic) {
  const auto a = topic.find('/'), b = topic.rfind('/');
  if (a == std::string::npos || b <= a) return {};
  return topic.substr(a + 1, b - a - 1);
}

struct Raw {
  std::string topic, payload;
};

struct Collector {
  Collector(const CollectorOptions& o, std::atomic<bool>& s, Changes& c, Outbox& b)
      : opt(o), stop(s), changes(c), outbox(b) {}
  const CollectorOptions& opt;
  std::atomic<bool>& stop;
  Changes& changes;
  Outbox& outbox;
  mosquitto* mosq = nullptr;
  bool lost = false;
  std::atomic<std::size_t> writers_done{0};

  std::mutex mu;  // guards what follows
  std::array<std::condition_variable, kWriters> wake;
  std::array<std::deque<Raw>, kWriters> queues;
  std::vector<std::pair<std::string, std::string>> replies;  // acks and resend requests
  std::vector<std::string> live;                             // the live collectors, sorted

  bool mine(const std::string& machine) {
    std::lock_guard lk(mu);
    return live.empty() || owner_of(machine, live) == opt.client_id;
  }

  std::size_t queued() {
    std::lock_guard lk(mu);
    std::size_t n = 0;
    for (const auto& q : queues) n += q.size();
    return n;
  }

  void take(const mosquitto_message* msg);
  void send_replies();
  bool connect(const BrokerAddress& addr);
  void loop(const BrokerAddress& addr);
  void leave();
};

// One writer: its share of the machines, its own connection to the database.
struct Writer {
  Writer(Collector& c, std::size_t i) : co(c), opt(c.opt), stop(c.stop), index(i) {}
  Collector& co;
  const CollectorOptions& opt;
  std::atomic<bool>& stop;
  std::size_t index;
  std::unique_ptr<pqxx::connection> pg;

  pqxx::connection& db() {
    int backoff_ms = 200;
    while (!pg || !pg->is_open()) {
      try {
        pg = std::make_unique<pqxx::connection>(opt.db);
        migrate(*pg);
        keep_partitions(*pg, std::cerr);
        std::cerr << "fruitring-floor: connected to the database\n";
      } catch (const std::exception& e) {
        pg.reset();
        std::cerr << "fruitring-floor: the database is not reachable (" << e.what()
                  << "); trying again\n";
        if (stop) throw std::runtime_error("stopping");
        std::this_thread::sleep_for(std::chrono::milliseconds(backoff_ms));
        backoff_ms = std::min(backoff_ms * 2, 2000);
      }
    }
    return *pg;
  }

  // This collector's lease, and the others' that are alive.
  void renew_lease(bool leaving) {
    pqxx::work w(db());
    if (leaving) {
      w.exec_params("DELETE FROM collectors WHERE name = $1", opt.client_id);
    } else {
      w.exec_params(
          "INSERT INTO collectors(name, seen) VALUES($1, now()) ON CONFLICT(name) DO UPDATE "
          "SET seen = now()",
          opt.client_id);
    }
    std::vector<std::string> names;
    for (const auto& row : w.exec(kLiveCollectors)) names.push_back(row[0].as<std::string>());
    w.commit();
    std::lock_guard lk(co.mu);
    co.live = std::move(names);
  }

  struct Sorted {
    std::vector<std::pair<std::string, RecordMessage>> records;
    std::vector<std::pair<std::string, StatusMessage>> statuses;
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> newest;  // per generation
  };

  // Checks every message; the refused ones are quarantined in w at once.
  Sorted sort(pqxx::work& w, const std::vector<Raw>& batch) {
    Sorted s;
    const std::int64_t now = now_ms();
    for (const Raw& raw : batch) {
      Message m = parse_message(raw.topic, raw.payload, now);
      if (m.kind == Message::Kind::record) {
        auto& n = s.newest[{m.machine, m.record.generation}];
        n = std::max(n, m.record.seq);
        s.records.emplace_back(m.machine, std::move(m.record));
      } else if (m.kind == Message::Kind::status) {
        s.statuses.emplace_back(m.machine, std::move(m.status));
      } else {
        std::cerr << "fruitring-floor: " << raw.topic << ": refused (" << m.reason
                  << "); quarantined\n";
        quarantine(w, m.machine, raw.topic, raw.payload, m.reason);
      }
    }
    return s;
  }

  // The acknowledgements, and a request for what lies between the stored and the newest seen.
  void reply(const std::vector<Ack>& acks, const Sorted& s) {
    std::lock_guard lk(co.mu);
    for (const Ack& a : acks) {
      const std::string base = "fruitring/" + a.machine + "/";
      co.replies.emplace_back(base + "ack",
                              json{{"generation", a.generation}, {"seq", a.seq}}.dump());
      const auto it = s.newest.find({a.machine, a.generation});
      if (it != s.newest.end() && it->second > a.seq + 1)
        co.replies.emplace_back(
            base + "resend",
            json{{"generation", a.generation}, {"from", a.seq + 1}, {"to", it->second - 1}}.dump());
    }
  }

  // One transaction; false when the database refused it for what it holds.
  bool try_store(const std::vector<Raw>& batch) {
    static const bool timing = std::getenv("FRUITRING_FLOOR_TIMING") != nullptr;
    const auto t0 = Clock::now();
    pqxx::work w(db());
    Sorted s = sort(w, batch);
    const auto t1 = Clock::now();
    for (const auto& [machine, status] : s.statuses) store_status(w, machine, status);
    const std::vector<Ack> acks = store_records(w, s.records);
    const auto t2 = Clock::now();
    w.commit();
    const auto t3 = Clock::now();
    reply(acks, s);
    if (timing) {
      auto ms = [](auto d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0;
      };
      std::cerr << "store " << batch.size() << " sort " << ms(t1 - t0) << " store " << ms(t2 - t1)
                << " commit " << ms(t3 - t2) << '\n';
    }
    return true;
  }

  // Stores a batch; a database that is away is waited for (unless stopping: what is not stored
  // is not acknowledged, and its machines send it again). A message the database refuses is
  // quarantined alone, so that it never holds up the others.
  void store_batch(const std::vector<Raw>& batch) {
    for (;;) {
      try {
        try_store(batch);
        co.changes.bump();
        return;
      } catch (const pqxx::data_exception& e) {
        refused(batch, e.what());
        return;
      } catch (const pqxx::integrity_constraint_violation& e) {
        refused(batch, e.what());
        return;
      } catch (const std::exception& e) {
        if (stop) return;
        std::cerr << "fruitring-floor: " << e.what() << "; trying again\n";
        pg.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }

  void refused(const std::vector<Raw>& batch, const std::string& why) {
    if (batch.size() > 1) {
      for (const Raw& m : batch) store_batch({m});
      return;
    }
    try {
      pqxx::work w(db());
      quarantine(w, machine_of(batch[0].topic), batch[0].topic, batch[0].payload,
                 "the database refused it: " + why.substr(0, 200));
      w.commit();
    } catch (const std::exception& e) {
      std::cerr << "fruitring-floor: cannot quarantine a message (" << e.what() << ")\n";
    }
  }

  // The first writer also keeps the lease and the partitions.
  void run() {
    auto lease_at = Clock::now(), partitions_at = Clock::now() + std::chrono::hours(1);
    auto stopping_since = Clock::time_point::max();
    std::vector<Raw> batch;
    auto& queue = co.queues[index];
    for (;;) {
      {
        std::unique_lock lk(co.mu);
        co.wake[index].wait_for(lk, std::chrono::milliseconds(200),
                                [&] { return !queue.empty() || stop; });
        // A moment for more, so that a busy floor stores few large batches.
        co.wake[index].wait_for(lk, kLinger, [&] { return queue.size() >= kBatch / 2 || stop; });
        while (!queue.empty() && batch.size() < kBatch) {
          batch.push_back(std::move(queue.front()));
          queue.pop_front();
        }
      }
      if (stop && stopping_since == Clock::time_point::max()) stopping_since = Clock::now();
      if (batch.empty() && stop) break;
      if (stop && Clock::now() - stopping_since > kDrainLimit) break;
      try {
        if (!batch.empty()) store_batch(batch);
        if (index == 0 && Clock::now() >= lease_at) {
          renew_lease(false);
          lease_at = Clock::now() + kLeaseEvery;
        }
        if (index == 0 && Clock::now() >= partitions_at) {
          keep_partitions(db(), std::cerr);
          partitions_at = Clock::now() + std::chrono::hours(1);
        }
      } catch (const std::exception& e) {
        if (stop) break;
        std::cerr << "fruitring-floor: " << e.what() << '\n';
        pg.reset();
      }
      batch.clear();
    }
    try {
      if (index == 0 && pg && pg->is_open()) renew_lease(true);
    } catch (const std::exception&) {
    }
    ++co.writers_done;
  }
};

void Collector::take(const mosquitto_message* msg) {
  const std::string topic = msg->topic;
  const std::string machine = machine_of(topic);
  // Another collector's machine is left to it; it acknowledges what it stores.
  if (!mine(machine)) return;
  {
    std::lock_guard lk(mu);
    auto& q = queues[fnv1a(machine) % kWriters];
    q.push_back({topic, std::string(static_cast<const char*>(msg->payload),
                                    static_cast<std::size_t>(std::max(msg->payloadlen, 0)))});
    if (q.size() == 1 || q.size() == kBatch / 2) wake[fnv1a(machine) % kWriters].notify_one();
  }
}

// Acknowledgements and resend requests at QoS 0: one that is lost is made good by the machine,
// which sends its records again and is answered again. Commands at QoS 1: they wait at the broker
// for a machine that is away.
void Collector::send_replies() {
  std::vector<std::pair<std::string, std::string>> out, commands;
  {
    std::lock_guard lk(mu);
    out.swap(replies);
  }
  {
    std::lock_guard lk(outbox.mu);
    commands.swap(outbox.items);
  }
  for (const auto& [topic, payload] : out)
    mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 0, false);
  for (const auto& [topic, payload] : commands)
    mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, false);
}

bool Collector::connect(const BrokerAddress& addr) {
  // A clean session: a collector that is gone holds nothing at the broker, and what was on its
  // way to it, unacknowledged, comes again from the machines.
  mosq = mosquitto_new(opt.client_id.c_str(), true, this);
  if (!mosq) return false;
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  // A wide window from the broker: the floor's records arrive without waiting on each other.
  mosquitto_int_option(mosq, MOSQ_OPT_RECEIVE_MAXIMUM, 5000);
  mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_max_inflight_messages_set(mosq, 1000);
  if (!opt.username.empty())
    mosquitto_username_pw_set(mosq, opt.username.c_str(),
                              opt.password.empty() ? nullptr : opt.password.c_str());
  if (addr.tls)
    mosquitto_tls_set(mosq, opt.ca_file.empty() ? nullptr : opt.ca_file.c_str(),
                      opt.ca_file.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
  mosquitto_connect_v5_callback_set(
      mosq, [](mosquitto* m, void* p, int rc, int, const mosquitto_property*) {
        auto* c = static_cast<Collector*>(p);
        if (rc != 0) {
          c->lost = true;
          return;
        }
        mosquitto_subscribe_v5(m, nullptr, "fruitring/+/records", 1, 0, nullptr);
        mosquitto_subscribe_v5(m, nullptr, "fruitring/+/status", 1, 0, nullptr);
        c->outbox.connected = true;
        std::cerr << "fruitring-floor: connected to the broker\n";
      });
  mosquitto_disconnect_v5_callback_set(mosq,
                                       [](mosquitto*, void* p, int, const mosquitto_property*) {
                                         auto* c = static_cast<Collector*>(p);
                                         c->lost = true;
                                         c->outbox.connected = false;
                                       });
  mosquitto_message_callback_set(mosq, [](mosquitto*, void* p, const mosquitto_message* msg) {
    static_cast<Collector*>(p)->take(msg);
  });
  lost = false;
  return mosquitto_connect_bind_v5(mosq, addr.host.c_str(), addr.port, kKeepAliveSeconds, nullptr,
                                   nullptr) == MOSQ_ERR_SUCCESS;
}

void Collector::loop(const BrokerAddress& addr) {
  int backoff_ms = 200;
  while (!stop) {
    if (!mosq || lost) {
      outbox.connected = false;
      if (mosq) mosquitto_destroy(mosq);
      mosq = nullptr;
      if (!connect(addr)) {
        lost = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(backoff_ms));
        backoff_ms = std::min(backoff_ms * 2, 2000);
        continue;
      }
      backoff_ms = 200;
    }
    // A database that has fallen behind is not fed more: the machines hold their records.
    if (queued() > kQueueLimit) {
      mosquitto_loop_misc(mosq);
      send_replies();
      mosquitto_loop_write(mosq, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (mosquitto_loop(mosq, 20, 1) != MOSQ_ERR_SUCCESS) lost = true;
    // The library reads about one packet a turn: whatever else is waiting is read now.
    pollfd fd{mosquitto_socket(mosq), POLLIN, 0};
    for (int i = 0; i < 5000 && !lost && poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN); ++i)
      if (mosquitto_loop_read(mosq, 1) != MOSQ_ERR_SUCCESS) lost = true;
    send_replies();
  }
}

// Takes no more messages, waits until the writer has stored what it took, sends the last
// acknowledgements and leaves.
void Collector::leave() {
  if (mosq && !lost) {
    mosquitto_unsubscribe(mosq, nullptr, "fruitring/+/records");
    mosquitto_unsubscribe(mosq, nullptr, "fruitring/+/status");
  }
  while (writers_done < kWriters) {
    if (mosq && !lost) {
      send_replies();
      if (mosquitto_loop(mosq, 20, 100) != MOSQ_ERR_SUCCESS) lost = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (mosq && !lost) {
    send_replies();
    for (int i = 0; i < 10; ++i) mosquitto_loop(mosq, 20, 100);
    mosquitto_disconnect(mosq);
  }
}

}  // namespace

std::string owner_of(const std::string& machine, const std::vector<std::string>& collectors) {
  std::string best;
  std::uint64_t best_score = 0;
  for (const std::string& c : collectors) {
    const std::uint64_t score = fnv1a(machine + '\n' + c);
    if (best.empty() || score > best_score) {
      best = c;
      best_score = score;
    }
  }
  return best;
}

void run_collector(const CollectorOptions& opt, std::atomic<bool>& stop, Changes& changes,
                   Outbox& outbox) {
  std::string error;
  const auto addr = parse_broker(opt.broker, error);
  if (!addr) throw std::runtime_error(error);
  mosquitto_lib_init();
  Collector c(opt, stop, changes, outbox);
  std::vector<std::unique_ptr<Writer>> writers;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kWriters; ++i) {
    writers.push_back(std::make_unique<Writer>(c, i));
    threads.emplace_back([w = writers.back().get()] { w->run(); });
  }
  c.loop(*addr);
  for (auto& w : c.wake) w.notify_all();
  c.leave();
  for (auto& t : threads) t.join();
  if (c.mosq) mosquitto_destroy(c.mosq);
}

}  // namespace fr::floor
