// The machine state store and the square table.

#include "state/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "state/squares.h"

namespace fr {
namespace {

// Resolves a stored name to its value. An unknown name is reported as a failure and read as 0, so
// the empty reference is not dereferenced. The failure stands even where the caller wanted 0.
double get(Store& s, ControllerLocals& l, std::string_view name) {
  auto ref = parse_value_ref(name);
  EXPECT_TRUE(ref) << name;
  return ref ? value_at(*ref, s, l) : 0;
}

TEST(Store, StartValues) {
  Store s;
  ControllerLocals l;
  const std::pair<std::string_view, double> cases[] = {
      {"sotien1", 2000},   {"sotien2", 2000},     {"sotien3", 2000},
      {"diemtrung2", 0},   {"doanbasa", 1},       {"doanbasb", 0},
      {"doanbasc", 0},     {"tiendutru", 600000}, {"tiendutrumax", 999999999},
      {"phigame", 1},      {"doanhthu", 0},       {"tinhtien", 1},
      {"chophepban", 1},   {"cambas", 0},         {"clock", 0},
      {"avd0", 0},         {"cvd23", 0},          {"vd12", 0},
      {"vd[12]", 0},       {"bgoisang23", 0},     {"rand3", 0},
      {"rand5", 0},        {"hinhquay[0]", 1},    {"hinhquay[5]", 13},
      {"hinhquay8[0]", 8}, {"hinhquay8[1]", 44},  {"hinhquay8[5]", 48},
      {"hinhantao[1]", 3}, {"hinhantao2[0]", 2},  {"hinhantao2[5]", 12},
  };
  for (auto [name, want] : cases) EXPECT_EQ(get(s, l, name), want) << name;
}

TEST(Store, LampTablesFollowTheirGroup) {
  Store s;
  const std::array<double, 6>* tables[] = {
      &s.lamp_frames_group1, &s.lamp_frames_group2, &s.lamp_frames_group3, &s.lamp_frames_group4,
      &s.lamp_frames_group5, &s.lamp_frames_group6, &s.lamp_frames_group7, &s.lamp_frames_group8};
  for (int g = 1; g <= 8; ++g) {
    // Entry 0 is the group number and the other five form a run of their own: group 1 holds 9 to
    // 13 (5 * 1 + 3 + i) and group 8 holds 44 to 48, so no two groups share a number.
    const auto& t = *tables[g - 1];
    EXPECT_EQ(t[0], g);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(t[static_cast<std::size_t>(i)], 5 * g + 3 + i);
  }
}

// Numbers every value through the spans of field_values, then reads them back in the same table
// order. If two fields shared storage, the later write would replace the earlier number and the
// second pass would fail at the earlier field.
TEST(Store, EveryNameIsUniqueAndReachesItsOwnValue) {
  std::set<std::string> names;
  Store s;
  ControllerLocals l;
  double marker = 1;
  for (const FieldInfo& f : field_table()) {
    EXPECT_TRUE(names.insert(f.name).second) << "twice: " << f.name;
    // Compares addresses, so the lookup must return this very table entry and not another one of
    // the same name.
    EXPECT_EQ(find_field(f.name), &f);
    for (double& v : field_values(f, s, l)) v = marker++;
  }
  // Writing every value with a distinct number and reading it back finds no overlap.
  marker = 1;
  for (const FieldInfo& f : field_table())
    for (double v : field_values(f, s, l)) EXPECT_EQ(v, marker++) << f.name;
}

TEST(Store, NumberedScalarsSkipTheBonusSquaresOnlyForBets) {
  // Squares 9 and 21 take no bets, so these families have no scalar for them, and the numbering
  // goes on at 22 without closing the gap.
  for (std::string_view family : {"avd", "bvd", "cvd", "vd"}) {
    EXPECT_EQ(find_field(std::string(family) + "9"), nullptr) << family;
    EXPECT_EQ(find_field(std::string(family) + "21"), nullptr) << family;
    EXPECT_NE(find_field(std::string(family) + "22"), nullptr) << family;
  }
  EXPECT_NE(find_field("agoisang9"), nullptr);
  EXPECT_NE(find_field("bgoisang21"), nullptr);
}

TEST(Store, NamedScalarAndArrayElementAreDifferentValues) {
  Store s;
  ControllerLocals l;
  // value_at returns a reference, so the assignment writes into the store itself. The bracket
  // alone decides which array is reached.
  value_at(*parse_value_ref("vd12"), s, l) = 4;
  value_at(*parse_value_ref("vd[12]"), s, l) = 9;
  EXPECT_EQ(s.active_seat_stakes[12], 4);
  EXPECT_EQ(s.square_stakes[12], 9);
}

TEST(Store, BadNamesAreRefused) {
  // Covers an index past either end, a missing, unclosed or malformed index, an array without an
  // index, a scalar with one, and a bet scalar of a bonus square. The limit is each array's own:
  // mbas ends at 22, avd at 23.
  for (std::string_view bad : {"nosuchfield", "avd[24]", "avd[-1]", "avd[]", "avd[1", "avd",
                               "sotien1[0]", "avd9", "mbas[23]", "avd[1x]"})
    EXPECT_FALSE(parse_value_ref(bad)) << bad;
  EXPECT_TRUE(parse_value_ref("mbas[22]"));
}

TEST(Squares, LookupsByPositionButtonAndKey) {
  EXPECT_EQ(square_of_light_position(1), 0);
  EXPECT_EQ(square(0).lamp, (Point{270, 200}));
  EXPECT_EQ(square_of_light_position(24), 23);
  EXPECT_EQ(square(23).lamp, (Point{270, 275}));
  // Light positions run from 1 to 24, one above the square number. Anything outside that or not
  // whole gives no square; 7.5 is not rounded to a neighbour.
  EXPECT_FALSE(square_of_light_position(0));
  EXPECT_FALSE(square_of_light_position(25));
  EXPECT_FALSE(square_of_light_position(7.5));
  EXPECT_EQ(square_of_button("cup1"), 3);
  EXPECT_EQ(square_of_button("mancau1"), 23);
  EXPECT_FALSE(square_of_button("cup3"));
  EXPECT_EQ(square_of_key(Key::X), 22);
  EXPECT_EQ(square_of_key(Key::P), 10);
  // The 22 squares that take bets use 22 of the 26 letters; these four are left over.
  for (Key k : {Key::B, Key::M, Key::N, Key::V}) EXPECT_FALSE(square_of_key(k));
}

TEST(Squares, TheRingAndItsColumns) {
  // Corners, the middle of each side, and the geometry rule for every square.
  EXPECT_EQ(square(6).lamp, (Point{750, 200}));
  EXPECT_EQ(square(12).lamp, (Point{750, 650}));
  EXPECT_EQ(square(18).lamp, (Point{270, 650}));
  EXPECT_EQ(square(9).lamp, (Point{750, 425}));
  EXPECT_EQ(square(21).lamp, (Point{270, 425}));
  std::set<std::pair<double, double>> points;
  for (int s = 0; s < kSquares; ++s) {
    const SquareInfo& q = square(s);
    EXPECT_EQ(q.light_position, s + 1);
    // Groups repeat every eight squares: 0, 8 and 16 are in group 1, and 23 is in group 8 (23 % 8
    // + 1).
    EXPECT_EQ(q.group, s % 8 + 1);
    EXPECT_EQ(square_at_lamp_point(q.lamp), s);
    points.insert({q.lamp.x, q.lamp.y});
    if (is_bonus_square(s)) {
      EXPECT_TRUE(q.button.empty());
      EXPECT_EQ(q.multiplier, 0);
      EXPECT_FALSE(q.key);
      EXPECT_EQ(q.label, "x2");
    } else {
      EXPECT_EQ(square_of_button(q.button), s);
      // The key may be dereferenced only in this branch, since a bonus square has none.
      EXPECT_EQ(square_of_key(*q.key), s);
      EXPECT_GE(q.multiplier, 2);
      EXPECT_LE(q.multiplier, 100);
    }
  }
  // The set drops repeated points, so a size of 24 proves that no two lamps share a place.
  EXPECT_EQ(points.size(), 24u);
}

TEST(Squares, MultipliersAndLabelsAsTheBoardShowsThem) {
  // Labels are compared with their trailing spaces, which differ even between squares of equal
  // multiplier (8 and 23). Square 17 shows "x?" although its multiplier is 2.
  const std::tuple<int, int, std::string_view> cases[] = {
      {0, 5, "x5:    "},   {3, 100, "x100:  "}, {8, 10, "x10:  "},
      {12, 30, "x30:   "}, {15, 50, "x50:  "},  {17, 2, "x?:   "},
      {18, 10, "x10:  "},  {22, 40, "x40:   "}, {23, 10, "x10:   "},
  };
  for (auto [s, mult, label] : cases) {
    EXPECT_EQ(multiplier(s), mult) << s;
    EXPECT_EQ(square(s).label, label) << s;
  }
}

}  // namespace
}  // namespace fr

namespace fr {
namespace {

// docs/state.md is generated from the field table; a change of the table must regenerate it
// (fruitring-run --glossary > docs/state.md).
TEST(Glossary, CheckedInFileIsCurrent) {
  std::ifstream in(std::string(FRUITRING_SOURCE_DIR) + "/docs/state.md");
  // Stops here if the file cannot be opened, so that an empty text is not compared with the
  // glossary.
  ASSERT_TRUE(in) << "docs/state.md is missing";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), field_glossary()) << "regenerate with: fruitring-run --glossary > docs/state.md";
}

// Every field has an English C++ name of its own and a meaning; no two stored names collide.
TEST(Glossary, EveryFieldHasAMemberNameAndAMeaning) {
  std::set<std::string> stored, members;
  for (const FieldInfo& f : field_table()) {
    EXPECT_TRUE(stored.insert(f.name).second) << f.name;
    // The suffix keeps the two homes apart: the store and the locals may each have a member of the
    // same name, but neither may have it twice.
    EXPECT_TRUE(members.insert(f.member + (f.home == Home::locals ? " (locals)" : "")).second)
        << f.member;
    EXPECT_FALSE(f.meaning.empty()) << f.name;
    EXPECT_NE(f.member, f.name) << "the C++ name repeats the stored name " << f.name;
  }
}

}  // namespace
}  // namespace fr
