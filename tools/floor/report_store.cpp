/*
 * Keeps totals per machine and hour, so that reports need not add up the journal. The migration
 * creates the table and fills it from records already stored. For new ones copy_hours loads a
 * batch into a temporary table, and the statement from hourly_update adds those rows to the
 * totals. Both must run in one transaction, in that order, because the temporary rows vanish at
 * commit.
 */
#include "floor/report_store.h"

#include <array>
#include <string_view>

#include "books/events.h"

namespace fr::floor {

// Needs machines, records and floor_settings to exist. The backfill sums only changes of seat 0,
// gives 0 for a meter that never changed in the hour, and leaves alerts at 0. The CASE is there
// because jsonb_array_elements fails on anything but an array; a missing delta takes the empty
// list as well.
const char* const kHourlyMigration = R"sql(
CREATE TABLE hourly(
  hour timestamptz NOT NULL,
  machine text NOT NULL REFERENCES machines(id),
  games double precision NOT NULL DEFAULT 0,
  hits double precision NOT NULL DEFAULT 0,
  stakes double precision NOT NULL DEFAULT 0,
  paid double precision NOT NULL DEFAULT 0,
  fee_revenue double precision NOT NULL DEFAULT 0,
  overflow_revenue double precision NOT NULL DEFAULT 0,
  coins_in double precision NOT NULL DEFAULT 0,
  credit_in double precision NOT NULL DEFAULT 0,
  credit_out double precision NOT NULL DEFAULT 0,
  door_opens double precision NOT NULL DEFAULT 0,
  alerts double precision NOT NULL DEFAULT 0,
  PRIMARY KEY(hour, machine));
CREATE INDEX hourly_by_machine ON hourly(machine, hour);
INSERT INTO floor_settings VALUES('shifts', 'early 6, late 14, night 22');
INSERT INTO hourly(hour, machine, games, hits, stakes, paid, fee_revenue, overflow_revenue,
  coins_in, credit_in, credit_out, door_opens, alerts)
SELECT date_trunc('hour', to_timestamp(r.time / 1000.0)), r.machine,
  coalesce(sum(v.c) FILTER (WHERE v.n = 'games'), 0), coalesce(sum(v.c) FILTER (WHERE v.n = 'games_won'), 0),
  coalesce(sum(v.c) FILTER (WHERE v.n = 'bet'), 0), coalesce(sum(v.c) FILTER (WHERE v.n = 'won'), 0),
  coalesce(sum(v.c) FILTER (WHERE v.n = 'fee_revenue'), 0), coalesce(sum(v.c) FILTER (WHERE v.n = 'overflow_revenue'), 0),
  coalesce(sum(v.c) FILTER (WHERE v.n = 'coins_in'), 0), coalesce(sum(v.c) FILTER (WHERE v.n = 'credit_in'), 0),
  coalesce(sum(v.c) FILTER (WHERE v.n = 'credit_out'), 0), coalesce(sum(v.c) FILTER (WHERE v.n = 'door_opens'), 0), 0
FROM records r, LATERAL (
  SELECT d->>'name' AS n, (d->>'change')::double precision AS c
  FROM jsonb_array_elements(CASE WHEN jsonb_typeof(r.body->'delta') = 'array'
                            THEN r.body->'delta' ELSE '[]' END) d
  WHERE (d->>'seat')::integer = 0) v
GROUP BY 1, 2;
)sql";

namespace {

// The column of a meter's changes, or -1 for a meter the reports do not sum.
int column_of(std::string_view meter) {
  // A column with an empty meter name is skipped, so a meter sent with an empty name cannot match
  // it.
  for (std::size_t i = 0; i < kHourValues; ++i)
    if (*kHourColumns[i].meter && meter == kHourColumns[i].meter) return static_cast<int>(i);
  return -1;
}

bool is_alert_event(const std::string& kind) {
  const EventInfo* e = find_event(kind);
  // A kind that find_event does not know counts as no alert.
  return e && e->alert != EventAlert::no;
}

}  // namespace

void copy_hours(pqxx::work& w, const std::vector<std::pair<std::string, RecordMessage>>& records) {
  // The table belongs to the connection and outlives the transaction, so later batches find it
  // already there but empty.
  std::string create =
      "CREATE TEMP TABLE IF NOT EXISTS incoming_hours(machine text, "
      "generation bigint, seq bigint, time bigint";
  std::vector<std::string> names{"machine", "generation", "seq", "time"};
  for (const HourColumn& c : kHourColumns) {
    create += std::string(", ") + c.column + " double precision";
    names.emplace_back(c.column);
  }
  w.exec(create + ") ON COMMIT DELETE ROWS");
  // While this stream is open the transaction can run no other statement, hence complete() at the
  // end.
  pqxx::stream_to copy(w, "incoming_hours", names);
  for (const auto& [machine, r] : records) {
    std::array<double, kHourValues> v{};
    bool any = false;
    // Only seat 0 is summed, as in the migration. A meter listed twice in one record adds up.
    for (const MeterValue& d : r.delta)
      if (const int c = d.seat == 0 ? column_of(d.name) : -1; c >= 0 && d.value != 0) {
        v[static_cast<std::size_t>(c)] += d.value;
        any = true;
      }
    if (r.type == "event" && is_alert_event(r.event_kind)) {
      // Alerts have to be the last of kHourColumns for this index to be right.
      v[kHourValues - 1] = 1;
      any = true;
    }
    // Records that change no total are left out, which keeps the batch small.
    if (!any) continue;
    static_assert(kHourValues == 11, "a column of kHourColumns is a value of the COPY below");
    // The order must follow names: the four keys, then the values as in kHourColumns.
    copy << std::make_tuple(machine, r.generation, r.seq, r.time, v[0], v[1], v[2], v[3], v[4],
                            v[5], v[6], v[7], v[8], v[9], v[10]);
  }
  copy.complete();
}

// Built once, on the first call. It reads from fresh, which the caller's statement must provide,
// and counts only rows whose machine, generation and seq appear there.
const std::string& hourly_update() {
  static const std::string sql = [] {
    std::string cols, sums, adds;
    for (const HourColumn& c : kHourColumns) {
      const std::string n = c.column;
      cols += ", " + n;
      sums += ", sum(" + n + ")";
      // For games this gives games = hourly.games + excluded.games, so an hour at 10 with 3 new
      // ones becomes 13.
      adds += (adds.empty() ? "" : ", ") + n + " = hourly." + n + " + excluded." + n;
    }
    // Grouping comes first because one upsert may not touch the same row twice. The fixed order
    // makes concurrent batches lock rows in the same sequence, which avoids deadlocks.
    return "INSERT INTO hourly(hour, machine" + cols +
           ") SELECT date_trunc('hour', to_timestamp(i.time / 1000.0)), i.machine" + sums +
           " FROM incoming_hours i JOIN fresh USING (machine, generation, seq) GROUP BY 1, 2 "
           "ORDER BY 1, 2 ON CONFLICT(hour, machine) DO UPDATE SET " +
           adds;
  }();
  return sql;
}

}  // namespace fr::floor
