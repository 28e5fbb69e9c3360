#pragma once
// The operator's web service of the floor: login, the floor, a machine's page, live updates, CSV
// and JSON, and the machine's disable and enable.

#include <atomic>
#include <string>

#include "floor/collector.h"

namespace fr::floor {

struct WebOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string db;
  bool secure_cookie = false;  // behind TLS: the cookie is sent over https only
};

// Serves until stop is set; throws when the address cannot be bound (also when another program
// listens there already). Commands go out through the collector's outbox.
void run_web(const WebOptions& opt, std::atomic<bool>& stop, Changes& changes, Outbox& outbox);

}  // namespace fr::floor
