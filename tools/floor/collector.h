#pragma once
// The collector: takes every machine's records from a shared subscription and stores them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace fr::floor {

struct CollectorOptions {
  std::string broker;  // mqtt://HOST:PORT or mqtts://
  std::string db;      // PostgreSQL connection URL
  std::string client_id = "fruitring-floor";
  std::string username, password, ca_file;
  std::string share_group = "fruitring-floor";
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

// Runs until stop is set; reconnects to the broker and the database for as long as it runs.
void run_collector(const CollectorOptions& opt, std::atomic<bool>& stop, Changes& changes);

// Publishes a signed command for a machine; the error, or empty.
std::string publish_command(const CollectorOptions& opt, const std::string& machine,
                            const std::string& payload);

}  // namespace fr::floor
