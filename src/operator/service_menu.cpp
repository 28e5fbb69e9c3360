// The service menu: its pages, its keys and what each line does. Every text a person reads is made
// of the words in the tables at the top (marked for the catalogue) and the values between them, so
// that the game can draw it in its language.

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

// The pages: their stored names (`dump screen` prints service/NAME) and titles.
struct PageInfo {
  // Each row repeats its own enum value so that the build can check the table's order against the
  // enum.
  ServicePage page;
  // An empty name marks the main page, which service_screen_name() prints as "service" with no
  // slash after it.
  std::string_view name, title;
};
// Rows stand in the order of the enum's values, because info() uses the value as an index and does
// no search.
constexpr PageInfo kPages[] = {
    {ServicePage::main, "", W_("SERVICE MENU")},
    {ServicePage::inputs, "inputs", W_("INPUT TEST")},
    {ServicePage::sounds, "sounds", W_("SOUND TEST")},
    {ServicePage::screen, "screen", W_("SCREEN TEST")},
    {ServicePage::lamps, "lamps", W_("LAMP TEST")},
    {ServicePage::settings, "settings", W_("SETTINGS")},
    {ServicePage::meters, "meters", W_("METERS")},
    {ServicePage::payout, "payout", W_("PAY-OUT")},
    {ServicePage::receipt, "receipt", W_("PAY-OUT RECEIPT")},
    {ServicePage::about, "about", W_("ABOUT THIS MACHINE")},
};
const PageInfo& info(ServicePage p) { return kPages[static_cast<std::size_t>(p)]; }
// A page added or moved in the enum but not in kPages stops the build here, instead of showing
// another page's title.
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
// The lines drawn and the pages opened both come from this table by the same index, so lines can
// be moved here without touching select().
constexpr MainLine kMainLines[] = {
    {ServicePage::inputs, W_("Input test")},   {ServicePage::sounds, W_("Sound test")},
    {ServicePage::screen, W_("Screen test")},  {ServicePage::lamps, W_("Lamp test")},
    {ServicePage::settings, W_("Settings")},   {ServicePage::meters, W_("Meters")},
    {ServicePage::payout, W_("Pay-out")},      {ServicePage::about, W_("About")},
    {ServicePage::main, W_("Close the menu")},
};

// Texts of the pages: the program's words, each marked for the catalogue; the values between them
// (numbers, names, stored names) are added where the lines are made.
namespace text {
constexpr std::string_view hint = W_("Up, Down: choose   Enter: select   Escape: back");
constexpr std::string_view hint_receipt = W_("Enter: confirm the receipt");
constexpr std::string_view inputs_help =
    W_("A coin inserted now is a test coin: it adds no credit.");
constexpr std::string_view never = W_("never");
constexpr std::string_view down = W_("down");
constexpr std::string_view up = W_("up");
constexpr std::string_view coin_slot = W_("Coin slot");
constexpr std::string_view door = W_("Door switch");
constexpr std::string_view service_button = W_("Service button");
constexpr std::string_view not_set = W_("not set");
constexpr std::string_view screen_help = W_("Colour bars and the geometry grid. Escape: back");
constexpr std::string_view lamps_help = W_("The 24 lamps in a chase. Escape: back");
constexpr std::string_view end_shift = W_("End shift (clears the shift meters)");
constexpr std::string_view end_shift_confirm = W_("Select End shift again to end the shift.");
constexpr std::string_view shift_ended =
    W_("The shift was ended; its totals are in the event log.");
constexpr std::string_view meter = W_("meter");
constexpr std::string_view lifetime = W_("lifetime");
constexpr std::string_view shift = W_("shift");
constexpr std::string_view day = W_("day");
constexpr std::string_view seat = W_("Seat");
constexpr std::string_view credits = W_("credits");
constexpr std::string_view pay_all = W_("Pay all:");
constexpr std::string_view pay_amount = W_("Pay an amount");
constexpr std::string_view back = W_("Back");
constexpr std::string_view amount_caption = W_("Pay-out amount, seat");
constexpr std::string_view nothing_to_pay = W_("The seat has no credits to pay out.");
// A prompt's refusals: the prompt translates them whole, or the words before ", " and the amount.
constexpr std::string_view amount_whole = W_("must be a whole number of credits above 0");
constexpr std::string_view amount_more = W_("is more than the seat's credits,");
constexpr std::string_view books_stopped = W_("No pay-out while the books cannot be kept:");
constexpr std::string_view date = W_("Date");
constexpr std::string_view machine = W_("Machine");
constexpr std::string_view receipt_number = W_("Receipt number");
constexpr std::string_view this_machine = W_("this machine");
constexpr std::string_view version = W_("Version");
constexpr std::string_view program_check = W_("Program check");
constexpr std::string_view program_hash = W_("Program hash");
constexpr std::string_view passed = W_("passed");
constexpr std::string_view failed = W_("FAILED:");
constexpr std::string_view books = W_("Books");
constexpr std::string_view books_hold = W_("every identity holds");
constexpr std::string_view books_none = W_("no books kept");
constexpr std::string_view books_writing = W_("Books written");
constexpr std::string_view books_written = W_("yes");
constexpr std::string_view floor_link = W_("Floor link");
constexpr std::string_view unknown = W_("unknown");
constexpr std::string_view restart = W_("takes effect at the next start");
constexpr std::string_view next_start = W_("at the next start:");
constexpr std::string_view no_writer = W_("There is no settings file to write: nothing changed.");
constexpr std::string_view is_now = W_("is now");
constexpr std::string_view not_changed = W_("was not changed; allowed:");
constexpr std::string_view secret_new = W_("New");
constexpr std::string_view secret_again = W_("Once more:");
constexpr std::string_view secret_differ = W_("The two did not match: nothing changed.");
constexpr std::string_view secret_set = W_("is set.");
constexpr std::string_view secret_line = W_("(secret) select to set");
constexpr std::string_view allowed = W_("Allowed:");
}  // namespace text

// The settings that the machine reads as it plays: a change takes effect at once. The others are
// read at the start (the window, the sound, the cabinet's keys, the state and the floor).
constexpr std::string_view kLiveSettings[] = {
    "access_sequence", "phigamed",        "credits_per_coin", "coin_pulse_min_ms",
    "coin_jam_ms",     "attract_after_s", "day_starts_at",
};
// A secret counts as live whatever its key, so it needs no entry in kLiveSettings. The answer
// decides in change_setting() whether the new value goes into the running settings or onto the
// pending list.
bool live(std::string_view key, SecretKind secret) {
  return secret != SecretKind::no || std::find(std::begin(kLiveSettings), std::end(kLiveSettings),
                                               key) != std::end(kLiveSettings);
}

// How a setting is edited in place, from its check in the settings table.
// Lists are typed as words (a prompt holds a line, not a TOML array): "5 - 7" for coin_keys,
// where "-" is a slot with no key; "1 2 5" for the coin values.
enum class Edit : unsigned char { toggle, choose, number, text, words, numbers, secret };
// The words are filled for a choice alone and the text in now for a list alone; the other kinds of
// edit take their starting value from the SettingText.
struct EditInfo {
  Edit edit = Edit::text;
  std::vector<std::string> words;  // a choice's words
  std::string now;                 // a list's value as words
};
// Stands for an empty entry in a typed list, since split_words() drops empty words and the later
// slots would otherwise move down by one.
constexpr std::string_view kNoKey = "-";
// The overloads of edit_of() pick the edit from two types, the setting's check and its member. A
// setting with a pair that no overload takes does not compile, so a new kind of setting must be
// given its edit here.
EditInfo edit_of(const allowed::Flag&, const bool&) { return {Edit::toggle, {}, {}}; }
EditInfo edit_of(const allowed::Whole&, const int&) { return {Edit::number, {}, {}}; }
EditInfo edit_of(const allowed::Number&, const double&) { return {Edit::number, {}, {}}; }
EditInfo edit_of(const allowed::OneOf& o, const std::string&) {
  return {Edit::choose, std::vector<std::string>(o.words.begin(), o.words.end()), {}};
}
EditInfo edit_of(const allowed::Hash&, const std::string&) { return {Edit::secret, {}, {}}; }
// Text settings with any other check land here. OneOf and Hash have overloads of their own, which
// win over this template for the same arguments.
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
  // An empty entry is written as "-" to keep its place: the entries 5, empty and 7 become "5 - 7",
  // which words_as_toml() turns back into the same three.
  for (const std::string& w : v)
    now += (now.empty() ? "" : " ") + (w.empty() ? std::string(kNoKey) : w);
  return {Edit::words, {}, now};
}
// The button's numeric value is the index into kNames, so the names must stay in the order of
// MouseButton.
EditInfo edit_of(const allowed::Presses&, const ButtonSequence& v) {
  constexpr std::string_view kNames[] = {"left", "middle", "right"};
  std::string now;
  for (MouseButton b : v)
    now.append(now.empty() ? "" : " ").append(kNames[static_cast<std::size_t>(b)]);
  return {Edit::words, {}, now};
}
EditInfo edit_of(const allowed::PerSlot&, const CoinValues& v) {
  std::string now;
  for (int n : v.values) now.append(now.empty() ? "" : " ").append(std::to_string(n));
  return {Edit::numbers, {}, now};
}

// Finds the edit for a key by running down the settings table. The included table becomes a row of
// if statements, one for each setting, and overload resolution on the check and the member picks
// the right edit_of().
EditInfo edit_info(std::string_view key, const Settings& st) {
  using namespace allowed;
#define SETTING(member, name, type, value, check, secret, meaning) \
  if (key == name) return edit_of(check, st.member);
#include "state/settings.def"
#undef SETTING
  // A key that is not in the table gets the default, a plain text edit with no words.
  return {};
}

// Splits at spaces, commas and tabs, and a run of them counts as one: "1, 2  5" gives 1, 2 and 5.
// Text of separators alone gives an empty list.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::string w;
  for (const char c : text) {
    if (c == ' ' || c == ',' || c == '\t') {
      // The exchange hands the word over and leaves w empty for the next one.
      if (!w.empty()) out.push_back(std::exchange(w, {}));
    } else {
      w += c;
    }
  }
  // The last word has no separator after it, so the loop has not stored it yet.
  if (!w.empty()) out.push_back(w);
  return out;
}

// Takes unsigned whole numbers only: a sign, a decimal point or an empty word makes it false.
bool is_digits(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words typed as TOML: a list of quoted texts ("-" for ""), or of numbers (one alone as
// itself).
std::string words_as_toml(std::string_view typed, bool numbers) {
  const std::vector<std::string> words = split_words(typed);
  // With numbers set, "5" gives 5 and "1 2 5" gives [1, 2, 5]. A single word that is not digits
  // goes on to the list below and is quoted there.
  if (numbers && words.size() == 1 && is_digits(words.front())) return words.front();
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ", ";
    // A number goes in as it was typed only when it is digits; anything else goes in quoted, so
    // that the settings' check refuses it and nothing typed can make TOML of its own.
    out +=
        numbers && is_digits(words[i]) ? words[i] : toml_quoted(words[i] == kNoKey ? "" : words[i]);
  }
  // Nothing typed gives "[]", an empty list, and the settings' check decides whether that is
  // allowed.
  return out + "]";
}

std::string number_text(double v) { return format_number(v); }

// A negative time means that no edge has been seen. Otherwise microseconds become seconds with
// three decimals: 1500000 gives "1.500 s".
Said seconds_text(std::int64_t us) {
  if (us < 0) return Said::words(text::never);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(us) / 1e6);
  return Said::value(buf);
}

// "2026-01-01 06:00:05" from milliseconds since the epoch, shifted to local time.
std::string date_text(std::int64_t ms, int offset_s) {
  std::int64_t s = ms / 1000 + offset_s;
  // Rounds down for times before 1970 too, where plain division would round toward zero. For s =
  // -1 this gives day -1, and the rest is 86399, which is 23:59:59 of the day before.
  std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  const std::int64_t rest = s - days * 86400;
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years that begin in March the leap day comes
  // last, so the month arithmetic below needs no leap-year case.
  days += 719468;
  // The calendar repeats every 400 years, or 146097 days. The era is rounded down, which keeps doe
  // within 0 to 146096 for negative days as well.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // The year within the era, 0 to 399. The three corrections take out the leap days, so that a
  // division by 365 is exact.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Days since 1 March of that year, with 0 for 1 March itself.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March, so 0 is March and 11 is February. The factor 153 over 5 follows the
  // pattern of 31 and 30 day months, which repeats every five months.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t mo = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March year before, so they add one. For ms = 0 and no
  // offset: era 4, yoe 369, doy 306, mp 10, hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
  const std::int64_t y = yoe + era * 400 + (mo <= 2 ? 1 : 0);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(y), static_cast<long long>(mo), static_cast<long long>(d),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buf;
}

// Without a clock service the offset is 0 and dates are shown in UTC.
int utc_offset(const Machine& m) { return m.services.clock ? m.services.clock->utc_offset_s() : 0; }

// The keys the input test shows: the cabinet's inputs, then every key the game reads.
struct InputLine {
  Said name;
  // Empty when the setting's text names no key; the input test then shows "-" and "never" for the
  // line.
  std::optional<Key> key;
};
// "Door switch (Home)", "Coin slot 2 (not set)".
Said input_name(Said what, const std::string& key) {
  what.v(" (");
  if (key.empty())
    what.w(text::not_set);
  else
    what.v(key);
  return std::move(what.v(")"));
}
std::vector<InputLine> input_lines(const Settings& st) {
  std::vector<InputLine> out;
  // Three coin slots are listed whatever the length of coin_keys; a slot past its end reads as an
  // empty name and is shown as not set.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = i < st.coin_keys.size() ? st.coin_keys[i] : "";
    out.push_back({input_name(Said::words(text::coin_slot).v(" ").v(std::to_string(i + 1)), name),
                   key_from_name(name)});
  }
  out.push_back({input_name(Said::words(text::door), st.door_key), key_from_name(st.door_key)});
  out.push_back({input_name(Said::words(text::service_button), st.service_key),
                 key_from_name(st.service_key)});
  // Goes through every key value and keeps those that the game has a use for. A key that is also a
  // cabinet input can therefore appear on two lines.
  for (int i = 0; i < kKeyCount; ++i) {
    const Key k = static_cast<Key>(i);
    if (const auto use = game_key_use(k))
      out.push_back({Said::value(std::string(key_name(k)), " (").w(*use).v(")"), k});
  }
  return out;
}

// The settings page's cursor is an index into this list. settings_page_lines(), settings_select()
// and service_view() each build it from m.settings, so the same index means the same setting in
// all three.
std::vector<SettingText> settings_lines_of(const Settings& st) {
  return settings_text(st, default_settings());
}

// Declared early because first_shown() needs the count, while the count comes from lines_of(),
// which stands after the functions that make each page's lines.
int line_count(const Machine& m);

// --- Opening, closing, moving about ---

void go(Machine& m, ServicePage p) {
  ServiceState& sv = m.service;
  // The main page's cursor is kept on leaving it, so that coming back lands on the line that was
  // opened. Other pages start at their first line.
  if (sv.page == ServicePage::main) sv.main_cursor = sv.cursor;
  sv.page = p;
  sv.cursor = p == ServicePage::main ? sv.main_cursor : 0;
  sv.message.clear();
  // A half-confirmed End shift does not survive a change of page.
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
  // A reference into the machine's state: assigning to credits below changes the seat itself.
  // Seats are numbered from 1, the array from 0, so the caller must pass 1 to 3.
  double& credits = m.s.seats[static_cast<std::size_t>(seat - 1)].credits;
  ServiceState& sv = m.service;
  // Tested before anything changes, so a refusal leaves the credits and the meters as they were. A
  // machine that keeps no books at all is not refused.
  if (m.books && !m.books->accepting()) {
    sv.message = Said::words(text::books_stopped).v(" ", m.books->stopped_reason());
    return;
  }
  const double before = credits;
  credits = before - amount;
  // The receipt number used when no books are kept.
  double number = 1;
  if (m.books) {
    // The counter goes up before it is read, so the receipt's number counts this pay-out too:
    // after 41 pay-outs this one is number 42.
    m.books->add(&Meters::payouts);
    number = m.books->meters().payouts;
    m.books->credit(seat, before, credits, EventKind::payout,
                    {{"amount", amount}, {"receipt", number}});
  }
  // The save is asked for after the credits and the meters have both changed, so that it does not
  // come between the two halves of one pay-out.
  m.s.save_wanted = 1;
  if (m.saver) m.saver->commit_now();
  // The receipt is a copy of the pay-out's facts, so the page does not depend on what the seat's
  // credits become afterwards.
  sv.receipt = {m.books ? m.books->now() : 0, seat, amount, number};
  go(m, ServicePage::receipt);
}

// Works in two steps on one page: with payout_seat at 0 the cursor chooses a seat, and after that
// it chooses among pay all (0), pay an amount (1) and back (2). payout_lines() must keep the same
// order.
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
  // Back is handled before the credits are looked at, so that a seat with nothing to pay can still
  // be left this way.
  if (sv.cursor == 2) return back(m);
  // Less than one whole credit cannot be paid, so 0.75 is refused. Written as a negation, the test
  // also refuses a value that is not a number.
  if (!(credits >= 1)) {
    sv.message = Said::words(text::nothing_to_pay);
    return;
  }
  // Pays whole credits only: 12.5 pays 12 and leaves 0.5 on the seat.
  if (sv.cursor == 0) return pay_out(m, seat, std::floor(credits));
  const Said caption = Said::words(text::amount_caption).v(" ", std::to_string(seat), ":");
  // The check returns the refusal's text, or an empty text to accept. With 12.5 credits, 12
  // passes, 13 is refused with the credits named, and 2.5 is refused as not whole.
  const auto amount = ask_amount(m, caption, "", [&](double a) -> std::string {
    if (!(a >= 1) || a != std::floor(a)) return std::string(text::amount_whole);
    if (a > credits) return std::string(text::amount_more) + " " + number_text(credits);
    return {};
  });
  if (amount) pay_out(m, seat, *amount);
}

// --- Settings ---

const SettingText* setting_at(const std::vector<SettingText>& all, int k) {
  // The pointer leads into the caller's list, so that list must outlive it. An index outside the
  // list gives null.
  return k >= 0 && k < static_cast<int>(all.size()) ? &all[static_cast<std::size_t>(k)] : nullptr;
}

// Takes off one pair of outer quotes and leaves the inside as it is. The length test keeps a text
// that is a single quote mark from counting as a pair.
std::string unquoted(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Checks the value as the settings file's reader would, writes it, books it and takes it on.
// False when nothing changed (the message says why).
bool change_setting(Machine& m, const SettingText& t, const std::string& toml_value,
                    std::string_view shown_new) {
  ServiceState& sv = m.service;
  // The value is tried on a copy, so a refused one never touches the settings that the machine is
  // running with.
  Settings next = m.settings;
  if (Said why = apply_setting(next, t.key, toml_value); !why.empty()) {
    // What it may be, then what was wrong with the value, as the settings file's reader says it.
    sv.message = Said::value(std::string(t.key), " ").w(text::not_changed).v(" ");
    sv.message += t.allowed_words;
    sv.message += Said::value("\n", std::string(t.key), " ") + why;
    return false;
  }
  if (!m.services.settings_writer) {
    sv.message = Said::words(text::no_writer);
    return false;
  }
  // The file is written before the change is booked or taken on. If the write fails, the running
  // settings still agree with what was there before, and no event claims a change.
  if (std::string why = m.services.settings_writer->write(t.key, toml_value); !why.empty()) {
    sv.message = Said::value(why);
    return false;
  }
  const bool at_once = live(t.key, t.secret);
  // A caller can give its own wording for the new value, as set_secret() does with "set". With
  // none given, the text is taken from the settings as they would read after the change.
  std::string new_text(shown_new);
  if (new_text.empty())
    for (const SettingText& n : settings_lines_of(next))
      if (n.key == t.key) new_text = n.value;
  EventDetails d{{"name", t.key}, {"old", t.value}, {"new", new_text}};
  if (!at_once) d.emplace_back("restart", true);
  book_event(m, EventKind::setting_changed, std::move(d));
  if (at_once) {
    // The whole checked copy replaces the running settings. The value t was read before this,
    // which is why the event above can still give the old one.
    m.settings = std::move(next);
  } else {
    auto& p = sv.pending;
    // An earlier change of the same setting is dropped first, so the page shows one waiting value,
    // the latest. m.settings stays as it is, and the page goes on showing the running value beside
    // it.
    std::erase_if(p, [&](const auto& e) { return e.first == t.key; });
    p.emplace_back(std::string(t.key), new_text);
  }
  sv.message = Said::value(std::string(t.key), " ").w(text::is_now).v(" ", new_text);
  if (!at_once) sv.message.v(" (").w(text::restart).v(")");
  return true;
}

// Asks twice and changes nothing unless both answers agree. Only the hash goes on to
// change_setting(), and the word "set" stands in for it in the event and the message.
void set_secret(Machine& m, const SettingText& t) {
  ServiceState& sv = m.service;
  const Said caption = Said::words(text::secret_new).v(" ", std::string(t.key), ":");
  const Said again = Said::words(text::secret_again).v(" ", std::string(t.key), ":");
  std::optional<std::string> first, second;
  // A code is asked for as a number and put through code_text(), so that both answers are
  // compared, and the first one hashed, in a single form.
  if (t.secret == SecretKind::code) {
    const auto a = m.ask_number(caption, "", true);
    if (!a) return;
    const auto b = m.ask_number(again, "", true);
    if (!b) return;
    first = code_text(*a);
    second = code_text(*b);
  } else {
    first = m.ask_text(caption, "", true);
    // An empty first answer leaves the secret as it was, the same as leaving the prompt.
    if (!first || first->empty()) return;
    second = m.ask_text(again, "", true);
    if (!second) return;
  }
  if (*first != *second) {
    sv.message = Said::words(text::secret_differ);
    return;
  }
  const std::optional<std::string> hash = hash_secret(*first);
  if (!hash) return;
  // Replaces the message that change_setting() made on success; after a failure its reason stays
  // on the screen.
  if (change_setting(m, t, toml_quoted(*hash), "set"))
    sv.message = Said::value(std::string(t.key), " ").w(text::secret_set);
}

void settings_select(Machine& m) {
  // This list must stay alive to the end of the function, because t points into it.
  const std::vector<SettingText> all = settings_lines_of(m.settings);
  const SettingText* t = setting_at(all, m.service.cursor);
  if (!t) return;
  const EditInfo e = edit_info(t->key, m.settings);
  const Said caption =
      Said::value(std::string(t->key), " (") + t->allowed_words + Said::value("):");
  switch (e.edit) {
    case Edit::toggle:
      change_setting(m, *t, t->value == "true" ? "false" : "true", {});
      return;
    case Edit::choose: {
      if (e.words.empty()) return;
      const std::string now = unquoted(t->value);
      auto it = std::find(e.words.begin(), e.words.end(), now);
      // Steps to the next word and wraps round: of a, b and c, c is followed by a. A current value
      // that is not among the words starts again at the first.
      const std::string next =
          (it == e.words.end() || it + 1 == e.words.end()) ? e.words.front() : *(it + 1);
      change_setting(m, *t, toml_quoted(next), {});
      return;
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
      // The prompt starts with the current list as words, so one entry can be changed without
      // typing the rest again.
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
  // The first select only arms the line and asks for a second one. go() and open_service_menu()
  // set confirm_line back to -1, so leaving the page disarms it.
  if (sv.confirm_line != 0) {
    sv.confirm_line = 0;
    sv.message = Said::words(text::end_shift_confirm);
    return;
  }
  sv.confirm_line = -1;
  m.books->end_shift();
  // Asked for after the shift has ended, so that the cleared shift meters are part of what is
  // committed.
  if (m.saver) m.saver->commit_now();
  sv.message = Said::words(text::shift_ended);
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
      // The cursor is used directly as the sound's id, which holds because lines_of() lists the
      // sounds in the order of the same array.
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
      // Enter leads from the receipt back to the seat list and not to the seat just paid, because
      // go() clears payout_seat.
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

std::vector<Said> meters_lines(const Machine& m) {
  // End shift has to stay the first line, since meters_select() acts on cursor 0. The second line
  // holds the column heads, with tabs between the columns.
  std::vector<Said> out{Said::words(text::end_shift), Said::words(text::meter)
                                                          .v("\t")
                                                          .w(text::lifetime)
                                                          .v("\t")
                                                          .w(text::shift)
                                                          .v("\t")
                                                          .w(text::day)};
  if (!m.books) return out;
  const Meters life = m.books->meters(), shift = m.books->meters(Period::shift),
               day = m.books->meters(Period::day);
  // Meters whose machine member pointer is null have no machine-wide value and are left out.
  for (const MeterInfo& e : kMeterTable)
    if (e.machine)
      out.push_back(Said::words(e.label)
                        .v("\t")
                        .v(number_text(life.*e.machine))
                        .v("\t")
                        .v(number_text(shift.*e.machine))
                        .v("\t")
                        .v(number_text(day.*e.machine)));
  return out;
}

std::vector<Said> payout_lines(const Machine& m) {
  const ServiceState& sv = m.service;
  std::vector<Said> out;
  if (sv.payout_seat == 0) {
    for (int seat = 1; seat <= 3; ++seat)
      out.push_back(Said::words(text::seat)
                        .v(" ", std::to_string(seat), "\t",
                           number_text(m.s.seats[static_cast<std::size_t>(seat - 1)].credits), " ")
                        .w(text::credits));
    return out;
  }
  const double credits = m.s.seats[static_cast<std::size_t>(sv.payout_seat - 1)].credits;
  // The amount shown is the one that payout_select() pays for this line: whole credits, and never
  // below 0.
  out.push_back(Said::words(text::seat)
                    .v(" ", std::to_string(sv.payout_seat), ": ")
                    .w(text::pay_all)
                    .v(" ", number_text(std::max(0.0, std::floor(credits))), " ")
                    .w(text::credits));
  out.push_back(Said::words(text::pay_amount));
  out.push_back(Said::words(text::back));
  return out;
}

// The machine's name on the floor, or words for one without.
Said machine_name(const Machine& m) {
  return m.settings.floor_machine_id.empty() ? Said::words(text::this_machine)
                                             : Said::value(m.settings.floor_machine_id);
}

// "Label<TAB>value": a line of two columns.
Said row(std::string_view label, Said value) { return Said::words(label).v("\t") + value; }

std::vector<Said> receipt_lines(const Machine& m) {
  // Read from the stored receipt and not from the seat, so the page shows what was paid at the
  // time it was paid.
  const PayoutReceipt& r = m.service.receipt;
  return {row(text::date, Said::value(date_text(r.time_ms, utc_offset(m)))),
          row(text::machine, machine_name(m)), row(text::seat, Said::value(std::to_string(r.seat))),
          row(W_("Amount"), Said::value(number_text(r.amount))),
          row(text::receipt_number, Said::value(number_text(r.number)))};
}

Said known(const std::string& value) {
  return value.empty() ? Said::words(text::unknown) : Said::value(value);
}

std::vector<Said> about_lines(const Machine& m) {
  const ServiceState& sv = m.service;
  std::vector<Said> out;
  out.push_back(row(text::version, known(sv.version)));
  out.push_back(row(text::program_check, m.program_locked
                                             ? Said::words(text::failed).v(" ", m.program_fault)
                                             : Said::words(text::passed)));
  out.push_back(row(text::program_hash, known(sv.program_hash)));
  if (!m.books) {
    out.push_back(row(text::books, Said::words(text::books_none)));
  } else {
    const Balance b = m.books->balance();
    out.push_back(
        row(text::books, b.balanced() ? Said::words(text::books_hold) : Said::value(b.failures())));
    const std::string problem = m.books->problem();
    out.push_back(row(text::books_writing,
                      problem.empty() ? Said::words(text::books_written) : Said::value(problem)));
  }
  // The floor link's state is one of its few fixed words (floor_link/machine_floor.cpp).
  out.push_back(row(text::floor_link, Said::words(sv.floor_link)));
  out.push_back(row(text::machine, machine_name(m)));
  return out;
}

std::vector<Said> settings_page_lines(const Machine& m) {
  std::vector<Said> out;
  for (const SettingText& t : settings_lines_of(m.settings)) {
    const bool secret = t.secret != SecretKind::no;
    // A secret's value is one of the words shipped, set or off.
    Said l = Said::value(std::string(t.key), "\t") +
             (secret ? Said::words(t.value).v("  ").w(text::secret_line) : Said::value(t.value));
    // change_setting() keeps one entry at most for a key, so a line gets one waiting value at
    // most.
    for (const auto& [key, value] : m.service.pending)
      if (key == t.key)
        l += Said::value("  ").w(text::next_start).v(" ") +
             (secret ? Said::words(value) : Said::value(value));
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<Said> input_page_lines(const Machine& m) {
  std::vector<Said> out;
  for (const InputLine& l : input_lines(m.settings)) {
    Said state = Said::value("-"), when = Said::words(text::never);
    if (l.key) {
      const auto i = static_cast<std::size_t>(*l.key);
      state = Said::words(m.service.inputs_down[i] ? text::down : text::up);
      when = seconds_text(m.service.last_edge_us[i]);
    }
    out.push_back(l.name + Said::value("\t") + state + Said::value("\t") + when);
  }
  return out;
}

// The one source of a page's lines: service_view() draws them, and line_count() sets the cursor's
// limit by them. The handlers that act on a cursor rely on the order made here.
std::vector<Said> lines_of(const Machine& m) {
  switch (m.service.page) {
    case ServicePage::main: {
      std::vector<Said> out;
      for (const MainLine& l : kMainLines) out.push_back(Said::words(l.text));
      return out;
    }
    case ServicePage::inputs:
      return input_page_lines(m);
    case ServicePage::sounds: {
      // The sounds by their own names.
      std::vector<Said> out;
      for (const SoundInfo& s : m.engine.assets().sounds) out.push_back(Said::value(s.name));
      return out;
    }
    // These pages have no lines, so the cursor cannot move on them and a click selects nothing.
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

// Builds the page's lines in full to count them, so the count cannot differ from what is drawn.
int line_count(const Machine& m) { return static_cast<int>(lines_of(m).size()); }

// --- The frame ---

std::int64_t frame_time_us(const Machine& m) {
  // A frame rate of 0 or less counts as 30, which also keeps the division below from dividing by
  // zero. Frame 90 at 30 frames a second is 3000000 microseconds.
  const std::int64_t fps = m.settings.frame_rate > 0 ? m.settings.frame_rate : 30;
  return m.engine.frame() * 1000000 / fps;
}

// Each key's last edge: the cabinet's keys at their own times, the others at the frame's.
void note_edges(Machine& m, const InputState& in) {
  ServiceState& sv = m.service;
  // Keys that came with edges of their own are marked, so that the comparison below does not
  // replace their exact time with the frame's.
  std::bitset<kKeyCount> timed;
  for (const KeyEdge& e : in.edges) {
    const auto i = static_cast<std::size_t>(e.key);
    sv.last_edge_us[i] = e.at_us;
    sv.inputs_down[i] = e.down;
    timed.set(i);
  }
  // The exclusive or leaves the keys whose state differs from the last frame, pressed or released.
  const std::bitset<kKeyCount> changed = (in.keys ^ sv.keys_before) & ~timed;
  if (changed.any()) {
    // A negative input time means that none was given; the time is then worked out from the frame
    // number.
    const std::int64_t now = in.time_us >= 0 ? in.time_us : frame_time_us(m);
    for (std::size_t i = 0; i < changed.size(); ++i)
      if (changed[i]) {
        sv.last_edge_us[i] = now;
        sv.inputs_down[i] = in.keys[i];
      }
  }
}

// True in the first frame of a press only, so a held key moves the cursor by one line. It needs
// keys_before to hold the last frame's keys, which is why service_menu_frame() updates that after
// the menu has run.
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
    // A click is matched against the window as it stands after this frame's Up or Down has moved
    // the cursor.
    const int first = first_shown(m);
    for (int k = 0; k < kServiceLinesShown && first + k < n; ++k)
      if (service_line_box(k).contains(in.mouse_x, in.mouse_y)) {
        sv.cursor = first + k;
        select(m);
        // Leaves at once, so that Enter or Escape in the same frame does not act on top of the
        // click.
        return;
      }
  }
  if (pressed(sv, in, Key::Enter)) return select(m);
  if (pressed(sv, in, Key::Escape)) return back(m);
}

// The service button and the door: what opens and closes the menu.
void open_or_close(Machine& m) {
  ServiceState& sv = m.service;
  // Takes the waiting presses and sets the count to 0, so that each press is acted on once.
  const int presses = std::exchange(sv.service_presses, 0);
  // Only a menu opened with the service key depends on the door; one opened by the statistics code
  // stays open. The door closes the menu on the receipt page too, and the presses already taken
  // are dropped.
  if (sv.open && sv.opener == ServiceOpener::service_key && !m.cabinet.door_open) {
    close_service_menu(m);  // the door shut on an open menu
    return;
  }
  // Each press is handled in turn against the state left by the one before: two presses in one
  // frame with the door open open the menu and close it again.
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
  // Opening an open menu changes nothing: it keeps its page and its opener, and no second event is
  // booked.
  if (sv.open) return;
  sv.open = true;
  sv.opener = how;
  sv.page = ServicePage::main;
  sv.cursor = sv.main_cursor = 0;
  sv.message.clear();
  sv.confirm_line = -1;
  sv.opened_frame = m.engine.frame();
  // Keeps the menu from taking the keys that are down in the frame that opened it.
  // service_menu_frame() clears this after skipping the menu's keys once.
  sv.fresh = true;
  book_event(m, EventKind::service_opened,
             {{"by", how == ServiceOpener::service_key ? "service_key" : "statistics_code"}});
}

void close_service_menu(Machine& m) {
  ServiceState& sv = m.service;
  // Several paths can ask for the close, and this test makes sure that one closing books one
  // event.
  if (!sv.open) return;
  sv.open = false;
  book_event(m, EventKind::service_closed);
}

bool service_menu_frame(Machine& m, const InputState& in, InputState& board_input) {
  ServiceState& sv = m.service;
  // Taken before anything can open or close the menu, so that the test further down sees a close
  // by the door or the button as well as one by a key.
  const bool was_open = sv.open;
  open_or_close(m);
  // Runs while keys_before still holds the last frame's keys, and also with the menu closed, so
  // that the input test has up-to-date times as soon as it is opened.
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
    // Keys still held when the menu closes are kept from the board until they are released.
    // Without this, the Escape that closed the menu would reach the game in the same frame.
    sv.swallowed = in.keys;
    sv.left_swallowed = left;
  } else if (!sv.open) {
    sv.swallowed &= in.keys;  // a key released reaches the board again
    sv.left_swallowed = sv.left_swallowed && left;
  }
  // Comes after every use of the old values above; earlier, pressed() would find no new key.
  sv.keys_before = in.keys;
  sv.left_before = left;
  // False means that the board can use the real input, and board_input is left untouched. True
  // means that board_input holds what the board is to see.
  if (!sv.open && sv.swallowed.none() && !sv.left_swallowed) return false;
  board_input = in;
  if (sv.open) {
    // With the menu open the board gets no keys, buttons or edges; the rest of the input, such as
    // the mouse position, passes through.
    board_input.keys.reset();
    board_input.buttons = {};
    board_input.edges.clear();
  } else {
    board_input.keys &= ~sv.swallowed;
    if (sv.left_swallowed) board_input.buttons[static_cast<std::size_t>(MouseButton::left)] = false;
  }
  return true;
}

// An open main page gives "service", an open meters page "service/meters", and a closed menu
// "board".
std::string service_screen_name(const Machine& m) {
  if (!m.service.open) return "board";
  const PageInfo& p = info(m.service.page);
  return p.name.empty() ? "service" : "service/" + std::string(p.name);
}

ServiceView service_view(const Machine& m) {
  // Puts together all that is drawn from the state alone and changes nothing. A message left by an
  // action comes before the help text of the input and settings pages, which fills in only when
  // there is none.
  const ServiceState& sv = m.service;
  ServiceView v;
  v.page = sv.page;
  v.title = Said::words(info(sv.page).title);
  v.lines = lines_of(m);
  v.cursor = sv.cursor;
  v.first = first_shown(m);
  v.message = sv.message;
  v.hint = Said::words(sv.page == ServicePage::receipt ? text::hint_receipt : text::hint);
  if (sv.page == ServicePage::receipt) v.cursor = -1;  // a receipt has nothing to choose
  if (sv.page == ServicePage::inputs && v.message.empty())
    v.message = Said::words(text::inputs_help);
  if (sv.page == ServicePage::settings && v.message.empty()) {
    const std::vector<SettingText> all = settings_lines_of(m.settings);
    if (const SettingText* t = setting_at(all, sv.cursor)) {
      v.message = Said::words(t->meaning).v("\n").w(text::allowed).v(" ");
      v.message += t->allowed_words;
    }
  }
  if (sv.page == ServicePage::screen) v.message = Said::words(text::screen_help);
  if (sv.page == ServicePage::lamps) {
    v.message = Said::words(text::lamps_help);
    // Each lamp stays lit for three frames, counted from the opening of the menu, and the chase
    // starts again after 24: at 75 frames, 75 / 3 = 25, which gives lamp 1.
    v.lamp = static_cast<int>((m.engine.frame() - sv.opened_frame) / 3 % 24);
  }
  return v;
}

// Each line starts 34 below the one before, so index 0 is at 150 and index 2 at 218. The index
// counts from the top of the window, not of the list, and menu_keys() adds the first shown line to
// it.
ServiceBox service_line_box(int shown_index) { return {160, 150 + 34.0 * shown_index, 704, 32}; }

}  // namespace fr
