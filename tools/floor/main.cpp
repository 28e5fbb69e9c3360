// fruitring-floor: the floor service. Collects every machine's records from the broker into
// PostgreSQL and serves the operator's page over them; also checks the stored meters and keeps
// the operator accounts and the machines' command keys.

#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

#include "command_line/command_line.h"
#include "floor/collector.h"
#include "floor/store.h"
#include "floor/web.h"
#include "floor_link/floor_link.h"

namespace {

std::atomic<bool> g_stop{false};

std::string read_secret_file(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"fruitring-floor: the floor's collector and operator page", "fruitring-floor"};
  app.set_version_flag("--version", "fruitring-floor " FRUITRING_VERSION);
  fr::floor::CollectorOptions co;
  std::string http = "127.0.0.1:8080", password_file;
  bool secure_cookie = false;
  app.add_option("--broker", co.broker, "the broker, mqtt://HOST:PORT or mqtts://HOST:PORT");
  app.add_option("--db", co.db, "the floor's PostgreSQL database, as a connection URL");
  app.add_option("--http", http, "where the operator's page listens, ADDR:PORT");
  app.add_option("--client-id", co.client_id,
                 "this collector's name at the broker (one per collector)");
  app.add_option("--username", co.username, "the collector's account at the broker");
  app.add_option("--password-file", password_file,
                 "a file whose first line is that account's password");
  app.add_option("--ca-file", co.ca_file, "the CA certificate of an mqtts broker");
  app.add_flag("--secure-cookie", secure_cookie, "the page is served over https (behind a proxy)");

  auto* check = app.add_subcommand("check", "compares the meters with what the records add up to");
  check->add_option("--db", co.db, "the floor's database")->required();
  std::string name;
  auto* add_op =
      app.add_subcommand("add-operator",
                         "adds an operator (or sets a new password); the password is read from "
                         "standard input");
  add_op->add_option("NAME", name, "the operator's name")->required();
  add_op->add_option("--db", co.db, "the floor's database")->required();
  auto* key = app.add_subcommand(
      "machine-key", "sets a machine's command key (64 hex digits, read from standard input)");
  key->add_option("ID", name, "the machine's id")->required();
  key->add_option("--db", co.db, "the floor's database")->required();
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;

  if (!password_file.empty()) co.password = read_secret_file(password_file);
  if (co.db.empty()) {
    std::cerr << "fruitring-floor: --db is required\n";
    return 2;
  }
  try {
    if (*check) {
      pqxx::connection c(co.db);
      fr::floor::migrate(c);
      const int bad = fr::floor::check(c, std::cout);
      if (bad) {
        std::cout << bad << " machine(s) differ\n";
        return 1;
      }
      std::cout << "every machine's meters equal its records\n";
      return 0;
    }
    if (*add_op || *key) {
      std::string secret;
      std::getline(std::cin, secret);
      if (!secret.empty() && secret.back() == '\r') secret.pop_back();
      pqxx::connection c(co.db);
      fr::floor::migrate(c);
      if (*add_op) {
        std::string why;
        if (!fr::floor::add_operator(c, name, secret, why)) {
          std::cerr << "fruitring-floor: " << why << '\n';
          return 1;
        }
        std::cout << "operator " << name << " set\n";
        return 0;
      }
      if (!fr::valid_machine_id(name) || fr::sign_command(secret, "x").empty()) {
        std::cerr << "fruitring-floor: a machine id of letters, digits, '-' or '_', and a key of "
                     "64 hex digits\n";
        return 1;
      }
      pqxx::work w(c);
      w.exec_params(
          "INSERT INTO machines(id, command_key) VALUES($1, $2) ON CONFLICT(id) DO UPDATE SET "
          "command_key = excluded.command_key",
          name, secret);
      w.commit();
      std::cout << "machine " << name << ": command key set\n";
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "fruitring-floor: " << e.what() << '\n';
    return 1;
  }

  if (co.broker.empty()) {
    std::cerr << "fruitring-floor: --broker is required\n";
    return 2;
  }
  fr::floor::WebOptions wo;
  const auto colon = http.rfind(':');
  wo.host = colon == std::string::npos ? "127.0.0.1" : http.substr(0, colon);
  try {
    wo.port = std::stoi(colon == std::string::npos ? http : http.substr(colon + 1));
  } catch (const std::exception&) {
    std::cerr << "fruitring-floor: --http must be ADDR:PORT\n";
    return 2;
  }
  wo.db = co.db;
  wo.secure_cookie = secure_cookie;
  wo.broker = co;
  std::signal(SIGTERM, [](int) { g_stop = true; });
  std::signal(SIGINT, [](int) { g_stop = true; });
  std::signal(SIGPIPE, SIG_IGN);
  fr::floor::Changes changes;
  // The collector and the web service each stop both when they fail.
  std::atomic<int> status = 0;
  auto part = [&](auto&& run) {
    try {
      run();
    } catch (const std::exception& e) {
      std::cerr << "fruitring-floor: " << e.what() << '\n';
      status = 1;
      g_stop = true;
    }
  };
  std::thread collector([&] { part([&] { fr::floor::run_collector(co, g_stop, changes); }); });
  part([&] { fr::floor::run_web(wo, g_stop, changes); });
  collector.join();
  return status;
}
