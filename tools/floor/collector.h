#pragma once
// The collector: takes every machine's records and statuses from the broker, checks them, stores
// its share of the machines in PostgreSQL in batches and acknowledges to each machine, after the
// commit, the newest record stored without a gap. Several collectors share the floor: each
// machine belongs to one live collector at a time (highest hash of machine and collector among
// the collectors seen in the database lately), and the store takes a record twice or out of
// order without harm, so that a change of hands loses nothing and doubles nothing.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fr::floor {

struct CollectorOptions {
  std::string broker;     // mqtt://HOST:PORT or mqtts://
  std::string db;         // PostgreSQL connection URL
  std::string client_id;  // this collector's name at the broker and in the database
  std::string username, password, ca_file;
};

// Tells the web page that something changed.
struct Changes {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t version = 0;
  void bump() {
    {
      std::lock_guard lk(mu);
      ++version;
    }
    cv.notify_all();
  }
};

// Messages to machines (the operators' commands) sent over the collector's own connection.
struct Outbox {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> items;  // topic, payload
  std::atomic<bool> connected{false};
  // The error, or empty.
  std::string send(std::string topic, std::string payload) {
    if (!connected) return "the broker is not reachable";
    std::lock_guard lk(mu);
    items.emplace_back(std::move(topic), std::move(payload));
    return {};
  }
};

// The collector that stores a machine, among the live ones (sorted); empty when none.
std::string owner_of(const std::string& machine, const std::vector<std::string>& collectors);

// Runs until stop is set, then stores what it took (or leaves it unacknowledged for the machines
// to send again) and leaves; reconnects to the broker and the database for as long as it runs.
void run_collector(const CollectorOptions& opt, std::atomic<bool>& stop, Changes& changes,
                   Outbox& outbox);

}  // namespace fr::floor
