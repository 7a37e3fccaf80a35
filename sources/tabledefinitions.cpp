/*
 * Builds the wave-table catalogue on first use and keeps it: fill creates the four categories and
 * 41 table entries, both keyed by sort position, with 38 built-in tables followed by the three
 * user slots. Every accessor calls fill first, so no list is read empty. Lookups that hand out
 * names also call updateUserTables, which copies the owner's user-wave names and points the user
 * entries at those copies. Until setVelkaris gives an owner, the user names stay "".
 */
#include "tabledefinitions.h"

#include "velkaris.h"

const char* const TableDefs::kROMTableNames[kNumROMTables] = {
    "Saw",            "Pulse",         "Full PWM",      "Tri",
    "Sine",           "Sine-Tri-Square-Saw", "Saw-Square", "Saw-Sine",
    "Saw-Tri",        "Square-Tri",    "Square-Sine",   "DW-6000",
    "DW-8000",        "Dirac Meltdown", "Odd",          "Even",
    "Even to Odd",    "Primes",        "Octaves",       "Frequency Up",
    "Phased Saw",     "Drawbar Full",  "Drawbar Mixed", "Acoustic Piano",
    "Pianet",         "Slap Low",      "Slap High",     "Re-PWM",
    "Resonance 1",    "Resonance 2",   "MP4 Cross Modulation", "Formant Shift",
    "A-O-E",          "Geesh",         "TD 'Teh'",      "Texture 1",
    "Texture 2",      "Ladies & Gentlemen",
};

// DW-6000 (id 37) sorts with the standard waveforms, before DW-8000.
const uint16_t TableDefs::kMapSort2Table[kNumROMTables] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 37, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
};

namespace {
const char* const kCategoryNames[] = {"Standard Waveforms", "Additive Synthesis", "Resynthesis",
                                      "User-Defined"};
}

void TableDefs::setVelkaris(Velkaris* owner) {
  owner_ = owner;
  fill();
  updateUserTables();
}

void TableDefs::fill() {
  if (categories_.empty()) {
    // Category ids equal their sort positions 0..3; position 3 is kUserCategory.
    for (uint16_t c = 0; c < 4; ++c) categories_[c] = TableDef{c, 0, c, kCategoryNames[c]};
  }
  if (tables_.empty()) {
    for (uint16_t s = 0; s < kNumROMTables; ++s) {
      // Sort positions 0..12 are standard waveforms, 13..22 additive and 23..37 resynthesis. For
      // example, position 11 is named "DW-6000" and maps through kMapSort2Table to id 37, in
      // category 0.
      const uint16_t category = s < 13 ? 0 : s < 23 ? 1 : 2;
      tables_[s] = TableDef{kMapSort2Table[s], category, s, kROMTableNames[s]};
    }
    for (uint16_t u = 0; u < kNumUserTables; ++u) {
      const auto s = static_cast<uint16_t>(kNumROMTables + u);
      // User slots sit at positions 38..40 with ids 65531..65533 and stay unnamed until
      // updateUserTables runs.
      tables_[s] = TableDef{static_cast<uint16_t>(eUserTable1 + u), kUserCategory, s, ""};
    }
  }
}

void TableDefs::updateUserTables() {
  fill();
  for (int u = 0; u < kNumUserTables; ++u) {
    std::string name = owner_ ? owner_->getUserWaveName(u) : std::string();
    // An unchanged name keeps its buffer, so name pointers handed out earlier stay valid.
    if (name != userNames_[u]) userNames_[u] = std::move(name);
    tables_[static_cast<uint16_t>(kNumROMTables + u)].name = userNames_[u].c_str();
  }
}

const TableDefs::List& TableDefs::getAllCategoriesSorted() {
  fill();
  return categories_;
}

const TableDefs::List& TableDefs::getAllTablesSorted() {
  updateUserTables();
  return tables_;
}

int TableDefs::getNumTables() {
  fill();
  return static_cast<int>(tables_.size());
}

const TableDef* TableDefs::getTable(unsigned short id) {
  updateUserTables();
  // The map is keyed by sort position, so a search by id walks all 41 entries.
  for (const auto& [s, def] : tables_) {
    if (def.id == id) return &def;
  }
  return nullptr;
}

const char* TableDefs::getTableName(unsigned short id) {
  const TableDef* def = getTable(id);
  return def ? def->name : "";
}

const TableDef* TableDefs::getTableBySortId(unsigned short sortId) {
  updateUserTables();
  const auto it = tables_.find(sortId);
  // find rather than operator[], so an unknown position adds no entry.
  return it == tables_.end() ? nullptr : &it->second;
}

const char* TableDefs::getTableNameBySortId(unsigned short sortId) {
  const TableDef* def = getTableBySortId(sortId);
  return def ? def->name : "";
}

unsigned short TableDefs::getIdBySortId(unsigned short sortId) {
  // Skips updateUserTables: an id needs no names.
  fill();
  const auto it = tables_.find(sortId);
  return it == tables_.end() ? kNoTable : it->second.id;
}
