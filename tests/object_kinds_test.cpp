// The table of object kinds: each kind registered under its stored names with its id and its place
// in the frame order, and the engine's objects carrying that id.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "board/board.h"
#include "board/kinds.h"
#include "board/object_table.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

TEST(ObjectKinds, EveryKindIsRegisteredUnderItsNamesWithItsIdAndRank) {
  const KindRegistry& kinds = game_kinds();
  std::set<std::string_view> names;
  int last_rank = -1;
  for (const ObjectRow& row : kObjectRows) {
    std::vector<std::string_view> own;
    if (one_per_square(row.kind)) {
      for (int s = 0; s < kSquares; ++s) {
        const std::string_view n = square_object_name(row.kind, s);
        EXPECT_EQ(n.empty(), !is_bettable_square(s)) << s;
        if (!n.empty()) own.push_back(n);
      }
    } else {
      own.push_back(object_kind_name(row.kind));
    }
    const int rank = frame_rank(row.kind);
    EXPECT_GT(rank, last_rank) << "rows in frame order";
    last_rank = rank;
    for (std::string_view n : own) {
      SCOPED_TRACE(std::string(n));
      EXPECT_TRUE(names.insert(n).second) << "one kind per name";
      const KindRegistry::Kind* k = kinds.find(n);
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->id, static_cast<int>(row.kind));
      EXPECT_EQ(k->rank, rank);
      EXPECT_EQ(k->picture, row.picture);
      EXPECT_EQ(object_kind_named(n), row.kind);
    }
  }
  EXPECT_EQ(object_kind_named("hinh9"), ObjectKind::none);  // the bonus squares have no picture
  EXPECT_EQ(object_kind_named("spr_mattroi"), ObjectKind::none);
}

TEST(ObjectKinds, ObjectsCarryTheirKindAndRunInTheTablesOrder) {
  Machine m;
  use_board_kinds(m);
  // Made against the table's order; a name of no kind comes last whenever it is made.
  m.engine.adopt(std::make_unique<Object>(), "spr_mattroi", 0, 0);
  m.engine.spawn(object_kind_name(ObjectKind::top_up_marker), 0, 0);
  m.engine.spawn(object_kind_name(ObjectKind::sweeper), 0, 0);
  m.engine.spawn(square_object_name(ObjectKind::square_picture, 5), 0, 0);
  m.engine.spawn(object_kind_name(ObjectKind::sun), 0, 0);
  std::vector<ObjectKind> order;
  m.engine.for_each([&](Object& o) { order.push_back(kind_of(o)); });
  EXPECT_EQ(order, (std::vector<ObjectKind>{ObjectKind::sun, ObjectKind::sweeper,
                                            ObjectKind::top_up_marker, ObjectKind::square_picture,
                                            ObjectKind::none}));
}

// Code names kinds by their ids: a stored name written out in the code (to compare, find or make an
// object by it) would be a second place that names the kind. The picture table keeps the pictures'
// own names, some of which are also object names.
TEST(ObjectKinds, NoStoredObjectNameIsWrittenInTheCodeOutsideTheTable) {
  namespace fs = std::filesystem;
  const fs::path root = FRUITRING_SOURCE_DIR;
  std::vector<std::string> quoted;
  for (std::size_t k = 0; k < kObjectKinds; ++k)
    quoted.push_back('"' + std::string(object_kind_name(static_cast<ObjectKind>(k))) + '"');
  const std::set<fs::path> tables = {root / "src/state/object_kinds.def",
                                     root / "src/state/board_assets.cpp"};
  int files = 0;
  for (const fs::path& dir : {root / "src", root / "tools"})
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || tables.contains(e.path())) continue;
      if (ext != ".cpp" && ext != ".h" && ext != ".def") continue;
      ++files;
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        line = line.substr(0, line.find("//"));
        for (const std::string& q : quoted)
          if (line.find(q) != std::string::npos)
            ADD_FAILURE() << fs::relative(e.path(), root).string() << ":" << n << " names " << q;
      }
    }
  EXPECT_GT(files, 100);
}

}  // namespace
}  // namespace fr
