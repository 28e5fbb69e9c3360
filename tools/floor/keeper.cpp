#include "floor/keeper.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "floor/alerts.h"
#include "floor/commands.h"
#include "floor/store.h"

namespace fr::floor {
namespace {

constexpr auto kEvery = std::chrono::seconds(1);
// The conditions read every machine (about 0.2 s of the database's time at 10,000 machines):
// every other pass.
constexpr int kAlertsEvery = 2;
constexpr long kKeeperLock = 7234003;  // beside the migrations' and the partitions' locks

}  // namespace

void run_keeper(WebContext& ctx) {
  static const bool timing = std::getenv("FRUITRING_FLOOR_TIMING") != nullptr;
  bool said = false, migrated = false;
  unsigned pass = 0;
  while (!ctx.stop) {
    const auto next = std::chrono::steady_clock::now() + kEvery;
    try {
      // The tables it keeps may be newer than the database the collector has not reached yet.
      if (!migrated) migrate(ctx.db());
      migrated = true;
      pqxx::work w(ctx.db());
      if (w.exec_params1("SELECT pg_try_advisory_xact_lock($1)", kKeeperLock)[0].as<bool>()) {
        const auto t = std::chrono::steady_clock::now();
        const bool alerts = ++pass % kAlertsEvery == 1 % kAlertsEvery;
        const bool changed = settle_commands(w) | (alerts && keep_alerts(w));
        w.commit();
        if (timing)
          std::cerr << "keeper "
                    << std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - t)
                               .count() /
                           1000.0
                    << " ms\n";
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
