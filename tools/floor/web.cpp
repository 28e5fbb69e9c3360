/*
 * Serves the floor's web pages, API and live stream over HTTP until a shared stop flag is set. A
 * fixed table pairs each method and path with a handler, and every handler gets the same
 * WebContext, which carries the options, change signal, outbox and stop flag. The calling thread
 * stays in the listen loop while two helpers run beside it, one for the keeper and one that turns
 * the stop flag into a server shutdown. Both are joined before the context they use goes away.
 */
#include "floor/web.h"

#include <httplib.h>
#include <sodium.h>
#include <sys/socket.h>

#include <iostream>
#include <thread>

#include "floor/alerts.h"
#include "floor/api.h"
#include "floor/auth.h"
#include "floor/commands.h"
#include "floor/html.h"
#include "floor/keeper.h"
#include "floor/language.h"
#include "floor/operators.h"
#include "floor/pages.h"
#include "floor/reports.h"
#include "floor/web_context.h"

namespace fr::floor {
namespace {

// Workers, and how long a request's headers and body may take: a slow client holds one worker
// for at most that long, and the live streams are bounded apart (kLiveStreams) below the pool.
constexpr int kWorkers = 48;
constexpr int kReadTimeoutSeconds = 3;
// An idle kept-alive connection still occupies its worker, so this stays short to give the worker
// back to the pool.
constexpr int kKeepAliveSeconds = 3;

using Handler = void (*)(WebContext&, const httplib::Request&, httplib::Response&);
struct Route {
  const char* method;
  const char* pattern;
  Handler handler;
};

void get_css(WebContext&, const httplib::Request&, httplib::Response& res) {
  res.set_content(assets::floor_css.data(), assets::floor_css.size(), "text/css");
}
void get_js(WebContext&, const httplib::Request&, httplib::Response& res) {
  res.set_content(assets::floor_js.data(), assets::floor_js.size(), "application/javascript");
}
void get_alerts_css(WebContext&, const httplib::Request&, httplib::Response& res) {
  res.set_content(assets::alerts_css.data(), assets::alerts_css.size(), "text/css");
}

// A pattern must match the whole path, and its groups reach the handler as req.matches. The id
// class has no slash, so /machine/A1/command cannot fall into the page's route. Eighteen digits at
// most keep an alert number below 10^18, which fits a signed 64-bit integer.
constexpr Route kRoutes[] = {
    {"GET", "/static/floor.css", get_css},
    {"GET", "/static/floor.js", get_js},
    {"GET", "/static/alerts.css", get_alerts_css},
    {"GET", "/login", get_login},
    {"POST", "/login", post_login},
    {"POST", "/logout", post_logout},
    {"GET", "/", get_floor},
    {"GET", R"(/machine/([A-Za-z0-9_-]{1,64}))", get_machine},
    {"POST", R"(/machine/([A-Za-z0-9_-]{1,64})/command)", post_machine_command},
    {"GET", "/alerts", get_alerts},
    {"GET", "/alerts/history", get_alert_history},
    {"POST", R"(/alert/([0-9]{1,18})/(acknowledge|resolve))", post_alert},
    {"GET", "/log", get_operator_log},
    {"GET", "/operators", get_operators},
    {"POST", "/operators/role", post_operator_role},
    {"GET", "/export.csv", get_csv},
    {"GET", "/report", get_report},
    {"GET", "/report.csv", get_report_csv},
    {"GET", "/report.pdf", get_report_pdf},
    {"GET", "/api/machines", get_api_machines},
    {"GET", R"(/api/machines/([A-Za-z0-9_-]{1,64}))", get_api_machine},
    {"GET", "/events", get_events},
};

// Rethrowing is the way to read an exception_ptr. The detail goes to stderr only, while the client
// gets a fixed text; something thrown that is no std::exception is logged as "unknown".
void failed(const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
  std::string what = "unknown";
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::cerr << "fruitring-floor: a request failed: " << what << '\n';
  res.status = 503;
  res.set_content("the floor's database is not reachable just now", "text/plain");
}

void routes(httplib::Server& srv, WebContext& ctx) {
  for (const Route& r : kRoutes) {
    // Holds ctx by reference, so the context must outlive the server; run_web declares it first
    // for that.
    auto h = [&ctx, f = r.handler](const httplib::Request& req, httplib::Response& res) {
      f(ctx, req, res);
    };
    // The string_view compares characters, where == on two char pointers would compare addresses.
    if (std::string_view(r.method) == "GET")
      srv.Get(r.pattern, h);
    else
      srv.Post(r.pattern, h);
  }
  srv.set_exception_handler(failed);
  // A page asked for in a language (?lang=) remembers it for the pages after.
  srv.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    remember_lang(req, res);
    // Unhandled lets the request go on to its route; Handled would end it here.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  srv.set_default_headers(
      {{"X-Content-Type-Options", "nosniff"},
       {"X-Frame-Options", "DENY"},
       {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; style-src 'self'"}});
}

}  // namespace

void run_web(const WebOptions& opt, std::atomic<bool>& stop, Changes& changes, Outbox& outbox) {
  // A return of 1 means already initialised, so only a negative value is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  WebContext ctx(opt, changes, outbox, stop);
  httplib::Server srv;
  routes(srv, ctx);
  srv.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  srv.set_read_timeout(kReadTimeoutSeconds, 0);
  srv.set_write_timeout(kReadTimeoutSeconds, 0);
  srv.set_keep_alive_timeout(kKeepAliveSeconds);
  // SO_REUSEADDR alone: a port another program listens on is refused, never shared.
  srv.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Binding comes before the threads start: a throw past a joinable std::thread would terminate
  // the program.
  if (!srv.bind_to_port(opt.host.c_str(), opt.port))
    throw std::runtime_error("cannot listen on " + opt.host + ":" + std::to_string(opt.port) +
                             " (in use, or not this host's address)");
  std::thread keeper([&] { run_keeper(ctx); });
  std::thread stopper([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    changes.bump();
    srv.stop();
  });
  srv.listen_after_bind();
  // Listening can also end by itself; without this the stopper would wait for the flag forever and
  // its join would hang.
  stop = true;
  stopper.join();
  keeper.join();
}

}  // namespace fr::floor
