/*
 * Moves MQTT messages from the broker into PostgreSQL on two threads. The thread in run_collector
 * drives the mosquitto client, whose message callback puts each message in a queue; a writer
 * thread takes them out in batches and stores each batch in one transaction. Resend requests
 * travel the other way: the writer finds gaps and leaves requests in a list, and the broker thread
 * publishes them. One mutex guards both the queue and that list. publish_command stands apart,
 * with a short-lived client of its own.
 */
#include "floor/collector.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

#include "floor/store.h"
#include "floor_link/floor_link.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

constexpr std::size_t kBatch = 500;         // messages stored in one transaction
constexpr std::size_t kQueueLimit = 20000;  // beyond it the broker keeps them for a while

struct Message {
  std::string topic, payload;
};

// mosq and lost belong to the thread in run_collector, since the callbacks run inside
// mosquitto_loop there; pg and pg_backoff_ms belong to the writer. Only queue and asks cross
// between the two, under mu. opt, stop and changes are references, so their targets must outlive
// this object.
struct Collector {
  Collector(const CollectorOptions& o, std::atomic<bool>& s, Changes& c)
      : opt(o), stop(s), changes(c) {}
  const CollectorOptions& opt;
  std::atomic<bool>& stop;
  Changes& changes;
  std::unique_ptr<pqxx::connection> pg;
  mosquitto* mosq = nullptr;
  bool lost = false;
  int pg_backoff_ms = 200;

  // From the broker's thread to the writer's, in the order received.
  std::mutex mu;
  std::condition_variable wake;
  std::deque<Message> queue;
  std::vector<std::pair<std::string, std::int64_t>> asks;  // resend requests for the broker

  std::size_t queued() {
    std::lock_guard lk(mu);
    return queue.size();
  }

  // Returns an open connection, migrating the schema each time a new one is made. Failed attempts
  // are followed by waits of 200, 400, 800, 1600 and then 2000 ms. Stop is looked at after a
  // failed attempt and ends the wait with an exception, on which store_batch gives up.
  pqxx::connection& db() {
    while (!pg || !pg->is_open()) {
      try {
        pg = std::make_unique<pqxx::connection>(opt.db);
        migrate(*pg);
        pg_backoff_ms = 200;
        std::cerr << "fruitring-floor: connected to the database\n";
      } catch (const std::exception& e) {
        pg.reset();
        std::cerr << "fruitring-floor: the database is not reachable (" << e.what()
                  << "); trying again\n";
        if (stop) throw std::runtime_error("stopping");
        std::this_thread::sleep_for(std::chrono::milliseconds(pg_backoff_ms));
        pg_backoff_ms = std::min(pg_backoff_ms * 2, 2000);
      }
    }
    return *pg;
  }

  // One message inside w; a resend request when it shows records missing.
  void store(pqxx::work& w, const Message& m,
             std::vector<std::pair<std::string, std::int64_t>>& ask) {
    // fruitring/<machine>/records or fruitring/<machine>/status
    const auto a = m.topic.find('/'), b = m.topic.rfind('/');
    // In fruitring/m1/records the slashes are at 9 and 12, so machine is m1 and leaf is records.
    // With a single slash b equals a, and the topic is skipped.
    if (a == std::string::npos || b <= a) return;
    const std::string machine = m.topic.substr(a + 1, b - a - 1);
    const std::string leaf = m.topic.substr(b + 1);
    if (!valid_machine_id(machine)) return;
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object test below
    // also turns away.
    const json body = json::parse(m.payload, nullptr, false);
    if (!body.is_object()) {
      std::cerr << "fruitring-floor: " << machine << " sent a message that is not JSON; dropped\n";
      return;
    }
    if (leaf == "status") {
      const std::string status = body.value("status", std::string("unknown"));
      w.exec_params(
          "INSERT INTO machines(id, status, status_time, last_seen) VALUES($1, $2, now(), now()) "
          "ON CONFLICT(id) DO UPDATE SET status = excluded.status, status_time = now(), "
          "last_seen = now()",
          machine, status);
      // A machine that comes back is asked again for what the floor still misses of it.
      if (status != "offline") {
        const auto r = w.exec_params(
            "SELECT min(first_seq) FROM alerts WHERE machine = $1 AND kind = 'sequence gap' AND "
            "cleared IS NULL",
            machine);
        if (!r.empty() && !r[0][0].is_null()) ask.emplace_back(machine, r[0][0].as<std::int64_t>());
      }
    } else if (leaf == "records") {
      try {
        // store_record throws invalid_argument before it runs a statement, so the transaction
        // stays usable and the rest of the batch goes on.
        if (const auto from = store_record(w, machine, body).gap_from)
          ask.emplace_back(machine, *from);
      } catch (const std::invalid_argument& e) {
        std::cerr << "fruitring-floor: " << machine << ": " << e.what() << "; dropped\n";
      }
    }
  }

  // Stores a batch in one transaction; a database that is away is waited for, so that nothing
  // taken from the broker is dropped while this collector runs. A message the database refuses
  // is dropped alone.
  void store_batch(const std::vector<Message>& batch) {
    for (;;) {
      try {
        // A new list for each attempt: requests found in a transaction that rolled back are not
        // carried over.
        std::vector<std::pair<std::string, std::int64_t>> ask;
        {
          pqxx::work w(db());
          for (const Message& m : batch) store(w, m, ask);
          w.commit();
        }
        finish(ask);
        return;
      } catch (const pqxx::data_exception& e) {
        // One refused value aborts the whole transaction, so each message is tried again in a
        // transaction of its own. Of 500 messages with one refused, 499 are still stored.
        if (batch.size() > 1) {
          for (const Message& m : batch) store_batch({m});
          return;
        }
        std::cerr << "fruitring-floor: a record the database refuses (" << e.what()
                  << "); dropped\n";
        return;
      } catch (const std::exception& e) {
        if (stop) return;
        std::cerr << "fruitring-floor: " << e.what() << "; trying again\n";
        // Unwinding has already destroyed the transaction that used this connection, so it can be
        // closed here; db() opens another on the next attempt.
        pg.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }

  // Must run after the commit: a page woken by the bump reads the database at once and has to find
  // the new rows.
  void finish(std::vector<std::pair<std::string, std::int64_t>>& ask) {
    if (!ask.empty()) {
      std::lock_guard lk(mu);
      for (auto& a : ask) asks.push_back(std::move(a));
    }
    changes.bump();
  }

  void writer() {
    std::vector<Message> batch;
    while (!stop) {
      {
        std::unique_lock lk(mu);
        // The 200 ms limit is what notices a stop that was set without a notify on wake.
        wake.wait_for(lk, std::chrono::milliseconds(200), [&] { return !queue.empty() || stop; });
        while (!queue.empty() && batch.size() < kBatch) {
          batch.push_back(std::move(queue.front()));
          queue.pop_front();
        }
      }
      if (batch.empty()) continue;
      try {
        store_batch(batch);
      } catch (const std::exception&) {
        return;  // stopping
      }
      batch.clear();
    }
  }

  // Called from the message callback. The queue needs its own copies, because mosquitto frees the
  // message when the callback returns.
  void take(const std::string& topic_name, const std::string& payload) {
    {
      std::lock_guard lk(mu);
      queue.push_back({topic_name, payload});
    }
    wake.notify_one();
  }

  // Runs on the broker thread, the one that uses mosq. The swap empties the list under the lock,
  // so the writer is not held up while messages such as {"from":6} are published.
  void send_asks() {
    std::vector<std::pair<std::string, std::int64_t>> out;
    {
      std::lock_guard lk(mu);
      out.swap(asks);
    }
    for (const auto& [machine, from] : out) {
      const std::string ask = json{{"from", from}}.dump();
      mosquitto_publish(mosq, nullptr, ("fruitring/" + machine + "/resend").c_str(),
                        static_cast<int>(ask.size()), ask.data(), 1, false);
    }
  }

  // Makes a new client and opens its connection. True means that the network connection was made;
  // the broker's own answer comes later, to the connect callback, which sets lost on a refusal.
  bool connect(const BrokerAddress& addr) {
    // Clean start is false and the client id fixed, so a reconnect finds its earlier session. The
    // last argument comes back as p in the callbacks.
    mosq = mosquitto_new(opt.client_id.c_str(), false, this);
    if (!mosq) return false;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (!opt.username.empty())
      mosquitto_username_pw_set(mosq, opt.username.c_str(),
                                opt.password.empty() ? nullptr : opt.password.c_str());
    if (addr.tls)
      mosquitto_tls_set(mosq, opt.ca_file.empty() ? nullptr : opt.ca_file.c_str(),
                        opt.ca_file.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                        nullptr);
    mosquitto_connect_v5_callback_set(
        mosq, [](mosquitto* m, void* p, int rc, int, const mosquitto_property*) {
          auto* c = static_cast<Collector*>(p);
          if (rc != 0) {
            c->lost = true;
            return;
          }
          // Subscribing here repeats it on each accepted connection. The $share prefix hands a
          // record to one collector of the group, while a status message goes to every collector.
          const std::string shared = "$share/" + c->opt.share_group + "/fruitring/+/records";
          mosquitto_subscribe_v5(m, nullptr, shared.c_str(), 1, 0, nullptr);
          mosquitto_subscribe_v5(m, nullptr, "fruitring/+/status", 1, 0, nullptr);
          std::cerr << "fruitring-floor: connected to the broker\n";
        });
    mosquitto_disconnect_v5_callback_set(mosq,
                                         [](mosquitto*, void* p, int, const mosquitto_property*) {
                                           static_cast<Collector*>(p)->lost = true;
                                         });
    mosquitto_message_callback_set(mosq, [](mosquitto*, void* p, const mosquitto_message* msg) {
      static_cast<Collector*>(p)->take(
          msg->topic, std::string(static_cast<const char*>(msg->payload),
                                  static_cast<std::size_t>(std::max(msg->payloadlen, 0))));
    });
    lost = false;
    // The session outlives a collector that stops, so the broker keeps its records meanwhile.
    mosquitto_property* props = nullptr;
    mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 7 * 24 * 3600);
    const int rc =
        mosquitto_connect_bind_v5(mosq, addr.host.c_str(), addr.port, 30, nullptr, props);
    mosquitto_property_free_all(&props);
    return rc == MOSQ_ERR_SUCCESS;
  }
};

}  // namespace

// A bad broker address throws before the writer thread starts. Keep that order: an exception that
// passes a joinable std::thread ends the process.
void run_collector(const CollectorOptions& opt, std::atomic<bool>& stop, Changes& changes) {
  std::string error;
  const auto addr = parse_broker(opt.broker, error);
  if (!addr) throw std::runtime_error(error);
  mosquitto_lib_init();
  Collector c(opt, stop, changes);
  std::thread writer([&c] { c.writer(); });
  int backoff_ms = 200;
  while (!stop) {
    if (!c.mosq || c.lost) {
      // A lost client is thrown away, not reused, so each attempt sets its options and callbacks
      // afresh in connect().
      if (c.mosq) mosquitto_destroy(c.mosq);
      c.mosq = nullptr;
      if (!c.connect(*addr)) {
        c.lost = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(backoff_ms));
        backoff_ms = std::min(backoff_ms * 2, 2000);
        continue;
      }
      backoff_ms = 200;
    }
    // A database that has fallen behind is not fed more: the broker keeps the records meanwhile.
    if (c.queued() > kQueueLimit) {
      // Keeps the keepalive pings going while no messages are read, so that the broker does not
      // take this client for dead.
      mosquitto_loop_misc(c.mosq);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // Waits at most 100 ms for traffic, so stop and waiting resend requests are looked at several
    // times a second.
    if (mosquitto_loop(c.mosq, 100, 100) != MOSQ_ERR_SUCCESS) c.lost = true;
    c.send_asks();
  }
  c.wake.notify_all();
  writer.join();
  if (c.mosq) {
    mosquitto_disconnect(c.mosq);
    mosquitto_destroy(c.mosq);
  }
}

// Web requests call this on their own threads, so it makes its own client and leaves the
// collector's alone. A null id needs the clean session asked for here, and the library then picks
// a random one. An empty result does not mean that the machine has acted on the command.
std::string publish_command(const CollectorOptions& opt, const std::string& machine,
                            const std::string& payload) {
  std::string error;
  const auto addr = parse_broker(opt.broker, error);
  if (!addr) return error;
  mosquitto_lib_init();
  mosquitto* m = mosquitto_new(nullptr, true, nullptr);
  if (!m) return "out of memory";
  if (!opt.username.empty())
    mosquitto_username_pw_set(m, opt.username.c_str(),
                              opt.password.empty() ? nullptr : opt.password.c_str());
  if (addr->tls)
    mosquitto_tls_set(m, opt.ca_file.empty() ? nullptr : opt.ca_file.c_str(),
                      opt.ca_file.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
  std::string why;
  if (mosquitto_connect(m, addr->host.c_str(), addr->port, 10) != MOSQ_ERR_SUCCESS) {
    why = "the broker is not reachable";
  } else {
    int mid = 0;
    const std::string t = "fruitring/" + machine + "/commands";
    if (mosquitto_publish(m, &mid, t.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                          false) != MOSQ_ERR_SUCCESS)
      why = "the command could not be sent";
    for (int i = 0; i < 20 && why.empty(); ++i) mosquitto_loop(m, 20, 1);
    mosquitto_disconnect(m);
  }
  mosquitto_destroy(m);
  return why;
}

}  // namespace fr::floor
