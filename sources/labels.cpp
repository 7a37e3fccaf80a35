/*
 * Defines the display texts declared in labels.h; each array's length must match its extern
 * declaration, and entry order is the order of the parameter values.
 */
#include "labels.h"

const char* const labelOffOn[2] = {"Off", "On"};
// Entry i shows 2 to the power i voices.
const char* const labelPolyphonyModes[7] = {"1", "2", "4", "8", "16", "32", "64"};
const char* const labelWaveMode[2] = {"Interpolate", "Raw"};
const char* const labelRestartMode[2] = {"Continuous", "Restarting"};
const char* const labelOctave[4] = {"16'", "8'", "4'", "2'"};
const char* const labelHardSync2[3] = {"Off", "Osc 1", "Osc 3"};
const char* const labelHardSync3[3] = {"Off", "Osc 1", "Osc 2"};
const char* const labelLinFM2[2] = {"Osc 1", "Osc 3"};
// Reversed against labelLinFM2: for oscillator 3, value 0 is Osc 2.
const char* const labelLinFM3[2] = {"Osc 2", "Osc 1"};
const char* const labelDCFType[3] = {"Lowpass 24", "Lowpass 12", "Highpass 24"};
const char* const labelEGTrigger[2] = {"Multiple", "Single"};
const char* const labelMGWaveform[6] = {"Sine",      "Triangle",  "Saw down",
                                        "Saw up",    "Rectangle", "Sample/Hold"};
// Ordered from longest to shortest note: the dotted 1/4 (3/8 of a whole) comes before the half
// triplet (1/3), so index 9 is 1/4, the generator's default.
const char* const labelSyncRates[20] = {
    "4/1",  "2/1.", "2/1",  "1/1.",  "1/1",  "1/2.", "1/2",   "1/4.", "1/2T", "1/4",
    "1/8.", "1/4T", "1/8",  "1/16.", "1/8T", "1/16", "1/32.", "1/16T", "1/32", "1/64"};
const char* const labelModSources[21] = {
    "OFF", "ON",   "MW",   "PB",   "Note", "MG1",  "MG2",  "Vib",  "MW+",  "PB+", "Note+",
    "Velo", "P-AT", "C-AT", "MG1+", "MG2+", "Vib+", "F-EG", "A-EG", "EG 1", "EG 2"};
// The same 21 sources as labelModSources, one index serving both.
const char* const labelModSrcDesc[21] = {
    "Off",
    "On",
    "Modulation Wheel",
    "Pitch Bend",
    "Note",
    "MG 1",
    "MG 2",
    "Vibrato",
    "Modulation Wheel (positive)",
    "Pitch Bend (positive)",
    "Note (positive)",
    "Velocity",
    "Poly After Touch",
    "Channel After Touch",
    "MG 1 (positive)",
    "MG 2 (positive)",
    "Vibrato (positive)",
    "Filter EG",
    "Amplifier EG",
    "Linear EG 1",
    "Linear EG 2",
};
