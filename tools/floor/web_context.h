#pragma once
// What the web service's handlers share: the options, the change signal, the stop flag and one
// database connection per worker thread.

#include <atomic>
#include <memory>
#include <pqxx/pqxx>
#include <string>

#include "floor/roles.h"
#include "floor/web.h"

namespace fr::floor {

struct Session {
  std::string name, csrf;
  Role role = Role::viewer;  // read with the session, so that a new role holds at once
};

struct WebContext {
  WebContext(const WebOptions& o, Changes& c, Outbox& b, std::atomic<bool>& s)
      : opt(o), changes(c), outbox(b), stop(s) {}
  const WebOptions& opt;
  Changes& changes;
  Outbox& outbox;
  std::atomic<bool>& stop;
  std::atomic<int> live_streams{0};

  pqxx::connection& db() {
    thread_local std::unique_ptr<pqxx::connection> c;
    if (!c || !c->is_open()) c = std::make_unique<pqxx::connection>(opt.db);
    return *c;
  }
  std::string cookie_attrs() const {
    return std::string("; Path=/; HttpOnly; SameSite=Strict") +
           (opt.secure_cookie ? "; Secure" : "");
  }
};

}  // namespace fr::floor
