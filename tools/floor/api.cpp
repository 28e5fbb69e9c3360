/*
 * Answers other programs with the machines as JSON and tells open pages when the floor's data
 * changed. A handler asks api_session first and stops on an empty result, as the 401 is then
 * already written. The stream waits on the version in the shared Changes, and a counter in
 * WebContext limits how many streams run at once.
 */
#include "floor/api.h"

#include <chrono>
#include <memory>

#include "floor/auth.h"
#include "floor/floor_data.h"
#include "floor/html.h"
#include "floor/pages.h"
#include "floor_link/floor_link.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kStreamLife = std::chrono::seconds(60);

}  // namespace

void get_api_machines(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!api_session(ctx, req, res)) return;
  res.set_content(machines_data(ctx.db()).dump(), "application/json");
}

void get_api_machine(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!api_session(ctx, req, res)) return;
  const auto m = machine_data(ctx.db(), req.matches[1]);
  if (!m) {
    res.status = 404;
    return res.set_content(R"({"error":"no such machine"})", "application/json");
  }
  res.set_content(m->dump(), "application/json");
}

void get_events(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!api_session(ctx, req, res)) return;
  // fetch_add gives the count before this stream: 15 takes the last place, while 16 is refused and
  // takes back its own addition.
  if (ctx.live_streams.fetch_add(1) >= kLiveStreams) {
    ctx.live_streams.fetch_sub(1);
    res.status = 503;
    res.set_header("Retry-After", "10");
    return res.set_content("too many live pages open", "text/plain");
  }
  res.set_header("Cache-Control", "no-cache");
  struct Stream {
    WebContext& ctx;
    std::uint64_t seen = 0;
    Clock::time_point until = Clock::now() + kStreamLife;
    ~Stream() { ctx.live_streams.fetch_sub(1); }
  };
  // The provider is copied as a function object, so the stream sits behind a shared pointer: its
  // place is given back once, when the last copy goes.
  const std::shared_ptr<Stream> st(new Stream{ctx});
  res.set_chunked_content_provider("text/event-stream", [st](std::size_t, httplib::DataSink& sink) {
    Changes& changes = st->ctx.changes;
    std::unique_lock lk(changes.mu);
    // A keep-alive every few seconds also finds a page that was closed, and frees its stream.
    changes.cv.wait_for(lk, std::chrono::seconds(5),
                        [&] { return changes.version != st->seen || st->ctx.stop.load(); });
    if (st->ctx.stop.load() || Clock::now() > st->until) return false;
    const bool changed = changes.version != st->seen;
    // Changes during one wait merge: from version 5 to 8 sends one event.
    st->seen = changes.version;
    // Unlocked before the write, so that a slow browser does not hold up whoever needs the mutex.
    lk.unlock();
    const std::string msg = changed ? "event: change\ndata: {}\n\n" : ": keep-alive\n\n";
    return sink.write(msg.data(), msg.size());
  });
}

}  // namespace fr::floor
