#pragma once
// The parameter table's shared pieces: the parameter names (velkaris.param.ids.h) and the display
// functions of the continuous parameters (the label tables of the enumerated ones are in labels.h).
#include "velkaris.param.ids.h"
#include "wdl/wdlstring.h"


// The Cutoff's pitch span: the filters take the pitch index kCutoffPitchSpan * n for the Cutoff's
// normalized value n (truncated to a whole pitch index).
constexpr double kCutoffPitchSpan = 17281.0;

// The pitch index a Cutoff with normalized value n sets in the filters (n clamped to 0..1).
int cutoffPitchIndex(double normalized);

// Display functions: each formats a parameter's real value.
// Gain in dB ("-oo" for 0 and below), one decimal.
void setDisplayTextForDB(double value, WDL_String& text);
// -1 .. 1 semitone as whole cents.
void setDisplayTextForCent(double value, WDL_String& text);
// Semitones, always signed, cut toward zero ("-0" just below zero).
void setDisplayTextForPitch(double value, WDL_String& text);
// Frequency modulation depth in semitones (the amount's curve value * 48).
void setDisplayTextForFM(double value, WDL_String& text);
// Left:right shares in percent.
void setDisplayTextForPan(double value, WDL_String& text);
// The Cutoff in whole Hz: the frequency the filters play for this real value.
void setDisplayTextForFrequency(double value, WDL_String& text);
