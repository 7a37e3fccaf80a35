#pragma once
// The instrument shell: what the plug-in class keeps besides the engine: pitch lookup, tuning,
// the configuration, MIDI learn, the note queue, programs and banks, the update check.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor.mailbox.h"
#include "identity.h"
#include "iplug/IPlugAPIBase.h"
#include "iplug/IPlugMidi.h"
#include "iplug/IPlugStructs.h"
#include "iplug/IPlugVST3.h"
#include "iplug/IPluginPresets.h"
#include "tuning/tuning.h"
#include "wdl/wdlstring.h"

struct MTSClient;

namespace iplug::igraphics {
class IControl;
}

// The editor's six window sizes (the options menus offer them; resizeUI maps each to a scale).
namespace GUI {
enum GUISize : int { kGUISize50 = 0, kGUISize75, kGUISize100, kGUISize200, kGUISize400, kGUISize800, kNumGUISizes };
}

// A table of 128 pitch indices, one per MIDI note. Entries are single atomics: the main thread may
// rewrite the table while the audio thread reads one entry per note-on; a note then takes an entry
// of either table, never a torn value.
class TuningTable {
 public:
  TuningTable();
  int32_t get(int note) const { return mEntries[note].load(std::memory_order_relaxed); }
  void set(int note, int32_t v) { mEntries[note].store(v, std::memory_order_relaxed); }
  void setEqual();  // n * 128
  void copyFrom(const TuningTable& other);

 private:
  std::atomic<int32_t> mEntries[128];
};

// For each MIDI controller 0..119 the bound parameter index, or -1. Entries are single atomics: the
// audio thread reads them for every incoming controller while a reload or a learn step rewrites them.
class ControllerMap {
 public:
  static constexpr int kSize = 120;
  ControllerMap() { clear(); }
  int32_t get(int cc) const { return mEntries[cc].load(std::memory_order_relaxed); }
  void set(int cc, int32_t index) { mEntries[cc].store(index, std::memory_order_relaxed); }
  void clear() {
    for (auto& e : mEntries) e.store(-1, std::memory_order_relaxed);
  }

 private:
  std::atomic<int32_t> mEntries[kSize];
};

class Synth : public iplug::IPluginPresets {
 public:
  // A bare shell for tests: the parameters and the tuning, no folders, no INI file.
  Synth();
  ~Synth() override;
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // ---- pitch conversion and note pitch ----
  // Pitch index (1/128 semitone, 0 = MIDI note 0) to Hz; linear in Hz between semitones.
  static double convert2Hz(int i);
  bool hasMTSMaster() const;
  // The pitch index a MIDI note plays: the active tuning, or the MTS-ESP master's frequency.
  int getFrequency(int note) const;

  static const double MIDI2Hz[136];
  static const double AntiMIDI2Hz[136];

  MTSClient* mtsClient = nullptr;
  TuningTable activeTuning;
  TuningTable userTuning;
  // ---- end pitch conversion ----

  // ---- microtuning ----
  enum MicroTuning : int32_t {
    kTuningEqual = 0,
    kTuningJust,
    kTuningKirnberger,
    kTuningPythagorean,
    kTuningValottiYoung,
    kTuningWerckmeister3,
    kTuningMeantoneQuarter,
    kTuningMeantoneFifth,
    kTuningBagpipe,
    kTuningChineseLu,
    kTuningCarlosSuperJust,
    kTuningCarlosHarmonic,
    kTuningPentatonic,
    kTuningHeptatonic,
    kTuningUser,
    kNumMicroTunings
  };
  static const char* const labelMicroTuning[kNumMicroTunings];
  // Size of the tuning block in the saved state: tuning, name field, 128 big-endian entries.
  static constexpr int kTuningBlockSize = 4 + 256 + 2 * 128;

  // Selects a tuning (out of range: equal temperament) and fills the active table.
  void setTuning(int t);
  // Loads a .tun, .scl or .kbm file into the user table and name; 0 loaded, 8 cannot load (nothing
  // changed then). Does not select the user tuning.
  int loadTuning(const char* path, bool preferExact);
  // The pitch index nearest to the scale's frequency for each MIDI note.
  static void importTuning(TUN::CSingleScale& scale, int32_t* table);
  // The name of tuning i (-1: the current one), or the MTS-ESP master's scale name. The user
  // tuning's name is a copy, valid until the calling thread's next call.
  const char* getTuningName(int i) const;
  // Whether the MTS-ESP master asks for the note to be ignored.
  bool noteShouldBeSkipped(int note) const;
  bool serializeTuning(iplug::IByteChunk* chunk) const;
  // Reads and applies the tuning block at pos; the position after it, or -1 when it did not fit.
  int unserializeTuning(const iplug::IByteChunk* chunk, int pos);

  // The current tuning; atomic because the audio thread's note-ons read the tables it selects.
  // The selection, the importer, the user table and its name change only under the state lock
  // (the main thread, or the worker recalling a program).
  std::atomic<int32_t> tuning{kTuningEqual};
  TUN::CSCL_Import sclImport;
  char userTuningName[256] = {};
  // ---- end microtuning ----

  // ---- configuration (INI) ----
  // Result codes shared with the editor.
  static constexpr int kResultOK = 0;
  static constexpr int kResultSaveFailed = 9;
  static constexpr int kResultNoIniFile = 11;
  // Values of saveConfig's argument besides -1 (all): the editor commands that save one setting.
  static constexpr int kSaveWindowSize = 19;
  static constexpr int kMidiThru = 22;
  static constexpr int kIgnoreProgramChange = 23;

  // Makes sure of "<music folder>/QuorvelMusic/velkaris.ini" (creating folder and file, copying a
  // legacy file into a new one) and reads it when it exists. Sets iniPath.
  void openConfig(const char* musicFolder, const char* homeFolder);
  int loadConfig();
  int saveConfig(int which);
  bool storeProgramPath(WDL_String* path);
  int setStartupFxb(const char* path);
  // Forgets the startup bank and empties its INI section; kResultSaveFailed when the write failed.
  int unsetStartupFxb();
  // Sets the editor scale when it is positive and resizes an open editor to it.
  virtual void resizeUI(float scale);
  // The editor opens at the design size times the editor scale.
  void GetEditorSize(int& w, int& h) const override;
  // One of the six window sizes; the plug-in class maps it to a scale.
  virtual void resizeUI(GUI::GUISize /*size*/) {}
  // An int must never pick the float form silently: say which one.
  void resizeUI(int) = delete;

  WDL_String iniPath;
  WDL_String startupFxb;
  WDL_String programPath;
  std::atomic<float> editorScale{0.5f};
  // Read on the audio thread while a reload may rewrite them: single atomics, no lock.
  std::atomic<bool> midiThru{false};
  std::atomic<bool> ignoreProgramChange{false};
  ControllerMap controllerMap;
  // ---- end configuration ----

  // ---- MIDI learn ----
  void doMidiLearn(bool on);
  void doMidiUnlearn(bool on);
  void setMidiLearnCC(int controller);
  // Lets a waiting learn step capture the parameter; the plug-in class calls it first for every
  // parameter change.
  void OnParamChange(int index) override;
  // Completes the step when it can; true while it still waits for input.
  bool applyMidiLearn();
  // A completed step asks the editor to switch its learn button off. The step may complete on the
  // audio thread, so the request is a flag that the editor's idle timer takes on the main thread.
  bool takeLearnButtonOffRequest() { return editorMail.take(EditorMailbox::kLearnButtonOff); }

  std::atomic<bool> learnActive{false};
  std::atomic<bool> unlearnMode{false};
  std::atomic<int32_t> learnController{-1};
  std::atomic<int32_t> learnParameter{-1};
  // The editor's learn switch while the editor is open, else null (main thread only).
  iplug::igraphics::IControl* learnButton = nullptr;
  // ---- end MIDI learn ----

  // ---- lifecycle and hooks ----
  // The full shell: finds the folders, opens the INI file, registers with MTS-ESP.
  Synth(const iplug::InstanceInfo& info, const iplug::Config& config);
  // The instrument's configuration for the framework.
  static iplug::Config makeConfig();

  // Hooks the plug-in class fills in; the defaults do nothing.
  virtual void createGraphics() {}
  virtual void allNotesOff() {}
  virtual void initParameters() {}
  // Loads the startup bank, else the factory bank; the program list fills this in.
  virtual void initPresets() {}

  // Empties the held keys, switches learning off, sizes the MIDI input queue for what blocks
  // bring (midiQueueRoom) and starts a new control tick.
  void OnReset() override;
  // How many input messages the queue holds without dropping any; the block size by default.
  virtual int midiQueueRoom() const { return GetBlockSize(); }
  // Activation applies every parameter again (and so rebuilds the wave tables).
  void OnActivate(bool active) override;
  // Redraws an open editor after a program recall (asks the idle timer: a MIDI program change
  // recalls on the worker thread, which may not touch the editor).
  void OnPresetsModified() override;
  bool takeEditorRedrawRequest() { return editorMail.take(EditorMailbox::kRedraw); }
  // What other threads ask of the editor.
  EditorMailbox editorMail;

  // The folder that holds the plug-in bundle, ending with "/" ("" when unknown).
  WDL_String pluginPath;
  // $HOME, or "" when unset: where the file dialogs start.
  WDL_String homePath;

  // MIDI input waiting for its control tick, sorted by offset (filled by ProcessMidiMsg).
  iplug::IMidiQueue midiQueue{iplug::IMidiQueue::kUnit};
  // Samples of the current control tick still to render; 0 after every reset.
  int32_t samplesLeftInTick = 0;
  // Velocity of each held MIDI note, -1 when the key is up. A fixed table in note order, so
  // that the audio thread never allocates for it.
  int32_t heldKeys[128];
  void clearHeldKeys() {
    for (int32_t& k : heldKeys) k = -1;
    heldKeyCount.store(0, std::memory_order_relaxed);
  }
  // The number of keys down; the editor's idle timer reads it on the main thread.
  std::atomic<int32_t> heldKeyCount{0};
  // ---- end lifecycle ----

  // ---- MIDI input queue and held keys ----
  // The held-key table (heldKeys, -1 for a key that is up) in the operations voice allocation
  // uses; keys outside 0..127 are never held.
  void addPressedKey(int note, int velocity) {
    if (note < 0 || note > 127) return;
    const bool was = heldKeys[note] > 0;
    heldKeys[note] = velocity > 0 ? velocity : -1;
    if (was != (velocity > 0)) heldKeyCount.fetch_add(velocity > 0 ? 1 : -1, std::memory_order_relaxed);
  }
  void removePressedKey(int note) { addPressedKey(note, 0); }
  void clearKeyBuffer() { clearHeldKeys(); }
  // The highest held key, or -1 when no key is down.
  int highestPressedKey() const {
    for (int n = 127; n >= 0; --n)
      if (heldKeys[n] > 0) return n;
    return -1;
  }
  int pressedKeyVelocity(int note) const {
    return note >= 0 && note <= 127 && heldKeys[note] > 0 ? heldKeys[note] : 0;
  }
  // ---- end MIDI input queue ----

  // ---- programs, banks and clipboard ----
  // Resets the current program; the plug-in class fills this in.
  virtual void initPreset() {}
  // Copies the current sound into the program clipboard.
  void copyPreset();
  // Applies the clipboard to the current program under the copied program's present name.
  void pastePreset();
  // Stores the edits of the current program, then switches to program i and tells the host.
  void changePreset(int i);

  // One state chunk; empty until the first copy.
  iplug::IByteChunk programClipboard;
  // The program that was current at the last copy; -1 before.
  int copiedProgram = -1;
  // ---- end programs ----

  // ---- update check ----
  // Asks the maker's version service for the newest version and tells the user; offers the
  // download page when a newer one exists. Main thread; waits for the answer (bounded by the
  // time-outs below). The result is one of the kUpdate codes; callers need not look at it.
  int checkVersionAgainstWeb();

  // The user dialogue. The editor overrides it with its boxes, which answer later (the host runs
  // on meanwhile): the value returned is what is known at once, kAnswerOK for OK boxes and
  // kAnswerNo for questions. Without an editor nobody answers (the same values).
  virtual int ShowMessageBox(const char* text, const char* title, int kind);
  // A question whose answer carries on: then(true) when the answer is not No; never called when
  // the editor closes first. Without an editor: ShowMessageBox's answer, at once.
  virtual void AskYesNo(const char* text, const char* title, std::function<void(bool yes)> then) {
    const int answer = ShowMessageBox(text, title, kMessageBoxYesNo);
    if (then) then(answer != kAnswerNo);
  }
  // Opens an address in the desktop's browser; false when it could not.
  virtual bool OpenURL(const char* url);

  enum MessageBoxKind : int { kMessageBoxOK = 0, kMessageBoxYesNo = 4 };
  enum MessageBoxAnswer : int { kAnswerOK = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

  static constexpr int kUpdateDone = 0;
  static constexpr int kUpdateNoAnswer = -1;    // nothing arrived
  static constexpr int kUpdateException = -2;   // the check itself failed
  static constexpr int kUpdateWebPage = -3;     // a web page came instead of a number
  static constexpr int kUpdateMalformed = -4;   // neither a number nor a page, or a failed request
  static constexpr int kUpdateReadError = -5;   // the connection broke after some data
  // The first version the service may name that is newer than this one.
  static constexpr int kFirstNewerVersion = identity::kServiceVersion + 1;

  struct UpdateService {
    // Scheme and host (and port) of the version service; only https is fetched, unless
    // allowLoopbackHttp lets a test's own server on 127.0.0.1 answer over plain http.
    std::string versionServer = std::string("https://") + identity::kServiceHost;
    std::string domain = identity::kServiceDomain;     // named in the failure messages
    std::string webAddress = identity::kServiceHost;   // named in the question
    std::string downloadPage = identity::kDownloadPage;
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 10000;
    bool allowLoopbackHttp = false;
    // The libcurl builds the check opens at run time, the first that exists.
    std::vector<std::string> curlLibraries = {"libcurl.so.4", "libcurl-gnutls.so.4"};
  };
  UpdateService updateService;
  // ---- end update check ----
};
