/*
 * Tests the wave-table catalogue that TableDefs holds, both inside a Velkaris instance and
 * standing alone. kCatalogue lists every entry's menu position (sort id), table id, category and
 * name, and every lookup, by id or by sort id, must agree with the sorted list. The three user
 * rows, ids 65531 to 65533 at positions 38 to 40, take their names from the instance's wave slots
 * 0 to 2, so loading or clearing a slot changes what name lookups return. Unknown ids or positions
 * give null, an empty name or kNoTable, and the catalogue stays at 41 entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tabledefinitions.h"
#include "velkaris.h"

namespace {

// One expected entry. sort and id match up to position 10; from position 11 on they differ,
// because DW-6000 (id 37) is placed before DW-8000 (id 11).
struct Row {
  int sort;
  int id;
  int category;
  const char* name;
};

// The catalogue as the menu shows it; the user rows carry the names of empty slots.
const Row kCatalogue[] = {
    {0, 0, 0, "Saw"},
    {1, 1, 0, "Pulse"},
    {2, 2, 0, "Full PWM"},
    {3, 3, 0, "Tri"},
    {4, 4, 0, "Sine"},
    {5, 5, 0, "Sine-Tri-Square-Saw"},
    {6, 6, 0, "Saw-Square"},
    {7, 7, 0, "Saw-Sine"},
    {8, 8, 0, "Saw-Tri"},
    {9, 9, 0, "Square-Tri"},
    {10, 10, 0, "Square-Sine"},
    {11, 37, 0, "DW-6000"},
    {12, 11, 0, "DW-8000"},
    {13, 12, 1, "Dirac Meltdown"},
    {14, 13, 1, "Odd"},
    {15, 14, 1, "Even"},
    {16, 15, 1, "Even to Odd"},
    {17, 16, 1, "Primes"},
    {18, 17, 1, "Octaves"},
    {19, 18, 1, "Frequency Up"},
    {20, 19, 1, "Phased Saw"},
    {21, 20, 1, "Drawbar Full"},
    {22, 21, 1, "Drawbar Mixed"},
    {23, 22, 2, "Acoustic Piano"},
    {24, 23, 2, "Pianet"},
    {25, 24, 2, "Slap Low"},
    {26, 25, 2, "Slap High"},
    {27, 26, 2, "Re-PWM"},
    {28, 27, 2, "Resonance 1"},
    {29, 28, 2, "Resonance 2"},
    {30, 29, 2, "MP4 Cross Modulation"},
    {31, 30, 2, "Formant Shift"},
    {32, 31, 2, "A-O-E"},
    {33, 32, 2, "Geesh"},
    {34, 33, 2, "TD 'Teh'"},
    {35, 34, 2, "Texture 1"},
    {36, 35, 2, "Texture 2"},
    {37, 36, 2, "Ladies & Gentlemen"},
    {38, 65531, 3, ""},
    {39, 65532, 3, ""},
    {40, 65533, 3, ""},
};

// Fills a user slot with 2048 samples of 0.25 under the given name; only the name matters to these
// tests.
void loadUserWave(Velkaris& v, int slot, const std::string& name) {
  std::vector<double> samples(2048, 0.25);
  v.waves[slot].putFrom(samples.data(), 2048, name);
}

// Each row is checked through the sorted list, keyed by sort id, and through all four lookups. A
// mapping between position and id that disagrees in either direction therefore fails.
TEST(TableDefs, MatchesTheCatalogueRowByRow) {
  Velkaris v;
  TableDefs& defs = v.tableDefs;
  ASSERT_EQ(defs.getNumTables(), 41);
  const auto& list = defs.getAllTablesSorted();
  ASSERT_EQ(list.size(), 41u);
  for (const Row& r : kCatalogue) {
    SCOPED_TRACE(r.sort);
    const auto it = list.find(static_cast<uint16_t>(r.sort));
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->second.sortId, r.sort);
    EXPECT_EQ(it->second.id, r.id);
    EXPECT_EQ(it->second.category, r.category);
    ASSERT_NE(it->second.name, nullptr);
    EXPECT_STREQ(it->second.name, r.name);
    // Every lookup agrees with the list.
    const TableDef* bySort = defs.getTableBySortId(static_cast<unsigned short>(r.sort));
    ASSERT_NE(bySort, nullptr);
    EXPECT_EQ(bySort->id, r.id);
    EXPECT_STREQ(defs.getTableNameBySortId(static_cast<unsigned short>(r.sort)), r.name);
    EXPECT_EQ(defs.getIdBySortId(static_cast<unsigned short>(r.sort)), r.id);
    const TableDef* byId = defs.getTable(static_cast<unsigned short>(r.id));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->sortId, r.sort);
    EXPECT_STREQ(defs.getTableName(static_cast<unsigned short>(r.id)), r.name);
  }
}

// Categories are entries of the same shape with their own category field at 0; the user category
// id 3 is the category of the three user rows.
TEST(TableDefs, HasFourCategories) {
  Velkaris v;
  const auto& cats = v.tableDefs.getAllCategoriesSorted();
  const char* names[] = {"Standard Waveforms", "Additive Synthesis", "Resynthesis", "User-Defined"};
  ASSERT_EQ(cats.size(), 4u);
  for (uint16_t c = 0; c < 4; ++c) {
    EXPECT_EQ(cats.at(c).id, c);
    EXPECT_EQ(cats.at(c).sortId, c);
    EXPECT_EQ(cats.at(c).category, 0);
    EXPECT_STREQ(cats.at(c).name, names[c]);
  }
  EXPECT_EQ(v.tableDefs.getUserCategoryId(), 3);
}

// Ids 38 and 39 lie between the last built-in id 37 and the user ids, and 65530 and 65534 border
// the user range. The final counts show that failed lookups add no entries.
TEST(TableDefs, UnknownIdsAndPositionsFindNothingAndInsertNothing) {
  Velkaris v;
  TableDefs& defs = v.tableDefs;
  for (unsigned short id : {38, 39, 100, 65530, 65534, 65535}) {
    EXPECT_EQ(defs.getTable(id), nullptr) << id;
    EXPECT_STREQ(defs.getTableName(id), "") << id;
  }
  for (unsigned short s : {41, 42, 1000, 65535}) {
    EXPECT_EQ(defs.getTableBySortId(s), nullptr) << s;
    EXPECT_STREQ(defs.getTableNameBySortId(s), "") << s;
    EXPECT_EQ(defs.getIdBySortId(s), TableDefs::kNoTable) << s;
  }
  EXPECT_EQ(defs.getNumTables(), 41);
  EXPECT_EQ(defs.getAllTablesSorted().size(), 41u);
}

// Slot 0 feeds id 65531 at position 38 and slot 2 feeds position 40; slot 1 stays unloaded, so its
// name stays empty.
TEST(TableDefs, UserEntriesFollowTheSlots) {
  Velkaris v;
  TableDefs& defs = v.tableDefs;
  EXPECT_STREQ(defs.getTableName(65531), "");
  loadUserWave(v, 0, "strings.wav");
  loadUserWave(v, 2, "bells.syx");
  EXPECT_STREQ(defs.getTableName(65531), "strings.wav");
  EXPECT_STREQ(defs.getTableName(65532), "");
  EXPECT_STREQ(defs.getTableNameBySortId(40), "bells.syx");
  EXPECT_STREQ(defs.getAllTablesSorted().at(38).name, "strings.wav");

  v.waves[0].clear();
  EXPECT_STREQ(defs.getTableName(65531), "");
  EXPECT_EQ(defs.getTable(65531)->sortId, 38);  // an empty slot is still an entry
}

TEST(TableDefs, KeepsItsOwnCopyOfUserNames) {
  Velkaris v;
  loadUserWave(v, 1, "a rather long name for a wave table file.wav");
  // The pointer is taken before the wave is replaced and cleared, and read only afterwards.
  const char* name = v.tableDefs.getTableName(65532);
  // Replacing and then emptying the wave frees its text; the name handed out earlier must still
  // be readable until the next lookup.
  loadUserWave(v, 1, "another long name that forces a new allocation.wav");
  v.waves[1].clear();
  EXPECT_STREQ(name, "a rather long name for a wave table file.wav");
  EXPECT_STREQ(v.tableDefs.getTableName(65532), "");
}

// A default-constructed TableDefs has the same 41 entries; its user rows have empty names.
TEST(TableDefs, WorksWithoutAnOwner) {
  TableDefs defs;
  EXPECT_EQ(defs.getNumTables(), 41);
  EXPECT_STREQ(defs.getTableName(37), "DW-6000");
  EXPECT_EQ(defs.getTableBySortId(11)->id, 37);
  EXPECT_STREQ(defs.getTableName(65533), "");
}

// Slot numbers outside 0 to 2, such as -1 and 3, give an empty name.
TEST(VelkarisUserWaves, NameIsTheSlotsWaveName) {
  Velkaris v;
  EXPECT_EQ(v.getUserWaveName(0), "");
  loadUserWave(v, 2, "pad.wav");
  EXPECT_EQ(v.getUserWaveName(2), "pad.wav");
  EXPECT_EQ(v.getUserWaveName(-1), "");
  EXPECT_EQ(v.getUserWaveName(3), "");
}

}  // namespace
