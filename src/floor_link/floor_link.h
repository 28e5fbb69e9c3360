#pragma once
// The machine's link to the floor: publishes every row of the books journal, in order and at
// QoS 1, to fruitring/<machine>/records, with the books' generation; a row counts as delivered
// (the meta key floor_acked) only once the floor acknowledges, on fruitring/<machine>/ack, that
// it is stored in its database. What is not acknowledged is sent again after a reconnect and
// after a wait. Keeps a retained status message (with the newest row, as a heartbeat) and a
// last will, and takes signed commands from fruitring/<machine>/commands. Everything runs on a
// thread of its own: the frame only sets the status and picks up commands, and never waits.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fr {

struct FloorOptions {
  std::string broker;      // mqtt://HOST:PORT or mqtts://HOST:PORT; empty: no floor
  std::string machine_id;  // letters, digits, '-' and '_'
  std::string username, password;
  std::filesystem::path ca_file;  // for mqtts
  std::string command_key;        // 64 hex digits, shared with the floor only
  std::filesystem::path books;    // the books database (audit.sqlite3)
};

struct BrokerAddress {
  std::string host;
  int port = 1883;
  bool tls = false;
};
// nullopt with the reason when the text is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT].
std::optional<BrokerAddress> parse_broker(const std::string& url, std::string& error);
bool valid_machine_id(const std::string& id);
// Why the broker refused a connection, from its CONNACK code (1 to 5); empty for 0.
std::string refusal_text(int connack_code);

// A command from the floor, once its signature and freshness are checked.
struct FloorCommand {
  std::string command;  // "disable" or "enable"
  std::string operator_name;
};

// The text a command's signature covers, and the signature (HMAC-SHA-256, hex) under a key of
// 64 hex digits; empty when the key is not one.
std::string command_text(const std::string& machine, const std::string& command,
                         const std::string& operator_name, std::int64_t nonce);
std::string sign_command(const std::string& key_hex, const std::string& text);

class FloorLink {
 public:
  // nullopt-like: check error() after construction; an empty broker makes no link at all.
  static std::unique_ptr<FloorLink> start(const FloorOptions& opt, std::string& error);
  ~FloorLink();  // publishes "offline" and disconnects
  FloorLink(const FloorLink&) = delete;
  FloorLink& operator=(const FloorLink&) = delete;

  // "online", "locked", "door open", "out of service"; published retained when it changes.
  void set_status(const std::string& status);
  // Commands that arrived since the last call.
  std::vector<FloorCommand> take_commands();
  // Looks for new journal rows now rather than at the next poll.
  void nudge() { nudged_ = true; }
  // Waits up to timeout_ms until every journal row is acknowledged; true when they are.
  bool drain(int timeout_ms);
  // Waits up to timeout_ms until connected a moment, so that the commands waiting at the broker
  // for this machine are in; true when connected.
  bool settle(int timeout_ms);
  // Whether the floor has this machine disabled; kept in the books database (meta
  // floor_out_of_service) by the link's thread, so that a restart stays disabled.
  bool out_of_service() const { return out_of_service_; }
  void set_out_of_service(bool v) { out_of_service_ = v; }
  std::int64_t acked() const { return acked_; }
  bool connected() const { return connected_; }
  // The broker's refusal of the last attempt to connect (its CONNACK code), 0 when it did not
  // refuse: a wrong password or a refused account must not look like a broker that is away.
  int refused() const { return refused_; }

 private:
  explicit FloorLink(FloorOptions opt, BrokerAddress addr);
  void run();
  struct Impl;
  FloorOptions opt_;
  BrokerAddress addr_;
  std::unique_ptr<Impl> impl_;
  std::mutex mu_;
  std::string status_ = "online";
  std::vector<FloorCommand> commands_;
  std::atomic<bool> stop_{false}, nudged_{false}, connected_{false};
  std::atomic<bool> out_of_service_{false};
  std::atomic<std::chrono::steady_clock::time_point> connected_since_{};
  std::atomic<std::int64_t> acked_{0}, newest_{0};
  std::atomic<int> refused_{0};
  std::thread thread_;
};

}  // namespace fr
