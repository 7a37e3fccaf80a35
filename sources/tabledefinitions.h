#pragma once
// The catalogue of wave tables an oscillator can select.
#include <cstdint>
#include <map>
#include <string>

class Velkaris;

// Wave-table ids: 0..37 the built-in tables, 65531..65533 the three user-wave slots.
enum eROMTable : unsigned int {
  eROMTable_Saw = 0,
  eROMTable_Pulse = 1,
  eROMTable_FullPWM = 2,
  eROMTable_Tri = 3,
  eROMTable_Sine = 4,
  eROMTable_SineTriSquareSaw = 5,
  eROMTable_SawSquare = 6,
  eROMTable_SawSine = 7,
  eROMTable_SawTri = 8,
  eROMTable_SquareTri = 9,
  eROMTable_SquareSine = 10,
  eROMTable_DW8000 = 11,
  eROMTable_DiracMeltdown = 12,
  eROMTable_Odd = 13,
  eROMTable_Even = 14,
  eROMTable_EvenToOdd = 15,
  eROMTable_Primes = 16,
  eROMTable_Octaves = 17,
  eROMTable_FrequencyUp = 18,
  eROMTable_PhasedSaw = 19,
  eROMTable_DrawbarFull = 20,
  eROMTable_DrawbarMixed = 21,
  eROMTable_AcousticPiano = 22,
  eROMTable_Pianet = 23,
  eROMTable_SlapLow = 24,
  eROMTable_SlapHigh = 25,
  eROMTable_RePWM = 26,
  eROMTable_Resonance1 = 27,
  eROMTable_Resonance2 = 28,
  eROMTable_MP4CrossModulation = 29,
  eROMTable_FormantShift = 30,
  eROMTable_AOE = 31,
  eROMTable_Geesh = 32,
  eROMTable_TDTeh = 33,
  eROMTable_Texture1 = 34,
  eROMTable_Texture2 = 35,
  eROMTable_LadiesAndGentlemen = 36,
  eROMTable_DW6000 = 37,
  eROMTable_Count = 38,
  eUserTable1 = 65531,
  eUserTable2 = 65532,
  eUserTable3 = 65533,
};

// One menu entry (or one category). `name` points to text the record does not own: a constant,
// or the catalogue's own copy of a user slot's name.
struct TableDef {
  uint16_t id = 0;
  uint16_t category = 0;
  uint16_t sortId = 0;
  const char* name = "";
};

class TableDefs {
 public:
  using List = std::map<uint16_t, TableDef>;  // by sort position

  static constexpr int kNumROMTables = eROMTable_Count;
  static constexpr int kNumUserTables = 3;
  static constexpr int kNumTables = kNumROMTables + kNumUserTables;  // 41
  static constexpr uint16_t kUserCategory = 3;
  static constexpr uint16_t kNoTable = 0xFFFF;

  TableDefs() = default;
  // Entries point into this object's own name copies.
  TableDefs(const TableDefs&) = delete;
  TableDefs& operator=(const TableDefs&) = delete;

  // Stores the owner (for the user slots' names) and fills both lists.
  void setVelkaris(Velkaris* owner);
  const List& getAllCategoriesSorted();
  const List& getAllTablesSorted();
  // Re-reads the three user slots' names from the owner (copies, so a later change of a wave
  // never leaves the catalogue pointing at freed text).
  void updateUserTables();
  int getNumTables();
  uint16_t getUserCategoryId() const { return kUserCategory; }

  // Lookups refresh the user names first. None / "" when nothing matches; a position of 41 or
  // more finds nothing and inserts nothing.
  const TableDef* getTable(unsigned short id);
  const char* getTableName(unsigned short id);
  const TableDef* getTableBySortId(unsigned short sortId);
  const char* getTableNameBySortId(unsigned short sortId);
  // The id at a position, without refreshing names; kNoTable for a position not in the list.
  unsigned short getIdBySortId(unsigned short sortId);

  // The built-in names in sort order, and the ids in sort order.
  static const char* const kROMTableNames[kNumROMTables];
  static const uint16_t kMapSort2Table[kNumROMTables];

 private:
  void fill();

  Velkaris* owner_ = nullptr;
  List categories_;
  List tables_;
  std::string userNames_[kNumUserTables];
};
