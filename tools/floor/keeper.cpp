#include "floor/keeper.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "floor/alerts.h"
#include "floor/commands.h"
#include "floor/store.h"

namespace fr::floor {
namespace {

constexpr auto kEvery = std::chrono::seconds(1);
constexpr long kKeeperLock = 7234003;  // beside the migrations' and the partitions' locks

}  // namespace

void run_keeper(WebContext& ctx) {
  bool said = false, migrated = false;
  while (!ctx.stop) {
    const auto next = std::chrono::steady_clock::now() + kEvery;
    try {
      // The tables it keeps may be newer than the database the collector has not reached yet.
      if (!migrated) migrate(ctx.db());
      migrated = true;
      pqxx::work w(ctx.db());
      if (w.exec_params1("SELECT pg_try_advisory_xact_lock($1)", kKeeperLock)[0].as<bool>()) {
        const bool changed = settle_commands(w) | keep_alerts(w);
        w.commit();
        if (changed) ctx.changes.bump();
      }
      said = false;
    } catch (const std::exception& e) {
      // Once until it works again: a database that is away is said by the collector too.
      if (!said)
        std::cerr << "fruitring-floor: the alerts cannot be kept just now: " << e.what() << '\n';
      said = true;
    }
    while (!ctx.stop && std::chrono::steady_clock::now() < next)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace fr::floor
