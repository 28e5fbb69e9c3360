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
#include "floor/reports.h"
#include "floor/roles.h"
#include "floor/store.h"
#include "floor/web.h"
#include "floor_link/floor_link.h"

namespace {

// The one signal to stop, shared by both halves of the service: set by the signal handlers or by a
// half that fails. It is atomic because threads and handlers touch it, and a handler does nothing
// but store to it.
std::atomic<bool> g_stop{false};

// The line comes without its newline. A file that cannot be opened gives an empty string, not an
// error.
std::string read_secret_file(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Filled in while the command line is parsed. The name field holds an operator's name, a machine's
// id or the text of the shifts, depending on the subcommand. The CLI::App pointers belong to the
// app, which must outlive them.
struct Options {
  fr::floor::CollectorOptions co;
  std::string http = "127.0.0.1:8080", password_file, name, role;
  bool secure_cookie = false;
  CLI::App* check = nullptr;
  CLI::App* add_operator = nullptr;
  CLI::App* machine_key = nullptr;
  CLI::App* shifts = nullptr;
};

// Options are bound by reference, so o must stay in place until parsing is done. Each subcommand's
// own --db writes to the same field as the general one, so the database may be named before or
// after the subcommand.
void define(CLI::App& app, Options& o) {
  app.set_version_flag("--version", "fruitring-floor " FRUITRING_VERSION);
  app.add_option("--broker", o.co.broker, "the broker, mqtt://HOST:PORT or mqtts://HOST:PORT");
  app.add_option("--db", o.co.db, "the floor's PostgreSQL database, as a connection URL");
  app.add_option("--http", o.http, "where the operator's page listens, ADDR:PORT");
  app.add_option("--client-id", o.co.client_id,
                 "this collector's name at the broker and in the database (one per collector; "
                 "by default its user name)");
  app.add_option("--username", o.co.username, "the collector's account at the broker");
  app.add_option("--password-file", o.password_file,
                 "a file whose first line is that account's password");
  app.add_option("--ca-file", o.co.ca_file, "the CA certificate of an mqtts broker");
  app.add_flag("--secure-cookie", o.secure_cookie,
               "the page is served over https (behind a proxy)");
  o.check = app.add_subcommand("check",
                               "compares the meters with what the records add up to, and what "
                               "each machine reported with what the floor holds");
  o.check->add_option("--db", o.co.db, "the floor's database")->required();
  o.add_operator =
      app.add_subcommand("add-operator",
                         "adds an operator (or sets a new password); the password is read from "
                         "standard input");
  o.add_operator->add_option("NAME", o.name, "the operator's name")->required();
  // Taken from the role table, so the command line accepts exactly the names the database stores.
  // The help text below is written by hand and must be kept in step.
  std::vector<std::string> roles;
  for (const fr::floor::RoleInfo& r : fr::floor::kRoles) roles.emplace_back(r.stored);
  o.add_operator
      ->add_option("--role", o.role,
                   "viewer (the pages and reports), attendant (also acknowledges alerts) or "
                   "manager (also commands machines and sets roles); a new operator without one "
                   "is a viewer, one that exists keeps its role")
      ->check(CLI::IsMember(roles));
  o.add_operator->add_option("--db", o.co.db, "the floor's database")->required();
  o.machine_key = app.add_subcommand(
      "machine-key", "sets a machine's command key (64 hex digits, read from standard input)");
  o.machine_key->add_option("ID", o.name, "the machine's id")->required();
  o.machine_key->add_option("--db", o.co.db, "the floor's database")->required();
  o.shifts = app.add_subcommand(
      "shifts", "sets the floor's shifts for the reports: each a name and the hour it starts");
  o.shifts->add_option("SHIFTS", o.name, "e.g. \"early 6, late 14, night 22\"")->required();
  o.shifts->add_option("--db", o.co.db, "the floor's database")->required();
}

// The schema is brought up to date first, so the command also works on a database the service has
// not yet run on.
int run_shifts(const Options& o) {
  pqxx::connection c(o.co.db);
  fr::floor::migrate(c);
  std::string why;
  if (!fr::floor::set_shifts(c, o.name, why)) {
    std::cerr << "fruitring-floor: " << why << '\n';
    return 1;
  }
  std::cout << "shifts set\n";
  return 0;
}

// Exits with 1 when any machine differs, so a script can act on the result without reading the
// output.
int run_check(const Options& o) {
  pqxx::connection c(o.co.db);
  fr::floor::migrate(c);
  const int bad = fr::floor::check(c, std::cout);
  if (bad) {
    std::cout << bad << " machine(s) differ\n";
    return 1;
  }
  std::cout << "every machine's meters equal its records, and the floor holds every record its "
               "machines reported\n";
  return 0;
}

// Serves both add-operator and machine-key, which each take one secret line. Reading it from
// standard input keeps it out of the process list and the shell's history.
int run_accounts(const Options& o) {
  std::string secret;
  std::getline(std::cin, secret);
  // A line with a Windows ending leaves a carriage return behind, which would otherwise become
  // part of the password or spoil the key.
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  pqxx::connection c(o.co.db);
  fr::floor::migrate(c);
  // A CLI::App counts as true once its subcommand was given, so this tells the two commands apart.
  if (*o.add_operator) {
    std::string why;
    // An empty role means failure, with the reason in why; otherwise it is the role to report,
    // which matters when --role was left out.
    const std::string role = fr::floor::add_operator(c, o.name, secret, o.role, why);
    if (role.empty()) {
      std::cerr << "fruitring-floor: " << why << '\n';
      return 1;
    }
    std::cout << "operator " << o.name << " set (role " << role << ")\n";
    return 0;
  }
  // Signs a dummy text to test the key: an empty signature means the key was not accepted, so
  // nothing is stored.
  if (!fr::valid_machine_id(o.name) || fr::sign_command(secret, "x").empty()) {
    std::cerr << "fruitring-floor: a machine id of letters, digits, '-' or '_', and a key of "
                 "64 hex digits\n";
    return 1;
  }
  pqxx::work w(c);
  // The machine may be new to the floor, in which case its row is made here; for a known one only
  // the key changes.
  w.exec_params(
      "INSERT INTO machines(id, command_key) VALUES($1, $2) ON CONFLICT(id) DO UPDATE SET "
      "command_key = excluded.command_key",
      o.name, secret);
  w.commit();
  std::cout << "machine " << o.name << ": command key set\n";
  return 0;
}

// The collector and the web service, until SIGTERM or SIGINT; each stops both when it fails.
int serve(Options& o) {
  fr::floor::WebOptions wo;
  const auto colon = o.http.rfind(':');
  wo.host = colon == std::string::npos ? "127.0.0.1" : o.http.substr(0, colon);
  try {
    wo.port = std::stoi(colon == std::string::npos ? o.http : o.http.substr(colon + 1));
  } catch (const std::exception&) {
    std::cerr << "fruitring-floor: --http must be ADDR:PORT\n";
    return 2;
  }
  wo.db = o.co.db;
  wo.secure_cookie = o.secure_cookie;
  // Must be settled before the collector starts, because that thread reads these options.
  if (o.co.client_id.empty())
    o.co.client_id = o.co.username.empty() ? "fruitring-floor" : o.co.username;
  std::signal(SIGTERM, [](int) { g_stop = true; });
  std::signal(SIGINT, [](int) { g_stop = true; });
  // Without this, writing to a connection the other side has closed could end the whole process;
  // now the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Both halves hold references to these two, so they must outlive the collector's thread; the
  // join below sees to that.
  fr::floor::Changes changes;
  fr::floor::Outbox outbox;
  std::atomic<int> status = 0;
  // The catch has to be inside each thread, as an exception that leaves a std::thread ends the
  // program. Setting g_stop makes the other half finish too.
  auto part = [&](auto&& run) {
    try {
      run();
    } catch (const std::exception& e) {
      std::cerr << "fruitring-floor: " << e.what() << '\n';
      status = 1;
      g_stop = true;
    }
  };
  std::thread collector(
      [&] { part([&] { fr::floor::run_collector(o.co, g_stop, changes, outbox); }); });
  part([&] { fr::floor::run_web(wo, g_stop, changes, outbox); });
  // Must come before the return: destroying a thread that was not joined ends the program, and the
  // status is final only after it.
  collector.join();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"fruitring-floor: the floor's collector and operator page", "fruitring-floor"};
  Options o;
  define(app, o);
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;
  if (!o.password_file.empty()) o.co.password = read_secret_file(o.password_file);
  // Exit code 2 stands for a wrong command line, 1 for work that failed.
  if (o.co.db.empty()) {
    std::cerr << "fruitring-floor: --db is required\n";
    return 2;
  }
  // The subcommands do one job and return, so they come before the check for a broker, which only
  // the service needs.
  try {
    if (*o.check) return run_check(o);
    if (*o.shifts) return run_shifts(o);
    if (*o.add_operator || *o.machine_key) return run_accounts(o);
  } catch (const std::exception& e) {
    std::cerr << "fruitring-floor: " << e.what() << '\n';
    return 1;
  }
  if (o.co.broker.empty()) {
    std::cerr << "fruitring-floor: --broker is required\n";
    return 2;
  }
  return serve(o);
}
