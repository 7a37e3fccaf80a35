#pragma once
// The catalogue of wave tables an oscillator can select.

// Wave-table ids: 0..37 the built-in tables, 65531..65533 the three user-wave slots.
enum eROMTable : unsigned int {
  eROMTable_Saw = 0,
  eROMTable_Pulse = 1,
  eROMTable_FullPWM = 2,
  eROMTable_Count = 38,
  eUserTable1 = 65531,
  eUserTable2 = 65532,
  eUserTable3 = 65533,
};
