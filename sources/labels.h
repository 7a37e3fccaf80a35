#pragma once
// The display texts of the enumerated parameters: value i shows entry i. The engine components
// name their modes with the same texts (the filter types, the generator waveforms, the sync rates,
// the modulation sources), so they take them from here.

// Off/On switches.
extern const char* const labelOffOn[2];
// Voice counts 1 .. 64.
extern const char* const labelPolyphonyModes[7];
extern const char* const labelWaveMode[2];
extern const char* const labelRestartMode[2];
// Footages of the oscillators' octave switches.
extern const char* const labelOctave[4];
// The oscillator that oscillator 2 or 3 hard-syncs to.
extern const char* const labelHardSync2[3];
extern const char* const labelHardSync3[3];
// The oscillator that phase-modulates oscillator 2 or 3.
extern const char* const labelLinFM2[2];
extern const char* const labelLinFM3[2];
// Ladder filter modes, in the order of the filter type values.
extern const char* const labelDCFType[3];
extern const char* const labelEGTrigger[2];
// Modulation generator waveforms, in the order of the waveform values.
extern const char* const labelMGWaveform[6];
// Note lengths of the tempo clock, in the order of the sync-rate indices.
extern const char* const labelSyncRates[20];
// The 21 modulation sources: short texts for the parameters' displays ...
extern const char* const labelModSources[21];
// ... and long texts, in the same order, for the editor's source menu.
extern const char* const labelModSrcDesc[21];
