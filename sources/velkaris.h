#pragma once
// The plug-in class: owns the engine by value and joins it to the shell. Voices, generators and
// the catalogue keep pointers into it, so it is neither copyable nor movable.
#include <atomic>
#include <cstdint>
#include <string>

#include "chorus.h"
#include "clock.h"
#include "iplug/IPlugMidi.h"
#include "mipmap.h"
#include "publish.h"
#include "voice.h"
#include "voice.render.h"
#include "mg.h"
#include "random.h"
#include "synth.h"
#include "tabledefinitions.h"
#include "velkaris.param.h"
#include "wave.h"
#include "wdl/wdlstring.h"
#include "worker.h"

class Voice;

class Velkaris : public Synth {
 public:
  explicit Velkaris(const iplug::InstanceInfo& info = iplug::InstanceInfo());
  ~Velkaris() override;
  Velkaris(const Velkaris&) = delete;
  Velkaris& operator=(const Velkaris&) = delete;
  Velkaris(Velkaris&&) = delete;
  Velkaris& operator=(Velkaris&&) = delete;

  // ---- user waves and the wave-table catalogue ----
  // The name of user wave slot 0..2 ("" while it holds no wave, or for another slot number),
  // returned as a copy so that callers never hold a pointer into a wave that may be replaced.
  std::string getUserWaveName(int slot) const;

  Wave waves[3];
  TableDefs tableDefs;
  // ---- end user waves ----

  // ---- engine state read by voices and generators ----
  // The next white-noise value in (-1, 1). One generator for the whole process (multiplier 16807,
  // seed 1), shared by every instance and voice; inline because every voice draws once per sample.
  static double getNoise() noexcept { return noiseSource.next(); }
  // For tests: start the noise sequence again from its state at program start.
  static void resetNoise() noexcept { noiseSource.reset(); }
  static ParkMiller noiseSource;

  // Gives a voice this instrument as owner and points its controller and generator inputs at the
  // fields below (the shell's reset does this before it gives the voice the sample rate).
  void wireVoice(Voice& v);

  Clock clock;
  MG mgs[3];                    // MG 1, MG 2 and the vibrato generator
  int32_t samplesPerTick = 0;   // (int)(sample rate) / 1000, set by every reset; 0 before the first
  double pitchBend = 0.0;       // -1 .. 8191/8192
  double modWheel = 0.0;        // 0 .. 1
  double channelPressure = 0.0; // 0 .. 1
  // ---- end engine state ----

  // ---- parameters ----
  // Defines all kNumParams parameters: names, kinds, ranges, defaults, shapes and display texts.
  void initParameters() override;
  // Defines parameter paramIdx as enumerated with count values; value i shows labels[i] (labels
  // holds at least count entries).
  void initListParameter(int paramIdx, const char* name, int defaultIdx, int count,
                         const char* const* labels);
  // ---- end parameters ----

  // ---- wave-table import ----
  // Loads a user wave table into user wave slot 0..2, chosen by the path's extension in any case:
  // ".wav" (mono RIFF/WAVE) or ".syx" (Blofeld wavetable dump). The wave is named after the file.
  // Every failure returns false and leaves the slot as it was.
  bool loadWaveTable(int slot, WDL_String* path);
  bool readWAV(int slot, WDL_String* path);
  bool readBlofeldSYX(int slot, WDL_String* path);

 private:
  // The user wave slot 0..2 that an import fills; null for any other slot.
  Wave* importSlot(int slot);
  friend class WaveImportTest;

 public:
  // ---- end wave-table import ----

  // ---- MIDI learn ----
  // ---- end MIDI learn ----

  // ---- construction, reset and activation ----
  // The light reset of the shell, then, when the sample rate changed, the engine: control period,
  // clock, voices (wired to the controller values and generators), chorus. Never waits for the
  // worker.
  void OnReset() override;
  // Activation starts the worker (again) before the parameters are applied; deactivation stops
  // it, so nothing it does outlasts processing. A stop never waits for a whole recall or table
  // build: the worker gives up at its next stopping point, and what it gave up and the requests
  // not yet taken are carried out after the next start (offline, before the first tick renders).
  void OnActivate(bool active) override;
  void StopBackgroundThreads() override { worker_.stop(); }

  // Set through construction: applying a wave-table parameter builds no table meanwhile.
  bool constructing = true;
  // The sample rate of the last full reset; -1 so that the first reset is always full.
  double lastSampleRate = -1.0;
  // The host transport's running flag seen by the previous block.
  bool transportRunning = false;
  // Allocation stamp, incremented once per voice that starts a note; 0 after a full reset.
  int32_t noteCounter = 0;
  // ---- end construction ----

  // ---- MIDI input, block processing and voice allocation ----
  static constexpr int kMaxVoices = 64;

  // The framework's calls on the audio thread: every MIDI message of a block first, then the block.
  // Each marks its thread as this instance's audio thread for the length of the call (the adapter
  // marks its whole process call). Offsets are clamped into the block; everything but controllers
  // 0 .. 119 outside learning (and pitch bend, pressure) waits in the input queue for its sample,
  // so that All Notes Off, All Sound Off and program changes act in their place among the notes.
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int frames) override;
  // At every tick start: the input messages due within the tick. A program change is handed to the
  // worker, and the messages behind it wait until its recall has set the parameters and built the
  // tables they name, so that they act on the new program as they would have after a recall in
  // place; none waits longer than kMaxProgramChangeTicks ticks in real time. A program change that
  // comes due while messages wait is taken at its tick all the same (the worker recalls only the
  // latest). Messages held across a stop of processing stay held. Offline (the host's offline
  // mode, the renderer) every tick start first waits for what earlier ticks handed to the worker
  // (recalls with their tables and tuning, table builds) and for a job under way, so an export
  // sounds as a real-time run in which the worker finishes each job within the tick: the same in
  // every run, whatever the machine.
  void handleMidiEvents();
  static constexpr int kMaxProgramChangeTicks = 50;
  // The tempo clock follows the host's tempo and position; restarts when the transport starts.
  void handleSync2Host();
  // The voices' sums over run samples of a tick into left/right (zeroed), pos being the first
  // sample's position within the tick: clock ticks, due note events, voices.
  void renderRun(double* left, double* right, int run, int pos);

  // Notes and voice allocation (audio thread, or any thread while processing is stopped).
  void setNoteOn(int note, int velocity);
  void playNote(int note, int velocity);
  void setNoteOff(int note);
  void setPolyAfterTouch(int note, double pressure);
  void setSustain(bool on);
  // Releases every voice at once, pedal or not, and empties the held keys and the note events.
  void allNotesOff() override;
  // The same in the middle of a tick (All Notes Off and All Sound Off at their sample): the note
  // events behind it stay and fire after it.
  void releaseAllNotes();
  void setSoundOff();

  // The parts of a reset that belong to the real-time path (the shell's reset empties the queue
  // and the held keys). resetProcessing: the tick length for the current rate, and the changes
  // that other threads left for the audio thread applied now (no block runs during a reset; until
  // the next block they apply at once). resetEngine: the full reset at a new rate (tick length,
  // clock, voices wired and given the rate, chorus, counters and controllers).
  void resetProcessing();
  // From here on the audio thread may run at any moment: main-thread parameter changes are handed
  // to it instead of being applied directly.
  void OnProcessingStarted() override { audioActive.store(true); }
  void resetEngine(double sampleRate);

  // Whether the calling thread is inside a process call of this instance right now (set for the
  // length of each call, never inferred from an earlier one).
  bool onAudioThread() const { return IsProcessThread(); }
  // Who is calling, for the rule of who applies a change: the audio thread (inside a process
  // call), the instance's worker, or anyone else (the main thread, the editor, other host threads).
  enum class Caller { Audio, Worker, Other };
  Caller caller() const {
    return GetThreadRole() == ThreadRole::Process ? Caller::Audio
           : onWorkerThread()                     ? Caller::Worker
                                                  : Caller::Other;
  }

  // Notes, sustain changes and All Notes Off due within the current tick, oldest first, each with
  // its offset from the tick's start. A fixed ring so that the audio thread never allocates. A
  // ring that is full still takes a release (note-off, pedal up, All Notes Off): the newest
  // note-on (else the newest pedal down, else a repeated release: iplug::DropVictim) makes room
  // for it, so no note can hang; any other event that finds it full is dropped.
  class NoteEventQueue {
   public:
    static constexpr int kCapacity = 4096;
    bool empty() const { return count_ == 0; }
    int size() const { return count_; }
    const iplug::IMidiMsg& front() const { return items_[head_]; }
    const iplug::IMidiMsg& at(int i) const { return items_[(head_ + i) % kCapacity]; }
    bool push(const iplug::IMidiMsg& m);
    void pop() {
      head_ = (head_ + 1) % kCapacity;
      --count_;
    }
    void clear() { head_ = count_ = 0; }

   private:
    iplug::IMidiMsg items_[kCapacity];
    int head_ = 0;
    int count_ = 0;
  };

  NoteEventQueue noteEvents;
  Voice voices[kMaxVoices];
  // Updates and renders the voices in use, visiting only those that sound.
  VoiceRenderer renderer;
  Chorus chorus;
  // The audio thread's read section for the wave tables: entered around rendering, left at the
  // end of each run, so that a table the worker retired is reused soon.
  publish::ReadEpoch audioEpoch;
  // The oscillator X-Mode gave the last note, -1 none yet. Atomic: the editor's lamps read it.
  std::atomic<int32_t> xModeOsc{-1};
  bool sustain = false;
  // Set while the host processes blocks: parameter changes from other threads are then carried
  // to the audio thread instead of touching the voices at once.
  std::atomic<bool> audioActive{false};
  // Whether a MIDI program change holds the input messages behind it (audio thread's state; tests
  // read it between blocks).
  bool programChangeHeld() const { return pcHeld_; }
  // Room in the input queue: a message for every sample of the block and of the longest wait
  // behind a program change, never fewer than 4096 (32 KB). Beyond it, messages are dropped
  // without allocating (a release takes the place of the newest note-on).
  int midiQueueRoom() const override;

 private:
  // Audio thread: hands a program change to the worker; the latest one wins.
  uint32_t postProgramChange(int program);
  // Audio thread, at a tick start: offline, waits until the worker has carried out what this
  // thread handed to it (and what was left waiting while the instance was inactive). Real time
  // never waits.
  void finishHandedOverWork();
  // Audio thread: a request was left for the worker; wakes it in real time.
  void handOver();
  // Audio thread, before the first message of a block (or the block itself when it brings none):
  // the floor below which this block's messages may not be queued, and the program changes that a
  // main-thread restore superseded taken out of the queue.
  void beginBlockMessages();
  bool pcHeld_ = false;
  uint32_t pcHeldFor_ = 0;  // the posting the held messages wait for
  // The next message opens a new block.
  bool newBlock_ = true;
  // The latest offset still queued from earlier blocks: a message of this block is queued no
  // earlier, so that messages act in the order they came even when a tick spans two blocks.
  int32_t arrivalFloor_ = INT32_MIN;
  // Main-thread state applies (restores, recalls, loads) so far, and those the audio thread has
  // already dropped the queued program changes for.
  std::atomic<uint32_t> statesApplied_{0};
  uint32_t statesSeen_ = 0;

 public:
  // ---- end block processing ----

  // ---- parameter handler ----
  // Applies parameter index (0 .. kNumParams - 1) after its value changed, whoever changed it.
  // MIDI learn sees every index first. On the audio thread, or on the main thread while processing
  // is stopped, the change applies at once; otherwise (the main thread while blocks are processed,
  // the worker always) it waits for the audio thread's next block or tick start. Wave tables are
  // built by the main thread at once, or by the worker: the audio thread only asks for them.
  void OnParamChange(int index) override;
  // What the parameter does to the instrument (the caller's thread owns the voices).
  void applyParam(int index);
  // Applies the changes that other threads left for the audio thread, in index order.
  void applyPendingParams();
  void setTune();
  void setSpread();
  // Builds oscillator k's table from its wave-table parameter's latest value. The main thread
  // builds at once under the state lock; the audio thread and the worker leave the build to the
  // worker (after the worker's current job). Voices play the previous table until the new one is
  // published.
  void requestTableBuild(int k);
  // Wave-table builds begun so far, by any thread (tests and benchmarks): a table already in
  // place is not built again.
  uint32_t TableBuildCount() const { return tableBuilds_.load(std::memory_order_relaxed); }
  // The editor refresh a parameter asks for. Carried to the main thread by the editor's mailbox:
  // the editor's idle timer takes them with takeUIRefresh, for the parameters of kUIRefreshParams
  // only.
  void updateUI(int paramIdx, bool sendValue);
  bool takeUIRefresh(int paramIdx);
  // Every parameter updateUI is asked to refresh: the unison buttons, the wave displays and the
  // rate knob pairs of MG 1, MG 2 and the vibrato.
  static constexpr int kUIRefreshParams[7] = {
      param::kUnisonMode,    param::kOsc1WaveTable, param::kOsc2WaveTable,    param::kOsc3WaveTable,
      param::kMG1SyncToHost, param::kMG2SyncToHost, param::kVibratoSyncToHost};

  static constexpr int32_t numVoices[7] = {1, 2, 4, 8, 16, 32, 64};

  MipMap mipMaps[3];
  bool unison = false;
  // Written by the parameter handler on any thread, read by the editor's idle timer: atomics.
  std::atomic<bool> xMode{false};
  std::atomic<bool> oscOn[3] = {true, false, false};
  bool chorusOn = false;
  std::atomic<bool> mgSync[3] = {false, false, false};
  int32_t voiceCount = 64;
  double volume = 1.0;
  double tune = 0.0;     // pitch-index units
  double detune = 0.0;   // pitch-index units
  double spread = 0.0;
  double unisonGain = 0.125;

 private:
  // Whether the table was published (or was in place already): false when the worker gave it up
  // for a stop.
  bool buildTable(int k);
  std::atomic<uint32_t> tableBuilds_{0};
  // One bit per parameter: the changes waiting for the audio thread.
  static constexpr int kFlagWords = 3;
  static_assert(kNumParams <= kFlagWords * 64, "a parameter without a flag bit");
  std::atomic<uint64_t> pendingParams_[kFlagWords] = {};
  std::atomic<bool> tablePending_[3] = {};

 public:
  // ---- end parameter handler ----

  // ---- saved state, programs and banks ----
  // The state chunk begins with this mark (14 bytes, no terminator); older states lack it.
  static constexpr char versionMagic[] = "Velkaris_1.1.3";
  static constexpr int kVersionMagicSize = 14;
  // Wave-table parameters of oscillators 1..3.
  static constexpr int kWaveTableParams[3] = {param::kOsc1WaveTable, param::kOsc2WaveTable,
                                             param::kOsc3WaveTable};

  // Appends the state chunk: mark, current program number and name, parameter values, tuning,
  // the user waves an oscillator selects, trailer. Sets the reserved parameters to 0 first.
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  // Reads a state chunk at startPos and applies it (parameters, user waves, tuning, then every
  // parameter through the handler). The position behind it, or -1 when the chunk is not a whole
  // state: then nothing at all is applied. A host restore also makes the stored program current.
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  // Where the state at startPos ends (or -1), without applying it.
  int StateEnd(const iplug::IByteChunk& chunk, int startPos) const override;
  // The state at startPos in the current form, without applying it (for the bank reader).
  int NormalizeState(const iplug::IByteChunk& in, int startPos, iplug::IByteChunk& out) const override;
  // Whether the 14 bytes at pos are the version mark (false when fewer remain or pos < 0).
  static bool isNewVersion_1_1_3(const iplug::IByteChunk& chunk, int pos);
  // Whether an oscillator's wave-table parameter selects user wave slot k.
  bool isWaveUsed(int k) const;

  // The startup bank, else the factory bank in the bundle's resources.
  void initPresets() override;
  // Resets the current program: defaults, equal tuning, no user waves, named "Init".
  void initPreset() override;
  // Where the factory bank is read from: the bundle's resource folder + "init.fxb".
  std::string factoryBankPath() const;
  // The bundle's resource folder (ending with "/"), found from the module's own path.
  std::string resourceFolder;
  // How long the last notes may still sound: the amplifier release at the current settings,
  // plus the chorus line and its feedback when the chorus is on.
  int GetTailSize() const override;

  // The catalogue name of the table that wave-table parameter param selects ("" if none).
  const char* getWaveTableName(int param);
  // Steps wave-table parameter param to the previous (down) or next named catalogue entry.
  void incrementWaveTable(int param, bool down);
  // Copies oscillator src's settings (0..2) to oscillator dst through the parameters.
  void copyOsc(int src, int dst);

 private:
  struct StateImage;
  // Reads and checks a whole state at startPos without changing anything; its end, or -1.
  int readState(const iplug::IByteChunk& chunk, int startPos, StateImage& s) const;
  // Sets one parameter from the editor's side: stores, tells the host, applies.
  void setParameterFromEditor(int idx, double normalized);

 public:
  // ---- end saved state ----

  // ---- update check ----
  // ---- end update check ----

  // ---- the worker ----
  // One thread per instance that carries out what the audio thread asks for: MIDI program changes
  // (the recall) and wave-table builds from automation and learned controllers. It writes the
  // programs, the user waves, the tuning and the tables only under the state lock, so it and the
  // main thread are never two writers at once. It tells nobody directly of a recall it made; it
  // leaves requests: the editor's redraw request (the idle timer takes it while a view is open)
  // and the adapter's kept notice, whose values go to the host with the next block's output
  // changes and whose restart goes out from the view's idle timer while a view is attached
  // (DrainHostNotices).
  // ValuesChangedCount counts the recalls for tests.
  //
  // Returns once the worker has carried out every request (tests; offline processing).
  void waitForWorker() { worker_.drain(); }
  // Tests: whether the worker is carrying out a job right now.
  bool workerBusy() { return worker_.busy(); }
  bool onWorkerThread() const { return worker_.onWorkerThread(); }
  // Tests: the worker waits this long before each recall and each table build, as on a busy
  // machine. Read again while it waits (0 lets it go on at once); a stop ends the wait.
  std::atomic<int> workerDelayUsForTests{0};

 private:
  void runWorkerJobs();
  bool workerHasWork() const;
  // The worker's test delay; false when a stop asks the job to give up.
  bool workerMayGoOn();
  // Main thread, under the state lock, as it applies a state: every program change that came
  // before is dropped (posted and not yet recalled, or still queued for its tick), so that what
  // the main thread applies is what plays. Messages held behind one go on.
  void dropEarlierProgramChanges();
  std::atomic<int> pendingProgram_{-1};
  std::atomic<uint32_t> programPosted_{0};
  std::atomic<uint32_t> programDone_{0};
  // The program last asked for: by a MIDI program change the input took (audio thread), by a
  // recall or a host restore (main thread). Differs from the current one while a change is on
  // its way.
  std::atomic<int> programTarget_{0};

 public:
  int TargetPresetIdx() const override { return programTarget_.load(std::memory_order_acquire); }
  bool ProgramSettled() const override {
    return pendingProgram_.load(std::memory_order_acquire) < 0 &&
           programDone_.load(std::memory_order_acquire) == programPosted_.load(std::memory_order_acquire) &&
           programTarget_.load(std::memory_order_acquire) == GetCurrentPresetIdx();
  }
  bool RestorePreset(int idx) override {
    if (!Synth::RestorePreset(idx)) return false;
    programTarget_.store(idx, std::memory_order_release);
    return true;
  }

 private:
  // Declared after everything its thread uses (only the editor's control pointers, which the
  // thread never touches, follow): the thread starts once all of that exists and stops before
  // any of it goes.
  Worker worker_{[this] { runWorkerJobs(); }, [this] { return workerHasWork(); }};

 public:
  // ---- end the worker ----
  // ---- editor ----
  // Installs the layout function that builds the editor at each opening.
  void createGraphics() override;
  // One of the six window sizes (any other value changes nothing).
  void resizeUI(GUI::GUISize size) override;
  using Synth::resizeUI;
  // Every 20 ms while an editor view is attached: the refreshes other threads asked for, the
  // controls brought to their parameters' values, the lamps and the paste button.
  void OnIdle() override;
  void OnUIOpen() override;
  void OnUIClose() override;
  std::string GetEditorResourcePath() const override;
  // The user dialogue goes to the open editor's boxes and the desktop's browser.
  int ShowMessageBox(const char* text, const char* title, int kind) override;
  void AskYesNo(const char* text, const char* title, std::function<void(bool yes)> then) override;
  // What updateUI asks for, carried out on the main thread while the editor is open.
  void applyUIRefresh(int paramIdx, bool sendValue);

  // Controls kept while the editor is open, null while it is closed; the graphics context owns
  // them. Main thread only.
  iplug::igraphics::IControl* ledControls[3] = {};
  iplug::igraphics::IControl* waveControls[3] = {};
  iplug::igraphics::IControl* rateKnobs[3][2] = {};  // frequency and sync rate of MG 1, MG 2, vibrato
  iplug::igraphics::IControl* unisonButtons[2] = {};  // off, on
  iplug::igraphics::IControl* pasteButton = nullptr;
  // ---- end editor ----
};
