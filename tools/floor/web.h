#pragma once
// The operator's web page of the floor: login, the floor, a machine's page, live updates, CSV and
// JSON, and the machine's disable and enable.

#include <atomic>
#include <string>

#include "floor/collector.h"

namespace fr::floor {

struct WebOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string db;
  bool secure_cookie = false;  // behind TLS: the cookie is sent over https only
  CollectorOptions broker;     // for the machines' commands
};

// Serves until stop is set; throws when the address cannot be bound.
void run_web(const WebOptions& opt, std::atomic<bool>& stop, Changes& changes);

}  // namespace fr::floor
