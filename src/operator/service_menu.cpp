// The service menu: its pages, its keys and what each line does. Every text a person reads is in
// the tables at the top, one per page, so that they are translated in one place.

#include "operator/service_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "books/books.h"
#include "config/secrets.h"
#include "config/setting_checks.h"
#include "config/settings_file.h"
#include "config/settings_text.h"
#include "platform/draw.h"
#include "state/game_keys.h"
#include "state/money_bounds.h"
#include "storage/persistence.h"

namespace fr {
namespace {

using json = nlohmann::ordered_json;

// The pages: their stored names (`dump screen` prints service/NAME) and titles.
struct PageInfo {
  ServicePage page;
  std::string_view name, title;
};
constexpr PageInfo kPages[] = {
    {ServicePage::main, "", "SERVICE MENU"},
    {ServicePage::inputs, "inputs", "INPUT TEST"},
    {ServicePage::sounds, "sounds", "SOUND TEST"},
    {ServicePage::screen, "screen", "SCREEN TEST"},
    {ServicePage::lamps, "lamps", "LAMP TEST"},
    {ServicePage::settings, "settings", "SETTINGS"},
    {ServicePage::meters, "meters", "METERS"},
    {ServicePage::payout, "payout", "PAY-OUT"},
    {ServicePage::receipt, "receipt", "PAY-OUT RECEIPT"},
    {ServicePage::about, "about", "ABOUT THIS MACHINE"},
};
const PageInfo& info(ServicePage p) { return kPages[static_cast<std::size_t>(p)]; }
static_assert([] {
  for (std::size_t i = 0; i < std::size(kPages); ++i)
    if (static_cast<std::size_t>(kPages[i].page) != i) return false;
  return true;
}());

// The main page's lines, in order: the page each opens (main: close the menu).
struct MainLine {
  ServicePage page;
  std::string_view text;
};
constexpr MainLine kMainLines[] = {
    {ServicePage::inputs, "Input test"},   {ServicePage::sounds, "Sound test"},
    {ServicePage::screen, "Screen test"},  {ServicePage::lamps, "Lamp test"},
    {ServicePage::settings, "Settings"},   {ServicePage::meters, "Meters"},
    {ServicePage::payout, "Pay-out"},      {ServicePage::about, "About"},
    {ServicePage::main, "Close the menu"},
};

// Texts of the pages.
namespace text {
constexpr std::string_view hint = "Up, Down: choose   Enter: select   Escape: back";
constexpr std::string_view hint_receipt = "Enter: confirm the receipt";
constexpr std::string_view inputs_help = "A coin inserted now is a test coin: it adds no credit.";
constexpr std::string_view never = "never";
constexpr std::string_view down = "down";
constexpr std::string_view up = "up";
constexpr std::string_view coin_slot = "Coin slot ";
constexpr std::string_view door = "Door switch";
constexpr std::string_view service_button = "Service button";
constexpr std::string_view not_set = "not set";
constexpr std::string_view screen_help = "Colour bars and the geometry grid. Escape: back";
constexpr std::string_view lamps_help = "The 24 lamps in a chase. Escape: back";
constexpr std::string_view end_shift = "End shift (clears the shift meters)";
constexpr std::string_view end_shift_confirm = "Select End shift again to end the shift.";
constexpr std::string_view shift_ended = "The shift was ended; its totals are in the event log.";
constexpr std::string_view meters_head = "meter\tlifetime\tshift\tday";
constexpr std::string_view seat = "Seat ";
constexpr std::string_view credits = " credits";
constexpr std::string_view pay_all = "Pay all: ";
constexpr std::string_view pay_amount = "Pay an amount";
constexpr std::string_view back = "Back";
constexpr std::string_view amount_caption = "Pay-out amount, seat ";
constexpr std::string_view nothing_to_pay = "The seat has no credits to pay out.";
constexpr std::string_view amount_whole = "must be a whole number of credits above 0";
constexpr std::string_view amount_more = "is more than the seat's credits, ";
constexpr std::string_view books_stopped = "No pay-out while the books cannot be kept: ";
constexpr std::string_view receipt_date = "Date\t";
constexpr std::string_view receipt_machine = "Machine\t";
constexpr std::string_view receipt_seat = "Seat\t";
constexpr std::string_view receipt_amount = "Amount\t";
constexpr std::string_view receipt_number = "Receipt number\t";
constexpr std::string_view this_machine = "this machine";
constexpr std::string_view version = "Version\t";
constexpr std::string_view program_check = "Program check\t";
constexpr std::string_view program_hash = "Program hash\t";
constexpr std::string_view passed = "passed";
constexpr std::string_view failed = "FAILED: ";
constexpr std::string_view books = "Books\t";
constexpr std::string_view books_hold = "every identity holds";
constexpr std::string_view books_none = "no books kept";
constexpr std::string_view books_writing = "Books written\t";
constexpr std::string_view books_written = "yes";
constexpr std::string_view floor_link = "Floor link\t";
constexpr std::string_view unknown = "unknown";
constexpr std::string_view restart = " (takes effect at the next start)";
constexpr std::string_view next_start = "  at the next start: ";
constexpr std::string_view no_writer = "There is no settings file to write: nothing changed.";
constexpr std::string_view is_now = " is now ";
constexpr std::string_view secret_new = "New ";
constexpr std::string_view secret_again = "Once more: ";
constexpr std::string_view secret_differ = "The two did not match: nothing changed.";
constexpr std::string_view secret_set = " is set.";
constexpr std::string_view secret_line = "(secret) select to set";
constexpr std::string_view allowed = "Allowed: ";
}  // namespace text

// The settings that the machine reads as it plays: a change takes effect at once. The others are
// read at the start (the window, the sound, the cabinet's keys, the state and the floor).
constexpr std::string_view kLiveSettings[] = {
    "access_sequence", "phigamed",        "credits_per_coin", "coin_pulse_min_ms",
    "coin_jam_ms",     "attract_after_s", "day_starts_at",
};
bool live(std::string_view key, SecretKind secret) {
  return secret != SecretKind::no || std::find(std::begin(kLiveSettings), std::end(kLiveSettings),
                                               key) != std::end(kLiveSettings);
}

// How a setting is edited in place, from its check in the settings table.
// Lists are typed as words (a prompt holds a line, not a TOML array): "5 - 7" for coin_keys,
// where "-" is a slot with no key; "1 2 5" for the coin values.
enum class Edit : unsigned char { toggle, choose, number, text, words, numbers, secret };
struct EditInfo {
  Edit edit = Edit::text;
  std::vector<std::string> words;  // a choice's words
  std::string now;                 // a list's value as words
};
constexpr std::string_view kNoKey = "-";
EditInfo edit_of(const allowed::Flag&, const bool&) { return {Edit::toggle, {}, {}}; }
EditInfo edit_of(const allowed::Whole&, const int&) { return {Edit::number, {}, {}}; }
EditInfo edit_of(const allowed::Number&, const double&) { return {Edit::number, {}, {}}; }
EditInfo edit_of(const allowed::OneOf& o, const std::string&) {
  return {Edit::choose, std::vector<std::string>(o.words.begin(), o.words.end()), {}};
}
EditInfo edit_of(const allowed::Hash&, const std::string&) { return {Edit::secret, {}, {}}; }
template <class Check>
EditInfo edit_of(const Check&, const std::string&) {
  return {Edit::text, {}, {}};
}
EditInfo edit_of(const allowed::AbsolutePath&, const std::filesystem::path&) {
  return {Edit::text, {}, {}};
}
template <class Check>
EditInfo edit_of(const Check&, const TextList& v) {
  std::string now;
  for (const std::string& w : v)
    now += (now.empty() ? "" : " ") + (w.empty() ? std::string(kNoKey) : w);
  return {Edit::words, {}, now};
}
EditInfo edit_of(const allowed::Presses&, const ButtonSequence& v) {
  constexpr std::string_view kNames[] = {"left", "middle", "right"};
  std::string now;
  for (MouseButton b : v)
    now += (now.empty() ? "" : " ") + std::string(kNames[static_cast<std::size_t>(b)]);
  return {Edit::words, {}, now};
}
EditInfo edit_of(const allowed::PerSlot&, const CoinValues& v) {
  std::string now;
  for (int n : v.values) now += (now.empty() ? "" : " ") + std::to_string(n);
  return {Edit::numbers, {}, now};
}

EditInfo edit_info(std::string_view key, const Settings& st) {
  using namespace allowed;
#define SETTING(member, name, type, value, check, secret, meaning) \
  if (key == name) return edit_of(check, st.member);
#include "state/settings.def"
#undef SETTING
  return {};
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::string w;
  for (const char c : text) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!w.empty()) out.push_back(std::exchange(w, {}));
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

bool is_digits(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words typed as TOML: a list of quoted texts ("-" for ""), or of numbers (one alone as
// itself).
std::string words_as_toml(std::string_view typed, bool numbers) {
  const std::vector<std::string> words = split_words(typed);
  if (numbers && words.size() == 1 && is_digits(words.front())) return words.front();
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ", ";
    // A number goes in as it was typed only when it is digits; anything else goes in quoted, so
    // that the settings' check refuses it and nothing typed can make TOML of its own.
    out +=
        numbers && is_digits(words[i]) ? words[i] : toml_quoted(words[i] == kNoKey ? "" : words[i]);
  }
  return out + "]";
}

std::string number_text(double v) { return format_number(v); }

std::string seconds_text(std::int64_t us) {
  if (us < 0) return std::string(text::never);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(us) / 1e6);
  return buf;
}

// "2026-01-01 06:00:05" from milliseconds since the epoch, shifted to local time.
std::string date_text(std::int64_t ms, int offset_s) {
  std::int64_t s = ms / 1000 + offset_s;
  std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  const std::int64_t rest = s - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t mo = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (mo <= 2 ? 1 : 0);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(y), static_cast<long long>(mo), static_cast<long long>(d),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buf;
}

int utc_offset(const Machine& m) { return m.services.clock ? m.services.clock->utc_offset_s() : 0; }

// The keys the input test shows: the cabinet's inputs, then every key the game reads.
struct InputLine {
  std::string name;
  std::optional<Key> key;
};
std::vector<InputLine> input_lines(const Settings& st) {
  std::vector<InputLine> out;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = i < st.coin_keys.size() ? st.coin_keys[i] : "";
    out.push_back({std::string(text::coin_slot) + std::to_string(i + 1) + " (" +
                       (name.empty() ? std::string(text::not_set) : name) + ")",
                   key_from_name(name)});
  }
  auto named = [](std::string_view what, const std::string& key) {
    return InputLine{
        std::string(what) + " (" + (key.empty() ? std::string(text::not_set) : key) + ")",
        key_from_name(key)};
  };
  out.push_back(named(text::door, st.door_key));
  out.push_back(named(text::service_button, st.service_key));
  for (int i = 0; i < kKeyCount; ++i) {
    const Key k = static_cast<Key>(i);
    if (const auto use = game_key_use(k))
      out.push_back({std::string(key_name(k)) + " (" + std::string(*use) + ")", k});
  }
  return out;
}

std::vector<SettingText> settings_lines_of(const Settings& st) {
  return settings_text(st, default_settings());
}

int line_count(const Machine& m);

// --- Opening, closing, moving about ---

void go(Machine& m, ServicePage p) {
  ServiceState& sv = m.service;
  if (sv.page == ServicePage::main) sv.main_cursor = sv.cursor;
  sv.page = p;
  sv.cursor = p == ServicePage::main ? sv.main_cursor : 0;
  sv.message.clear();
  sv.confirm_line = -1;
  if (p == ServicePage::payout) sv.payout_seat = 0;
}

void back(Machine& m) {
  ServiceState& sv = m.service;
  if (sv.page == ServicePage::receipt) return;  // only a confirmation leaves the receipt
  if (sv.page == ServicePage::payout && sv.payout_seat != 0) {
    sv.cursor = sv.payout_seat - 1;
    sv.payout_seat = 0;
    sv.message.clear();
    return;
  }
  if (sv.page == ServicePage::main) {
    close_service_menu(m);
    return;
  }
  go(m, ServicePage::main);
}

// --- Pay-out ---

void pay_out(Machine& m, int seat, double amount) {
  double& credits = m.s.seats[static_cast<std::size_t>(seat - 1)].credits;
  ServiceState& sv = m.service;
  if (m.books && !m.books->accepting()) {
    sv.message = std::string(text::books_stopped) + m.books->stopped_reason();
    return;
  }
  const double before = credits;
  credits = before - amount;
  double number = 1;
  if (m.books) {
    m.books->add(&Meters::payouts);
    number = m.books->meters().payouts;
    m.books->credit(seat, before, credits, EventKind::payout,
                    json{{"amount", amount}, {"receipt", number}});
  }
  m.s.save_wanted = 1;
  if (m.saver) m.saver->commit_now();
  sv.receipt = {m.books ? m.books->now() : 0, seat, amount, number};
  go(m, ServicePage::receipt);
}

void payout_select(Machine& m) {
  ServiceState& sv = m.service;
  if (sv.payout_seat == 0) {
    if (sv.cursor < 0 || sv.cursor > 2) return;
    sv.payout_seat = sv.cursor + 1;
    sv.cursor = 0;
    sv.message.clear();
    return;
  }
  const int seat = sv.payout_seat;
  const double credits = m.s.seats[static_cast<std::size_t>(seat - 1)].credits;
  if (sv.cursor == 2) return back(m);
  if (!(credits >= 1)) {
    sv.message = text::nothing_to_pay;
    return;
  }
  if (sv.cursor == 0) return pay_out(m, seat, std::floor(credits));
  const auto amount = ask_amount(m, std::string(text::amount_caption) + std::to_string(seat) + ":",
                                 "", [&](double a) -> std::string {
                                   if (!(a >= 1) || a != std::floor(a))
                                     return std::string(text::amount_whole);
                                   if (a > credits)
                                     return std::string(text::amount_more) + number_text(credits);
                                   return {};
                                 });
  if (amount) pay_out(m, seat, *amount);
}

// --- Settings ---

const SettingText* setting_at(const std::vector<SettingText>& all, int k) {
  return k >= 0 && k < static_cast<int>(all.size()) ? &all[static_cast<std::size_t>(k)] : nullptr;
}

std::string unquoted(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Checks the value as the settings file's reader would, writes it, books it and takes it on.
void change_setting(Machine& m, const SettingText& t, const std::string& toml_value,
                    std::string_view shown_new) {
  ServiceState& sv = m.service;
  Settings next = m.settings;
  if (std::string why = apply_setting(next, t.key, toml_value); !why.empty()) {
    sv.message = std::string(t.key) + " " + why;
    return;
  }
  if (!m.services.settings_writer) {
    sv.message = text::no_writer;
    return;
  }
  if (std::string why = m.services.settings_writer->write(t.key, toml_value); !why.empty()) {
    sv.message = why;
    return;
  }
  const bool at_once = live(t.key, t.secret);
  std::string new_text(shown_new);
  if (new_text.empty())
    for (const SettingText& n : settings_lines_of(next))
      if (n.key == t.key) new_text = n.value;
  json d{{"name", t.key}, {"old", t.value}, {"new", new_text}};
  if (!at_once) d["restart"] = true;
  book_event(m, EventKind::setting_changed, std::move(d));
  if (at_once) {
    m.settings = std::move(next);
  } else {
    auto& p = sv.pending;
    std::erase_if(p, [&](const auto& e) { return e.first == t.key; });
    p.emplace_back(std::string(t.key), new_text);
  }
  sv.message = std::string(t.key) + std::string(text::is_now) + new_text +
               (at_once ? "" : std::string(text::restart));
}

void set_secret(Machine& m, const SettingText& t) {
  ServiceState& sv = m.service;
  const std::string caption = std::string(text::secret_new) + std::string(t.key) + ":";
  const std::string again = std::string(text::secret_again) + std::string(t.key) + ":";
  std::optional<std::string> first, second;
  if (t.secret == SecretKind::code) {
    const auto a = m.ask_number(caption, "", true);
    if (!a) return;
    const auto b = m.ask_number(again, "", true);
    if (!b) return;
    first = code_text(*a);
    second = code_text(*b);
  } else {
    first = m.ask_text(caption, "", true);
    if (!first || first->empty()) return;
    second = m.ask_text(again, "", true);
    if (!second) return;
  }
  if (*first != *second) {
    sv.message = text::secret_differ;
    return;
  }
  const std::optional<std::string> hash = hash_secret(*first);
  if (!hash) return;
  change_setting(m, t, toml_quoted(*hash), "set");
  if (sv.message.find(text::is_now) != std::string::npos)
    sv.message = std::string(t.key) + std::string(text::secret_set);
}

void settings_select(Machine& m) {
  const std::vector<SettingText> all = settings_lines_of(m.settings);
  const SettingText* t = setting_at(all, m.service.cursor);
  if (!t) return;
  const EditInfo e = edit_info(t->key, m.settings);
  const std::string caption = std::string(t->key) + " (" + t->allowed + "):";
  switch (e.edit) {
    case Edit::toggle:
      return change_setting(m, *t, t->value == "true" ? "false" : "true", {});
    case Edit::choose: {
      if (e.words.empty()) return;
      const std::string now = unquoted(t->value);
      auto it = std::find(e.words.begin(), e.words.end(), now);
      const std::string next =
          (it == e.words.end() || it + 1 == e.words.end()) ? e.words.front() : *(it + 1);
      return change_setting(m, *t, toml_quoted(next), {});
    }
    case Edit::number: {
      const auto v = m.ask_number(caption, t->value);
      if (v) change_setting(m, *t, number_text(*v), {});
      return;
    }
    case Edit::text: {
      const auto v = m.ask_text(caption, unquoted(t->value));
      if (v) change_setting(m, *t, toml_quoted(*v), {});
      return;
    }
    case Edit::words:
    case Edit::numbers: {
      const auto v = m.ask_text(caption, e.now);
      if (v) change_setting(m, *t, words_as_toml(*v, e.edit == Edit::numbers), {});
      return;
    }
    case Edit::secret:
      return set_secret(m, *t);
  }
}

// --- Meters ---

void meters_select(Machine& m) {
  ServiceState& sv = m.service;
  if (sv.cursor != 0 || !m.books) return;
  if (sv.confirm_line != 0) {
    sv.confirm_line = 0;
    sv.message = text::end_shift_confirm;
    return;
  }
  sv.confirm_line = -1;
  m.books->end_shift();
  if (m.saver) m.saver->commit_now();
  sv.message = text::shift_ended;
}

void select(Machine& m) {
  ServiceState& sv = m.service;
  switch (sv.page) {
    case ServicePage::main: {
      if (sv.cursor < 0 || sv.cursor >= static_cast<int>(std::size(kMainLines))) return;
      const ServicePage p = kMainLines[static_cast<std::size_t>(sv.cursor)].page;
      if (p == ServicePage::main) return close_service_menu(m);
      return go(m, p);
    }
    case ServicePage::sounds: {
      const auto& sounds = m.engine.assets().sounds;
      if (sv.cursor >= 0 && sv.cursor < static_cast<int>(sounds.size()))
        m.engine.play(static_cast<SoundId>(sv.cursor));
      return;
    }
    case ServicePage::settings:
      return settings_select(m);
    case ServicePage::meters:
      return meters_select(m);
    case ServicePage::payout:
      return payout_select(m);
    case ServicePage::receipt:
      return go(m, ServicePage::payout);
    case ServicePage::screen:
    case ServicePage::lamps:
      return go(m, ServicePage::main);
    case ServicePage::inputs:
    case ServicePage::about:
      return;
  }
}

int first_shown(const Machine& m) {
  const int n = line_count(m);
  const int c = m.service.cursor;
  return std::clamp(c - kServiceLinesShown / 2, 0, std::max(0, n - kServiceLinesShown));
}

// --- The lines of each page ---

std::vector<std::string> meters_lines(const Machine& m) {
  std::vector<std::string> out{std::string(text::end_shift), std::string(text::meters_head)};
  if (!m.books) return out;
  const Meters life = m.books->meters(), shift = m.books->meters(Period::shift),
               day = m.books->meters(Period::day);
  for (const MeterInfo& e : kMeterTable)
    if (e.machine)
      out.push_back(std::string(e.label) + "\t" + number_text(life.*e.machine) + "\t" +
                    number_text(shift.*e.machine) + "\t" + number_text(day.*e.machine));
  return out;
}

std::vector<std::string> payout_lines(const Machine& m) {
  const ServiceState& sv = m.service;
  std::vector<std::string> out;
  if (sv.payout_seat == 0) {
    for (int seat = 1; seat <= 3; ++seat)
      out.push_back(std::string(text::seat) + std::to_string(seat) + "\t" +
                    number_text(m.s.seats[static_cast<std::size_t>(seat - 1)].credits) +
                    std::string(text::credits));
    return out;
  }
  const double credits = m.s.seats[static_cast<std::size_t>(sv.payout_seat - 1)].credits;
  out.push_back(std::string(text::seat) + std::to_string(sv.payout_seat) + ": " +
                std::string(text::pay_all) + number_text(std::max(0.0, std::floor(credits))) +
                std::string(text::credits));
  out.emplace_back(text::pay_amount);
  out.emplace_back(text::back);
  return out;
}

std::vector<std::string> receipt_lines(const Machine& m) {
  const PayoutReceipt& r = m.service.receipt;
  const std::string machine = m.settings.floor_machine_id.empty() ? std::string(text::this_machine)
                                                                  : m.settings.floor_machine_id;
  return {std::string(text::receipt_date) + date_text(r.time_ms, utc_offset(m)),
          std::string(text::receipt_machine) + machine,
          std::string(text::receipt_seat) + std::to_string(r.seat),
          std::string(text::receipt_amount) + number_text(r.amount),
          std::string(text::receipt_number) + number_text(r.number)};
}

std::vector<std::string> about_lines(const Machine& m) {
  const ServiceState& sv = m.service;
  std::vector<std::string> out;
  out.push_back(std::string(text::version) +
                (sv.version.empty() ? std::string(text::unknown) : sv.version));
  out.push_back(
      std::string(text::program_check) +
      (m.program_locked ? std::string(text::failed) + m.program_fault : std::string(text::passed)));
  out.push_back(std::string(text::program_hash) +
                (sv.program_hash.empty() ? std::string(text::unknown) : sv.program_hash));
  if (!m.books) {
    out.push_back(std::string(text::books) + std::string(text::books_none));
  } else {
    const Balance b = m.books->balance();
    out.push_back(std::string(text::books) +
                  (b.balanced() ? std::string(text::books_hold) : b.failures()));
    const std::string problem = m.books->problem();
    out.push_back(std::string(text::books_writing) +
                  (problem.empty() ? std::string(text::books_written) : problem));
  }
  out.push_back(std::string(text::floor_link) + sv.floor_link);
  out.push_back(std::string(text::receipt_machine) + (m.settings.floor_machine_id.empty()
                                                          ? std::string(text::this_machine)
                                                          : m.settings.floor_machine_id));
  return out;
}

std::vector<std::string> settings_page_lines(const Machine& m) {
  std::vector<std::string> out;
  for (const SettingText& t : settings_lines_of(m.settings)) {
    std::string l =
        std::string(t.key) + "\t" +
        (t.secret != SecretKind::no ? t.value + "  " + std::string(text::secret_line) : t.value);
    for (const auto& [key, value] : m.service.pending)
      if (key == t.key) l += std::string(text::next_start) + value;
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<std::string> input_page_lines(const Machine& m) {
  std::vector<std::string> out;
  for (const InputLine& l : input_lines(m.settings)) {
    std::string state = "-", when = std::string(text::never);
    if (l.key) {
      const auto i = static_cast<std::size_t>(*l.key);
      state = std::string(m.service.inputs_down[i] ? text::down : text::up);
      when = seconds_text(m.service.last_edge_us[i]);
    }
    out.push_back(l.name + "\t" + state + "\t" + when);
  }
  return out;
}

std::vector<std::string> lines_of(const Machine& m) {
  switch (m.service.page) {
    case ServicePage::main: {
      std::vector<std::string> out;
      for (const MainLine& l : kMainLines) out.emplace_back(l.text);
      return out;
    }
    case ServicePage::inputs:
      return input_page_lines(m);
    case ServicePage::sounds: {
      std::vector<std::string> out;
      for (const SoundInfo& s : m.engine.assets().sounds) out.emplace_back(s.name);
      return out;
    }
    case ServicePage::screen:
    case ServicePage::lamps:
      return {};
    case ServicePage::settings:
      return settings_page_lines(m);
    case ServicePage::meters:
      return meters_lines(m);
    case ServicePage::payout:
      return payout_lines(m);
    case ServicePage::receipt:
      return receipt_lines(m);
    case ServicePage::about:
      return about_lines(m);
  }
  return {};
}

int line_count(const Machine& m) { return static_cast<int>(lines_of(m).size()); }

// --- The frame ---

std::int64_t frame_time_us(const Machine& m) {
  const std::int64_t fps = m.settings.frame_rate > 0 ? m.settings.frame_rate : 30;
  return m.engine.frame() * 1000000 / fps;
}

// Each key's last edge: the cabinet's keys at their own times, the others at the frame's.
void note_edges(Machine& m, const InputState& in) {
  ServiceState& sv = m.service;
  std::bitset<kKeyCount> timed;
  for (const KeyEdge& e : in.edges) {
    const auto i = static_cast<std::size_t>(e.key);
    sv.last_edge_us[i] = e.at_us;
    sv.inputs_down[i] = e.down;
    timed.set(i);
  }
  const std::bitset<kKeyCount> changed = (in.keys ^ sv.keys_before) & ~timed;
  if (changed.any()) {
    const std::int64_t now = in.time_us >= 0 ? in.time_us : frame_time_us(m);
    for (std::size_t i = 0; i < changed.size(); ++i)
      if (changed[i]) {
        sv.last_edge_us[i] = now;
        sv.inputs_down[i] = in.keys[i];
      }
  }
}

bool pressed(const ServiceState& sv, const InputState& in, Key k) {
  const auto i = static_cast<std::size_t>(k);
  return in.keys[i] && !sv.keys_before[i];
}

void menu_keys(Machine& m, const InputState& in) {
  ServiceState& sv = m.service;
  const int n = line_count(m);
  if (pressed(sv, in, Key::Up) && sv.cursor > 0) --sv.cursor;
  if (pressed(sv, in, Key::Down) && sv.cursor + 1 < n) ++sv.cursor;
  if (in.button(MouseButton::left) && !sv.left_before) {
    const int first = first_shown(m);
    for (int k = 0; k < kServiceLinesShown && first + k < n; ++k)
      if (service_line_box(k).contains(in.mouse_x, in.mouse_y)) {
        sv.cursor = first + k;
        select(m);
        return;
      }
  }
  if (pressed(sv, in, Key::Enter)) return select(m);
  if (pressed(sv, in, Key::Escape)) return back(m);
}

// The service button and the door: what opens and closes the menu.
void open_or_close(Machine& m) {
  ServiceState& sv = m.service;
  const int presses = std::exchange(sv.service_presses, 0);
  if (sv.open && sv.opener == ServiceOpener::service_key && !m.cabinet.door_open) {
    close_service_menu(m);  // the door shut on an open menu
    return;
  }
  for (int i = 0; i < presses; ++i) {
    if (!sv.open && m.cabinet.door_open)
      open_service_menu(m, ServiceOpener::service_key);
    else if (sv.open && sv.opener == ServiceOpener::service_key && sv.page != ServicePage::receipt)
      close_service_menu(m);
  }
}

}  // namespace

void open_service_menu(Machine& m, ServiceOpener how) {
  ServiceState& sv = m.service;
  if (sv.open) return;
  sv.open = true;
  sv.opener = how;
  sv.page = ServicePage::main;
  sv.cursor = sv.main_cursor = 0;
  sv.message.clear();
  sv.confirm_line = -1;
  sv.opened_frame = m.engine.frame();
  sv.fresh = true;
  book_event(m, EventKind::service_opened,
             {{"by", how == ServiceOpener::service_key ? "service_key" : "statistics_code"}});
}

void close_service_menu(Machine& m) {
  ServiceState& sv = m.service;
  if (!sv.open) return;
  sv.open = false;
  book_event(m, EventKind::service_closed);
}

bool service_menu_frame(Machine& m, const InputState& in, InputState& board_input) {
  ServiceState& sv = m.service;
  const bool was_open = sv.open;
  open_or_close(m);
  note_edges(m, in);
  if (sv.open && !sv.fresh) {
    // F6 closes the menu that the statistics code opened.
    if (sv.opener == ServiceOpener::statistics_code && pressed(sv, in, Key::F6))
      close_service_menu(m);
    else
      menu_keys(m, in);
  }
  sv.fresh = false;
  const bool left = in.button(MouseButton::left);
  if (was_open && !sv.open) {
    sv.swallowed = in.keys;
    sv.left_swallowed = left;
  } else if (!sv.open) {
    sv.swallowed &= in.keys;  // a key released reaches the board again
    sv.left_swallowed = sv.left_swallowed && left;
  }
  sv.keys_before = in.keys;
  sv.left_before = left;
  if (!sv.open && sv.swallowed.none() && !sv.left_swallowed) return false;
  board_input = in;
  if (sv.open) {
    board_input.keys.reset();
    board_input.buttons = {};
    board_input.edges.clear();
  } else {
    board_input.keys &= ~sv.swallowed;
    if (sv.left_swallowed) board_input.buttons[static_cast<std::size_t>(MouseButton::left)] = false;
  }
  return true;
}

std::string service_screen_name(const Machine& m) {
  if (!m.service.open) return "board";
  const PageInfo& p = info(m.service.page);
  return p.name.empty() ? "service" : "service/" + std::string(p.name);
}

ServiceView service_view(const Machine& m) {
  const ServiceState& sv = m.service;
  ServiceView v;
  v.page = sv.page;
  v.title = std::string(info(sv.page).title);
  v.lines = lines_of(m);
  v.cursor = sv.cursor;
  v.first = first_shown(m);
  v.message = sv.message;
  v.hint = std::string(sv.page == ServicePage::receipt ? text::hint_receipt : text::hint);
  if (sv.page == ServicePage::receipt) v.cursor = -1;  // a receipt has nothing to choose
  if (sv.page == ServicePage::inputs && v.message.empty()) v.message = text::inputs_help;
  if (sv.page == ServicePage::settings && v.message.empty()) {
    const std::vector<SettingText> all = settings_lines_of(m.settings);
    if (const SettingText* t = setting_at(all, sv.cursor))
      v.message = std::string(t->meaning) + "\n" + std::string(text::allowed) + t->allowed;
  }
  if (sv.page == ServicePage::screen) v.message = text::screen_help;
  if (sv.page == ServicePage::lamps) {
    v.message = text::lamps_help;
    v.lamp = static_cast<int>((m.engine.frame() - sv.opened_frame) / 3 % 24);
  }
  return v;
}

ServiceBox service_line_box(int shown_index) { return {160, 150 + 34.0 * shown_index, 704, 32}; }

}  // namespace fr
