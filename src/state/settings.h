#pragma once
// The machine's settings. The start values of the store are fixed; these are not.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/input.h"

namespace fr {

struct Settings {
  // Operator secrets, held only as password hashes (never in the clear). Empty means "not set":
  // such a code matches nothing.
  // The defaults are the hashes of the shipped codes and password; a settings file replaces them
  // (fruitring --set-secret NAME writes a new one).
  std::string statistics_code_hash =
      "$argon2id$v=19$m=19456,t=2,p=1$KAyQ1ZcXh0idNMzZHYHzvw$Ob3a5Fd35C2xmBks/"
      "ruVEBXLQE2HZ9a9nXiDwhRbUt0";
  std::array<std::string, 5> operator_code_hash{
      "$argon2id$v=19$m=19456,t=2,p=1$jE48qeqFsOhWkl2V1NjLWg$pAy9SCqh+fyzKtz1/dDtO6XTiw3az/X/"
      "krZDQUmIQhI",
      "$argon2id$v=19$m=19456,t=2,p=1$nHvY1mlgnMkdv383sNr8Ow$"
      "ucfrLC8QDKPVMekcDHvbzxu5fAQhoI5yHt5KSZ/C9i8",
      "$argon2id$v=19$m=19456,t=2,p=1$d4QgSzamfWBT01qdx9Couw$hbgPnOlWch/V9Fh9/CkXVknrjR51F/"
      "WH0D2QXDPa5EI",
      "$argon2id$v=19$m=19456,t=2,p=1$R4zSK3PeTj2IiH0vF92h6A$Q6lCHNGKyrjpbyhBUCslGsvrSBt3BFP/"
      "Ydh9jb5kv10",
      "$argon2id$v=19$m=19456,t=2,p=1$2PgxE1e6d8Hox0aJK0eKTA$Iw9puuse74X0jT2ghthpkvEVr2/uMKeQ5gNm/"
      "s+hrpE"};
  std::string reset_password_hash =
      "$argon2id$v=19$m=19456,t=2,p=1$ELJhPQdTjhmaYxnsmfJLHQ$SQWd5+nNH3JzWGFtrQgDhrbHSE/"
      "CMlxdDC4WB048YXw";
  // The hidden access sequence of the top-up mode.
  std::array<MouseButton, 8> access_sequence{
      MouseButton::left,   MouseButton::right, MouseButton::middle, MouseButton::left,
      MouseButton::middle, MouseButton::right, MouseButton::left,   MouseButton::right};
  double fee_key_base = 1;  // base fee of the fee keys, 0 to kMaxBaseFee
  int frame_rate = 30;
  // The game's sound volume, 0 to 100, and whether it is muted (the core makes no sound itself).
  int volume = 80;
  bool muted = false;
  // The game's renderer: "auto" (the GPU's unless OpenGL is only a software rasteriser),
  // "gpu" or "software".
  std::string renderer = "auto";
  std::filesystem::path state_dir;  // empty: saving is off
  // A machine that holds players' money gives it back after a restart; false starts every run from
  // the start values.
  bool resume = true;
  // The cabinet's inputs through its keyboard encoder: one coin slot a seat (none when empty), the
  // credits a coin adds, the shortest time between two coins (closer pulses are one coin) and the
  // time a slot's pulse may last before it counts as a coin jam; the door switch, held while the
  // door is open.
  std::array<std::optional<Key>, 3> coin_keys{};
  double credits_per_coin = 1;
  int coin_pulse_min_ms = 30;
  int coin_jam_ms = 2000;
  std::optional<Key> door_key;
  // Not read from the settings file: the game sets it at start when a shipped code or password is
  // still in use, and the operator panel then says so.
  bool warn_shipped_secrets = false;
};

// The largest base fee a settings file may set: the fee keys take up to 9 times it, which must stay
// an amount of money a save can write.
inline constexpr double kMaxBaseFee = 1e9;

}  // namespace fr
