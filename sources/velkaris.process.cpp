// The instrument's real-time state shared with the engine: the noise source and voice wiring.
#include "velkaris.h"
#include "voice.h"

ParkMiller Velkaris::noiseSource;

void Velkaris::wireVoice(Voice& v) {
  v.setVelkaris(this);
  v.setInputs(&modWheel, &pitchBend, &channelPressure, &mgs[0].value, &mgs[1].value,
              &mgs[2].value);
}

// ---- MIDI input, block processing and voice allocation ----

#include <algorithm>

#include "numeric.h"
#include "velkaris.param.h"

namespace {
constexpr int kNoteOff = 0x8, kNoteOn = 0x9, kPolyPressure = 0xA, kController = 0xB,
              kProgramChange = 0xC, kChannelPressure = 0xD, kPitchBend = 0xE;
constexpr int kSustainPedal = 64, kAllSoundOff = 120, kAllNotesOff = 123;
}  // namespace

bool Velkaris::NoteEventQueue::push(const iplug::IMidiMsg& m) {
  if (count_ < kCapacity) {
    items_[(head_ + count_) % kCapacity] = m;
    ++count_;
    return true;
  }
  if (!m.IsRelease()) return false;
  // Full: the newest note-on (else the newest pedal down) gives way; the events behind it close up.
  const int victim = iplug::DropVictim(count_, [this](int i) -> const iplug::IMidiMsg& { return at(i); });
  if (victim < 0) return false;
  for (int i = victim; i < count_ - 1; ++i) items_[(head_ + i) % kCapacity] = at(i + 1);
  items_[(head_ + count_ - 1) % kCapacity] = m;
  return true;
}

void Velkaris::beginBlockMessages() {
  newBlock_ = false;
  const uint32_t applied = statesApplied_.load(std::memory_order_acquire);
  if (applied != statesSeen_) {
    statesSeen_ = applied;
    midiQueue.RemoveIf([](const iplug::IMidiMsg& m) { return (m.mStatus >> 4) == kProgramChange; });
  }
  arrivalFloor_ = midiQueue.Empty() ? INT32_MIN : midiQueue.Back().mOffset;
}

int Velkaris::midiQueueRoom() const {
  const int64_t tick = num::toInt(GetSampleRate()) / 1000;
  const int64_t room = int64_t{GetBlockSize()} + (kMaxProgramChangeTicks + 1) * tick;
  return static_cast<int>(std::clamp<int64_t>(room, 4096, 1 << 24));
}

void Velkaris::ProcessMidiMsg(const iplug::IMidiMsg& msg) {
  const ProcessScope audioThread(*this);
  audioActive.store(true);
  if (newBlock_) beginBlockMessages();
  if (midiThru.load(std::memory_order_relaxed)) SendMidiMsg(msg);
  const int status = msg.mStatus;
  if (status < 0x80 || status >= 0xF0) return;
  // Data bytes above 127 are no MIDI; they would index past the per-note tables.
  if (msg.mData1 > 127 || msg.mData2 > 127) return;
  iplug::IMidiMsg m = msg;
  // The host's offset, whatever it is, lands inside the block (and far from overflowing below).
  m.mOffset = std::clamp(m.mOffset, 0, std::max(GetBlockSize(), 1) - 1);
  // Controllers that arrive late in a block are applied half a tick later, at the tick start
  // nearest to them rather than the one before.
  auto offsetRule = [&] {
    if (m.mOffset > samplesPerTick) m.mOffset += samplesPerTick / 2;
  };
  // A tick that began in the last block may still hold messages of it, later in the tick than
  // this block's first ones: those go first, as they came first.
  auto queue = [&] {
    m.mOffset = std::max(m.mOffset, arrivalFloor_);
    return midiQueue.Add(m);
  };
  switch (status >> 4) {
    case kNoteOff: queue(); break;
    case kNoteOn:
      if (m.mData2 == 0) m.mStatus = 0x80;
      queue();
      break;
    case kPolyPressure:
    case kChannelPressure:
    case kPitchBend:
      offsetRule();
      queue();
      break;
    case kController:
      if (m.mData1 < 120) {
        if (learnActive.load()) {
          setMidiLearnCC(m.mData1);
          return;
        }
        if (m.mData1 != kSustainPedal) offsetRule();  // the pedal keeps its sample
        queue();
      } else if (m.mData1 == kAllSoundOff || m.mData1 == kAllNotesOff) {
        queue();  // at its sample, like the notes around it
      }
      break;
    case kProgramChange:
      // Programs 64 .. 127 do not exist: nothing to recall.
      if (!ignoreProgramChange.load(std::memory_order_relaxed) && m.mData1 < iplug::PresetList::kNumPresets &&
          queue())
        programTarget_.store(m.mData1, std::memory_order_release);
      break;
    default: break;
  }
}

uint32_t Velkaris::postProgramChange(int program) {
  pendingProgram_.store(program, std::memory_order_release);
  const uint32_t posted = programPosted_.fetch_add(1, std::memory_order_acq_rel) + 1;
  handOver();
  return posted;
}

void Velkaris::handOver() {
  // Offline the worker starts only at the next tick start, where this thread waits for it: a job
  // running beside the render would publish its tables at a moment that differs from run to run.
  if (!IsOfflineProcessing()) worker_.wake();
}

void Velkaris::finishHandedOverWork() {
  if (!IsOfflineProcessing()) return;
  // No deadline offline: the worker's job is over before this tick renders a sample. Nothing
  // wakes it offline but this wait, so what was handed over is still asked for; a job already
  // under way (activation starts the worker on what a stop left) is waited for as well. A stop of
  // the worker ends the wait.
  worker_.drain();
}

void Velkaris::handleMidiEvents() {
  const int tick = samplesPerTick;
  // Messages that waited this long go on without the recall (the worker is held up by a long
  // load on the main thread, or program changes come faster than it recalls them): no message is
  // ever later than this, and the queue never fills with waiting ones.
  const int32_t tooLate = -kMaxProgramChangeTicks * tick;
  auto programChangeDue = [&] {
    return !midiQueue.Empty() && (midiQueue.Peek().mStatus >> 4) == kProgramChange && midiQueue.Peek().mOffset < tick;
  };
  if (pcHeld_) {
    // Wrapping compare: done at or past the posting the messages wait for.
    const uint32_t done = programDone_.load(std::memory_order_acquire);
    if (static_cast<int32_t>(done - pcHeldFor_) >= 0) {
      pcHeld_ = false;
      applyPendingParams();  // the recalled program, before the messages that follow it
    } else if (!programChangeDue() && !midiQueue.Empty() && midiQueue.Peek().mOffset <= tooLate) {
      pcHeld_ = false;
    }
  }
  // While messages are held, a program change that comes due behind the held one is still taken
  // at its tick: nothing between them needs the earlier program, and the worker then recalls only
  // the latest.
  while (!midiQueue.Empty() && midiQueue.Peek().mOffset < tick && (!pcHeld_ || programChangeDue())) {
    iplug::IMidiMsg m = midiQueue.Peek();
    midiQueue.Remove();
    switch (m.mStatus >> 4) {
      case kNoteOn:
        if (m.mData2 == 0) m.mStatus = 0x80;
        noteEvents.push(m);
        break;
      case kNoteOff: noteEvents.push(m); break;
      case kPolyPressure: setPolyAfterTouch(m.mData1, m.mData2 * (1.0 / 127.0)); break;
      case kProgramChange:
        pcHeldFor_ = postProgramChange(m.mData1);
        pcHeld_ = m.mOffset > tooLate;
        break;
      case kController: {
        if (m.mData1 == kSustainPedal || m.mData1 == kAllSoundOff || m.mData1 == kAllNotesOff) {
          noteEvents.push(m);
        } else if (m.mData1 == 1) {
          modWheel = m.mData2 / 127.0;
        } else if (m.mData1 < ControllerMap::kSize) {
          const int p = controllerMap.get(m.mData1);
          if (p >= 0 && p < kNumParams) {
            const double v = m.mData2 / 127.0;
            const double current = GetParam(p)->GetNormalized();
            if (!(v == current)) SetParameterValue(p, v);
          }
        }
        break;
      }
      case kChannelPressure: channelPressure = m.mData1 * (1.0 / 127.0); break;
      case kPitchBend: pitchBend = ((m.mData2 << 7) + m.mData1 - 8192) / 8192.0; break;
      default: break;
    }
  }
  midiQueue.Flush(tick);
}

void Velkaris::handleSync2Host() {
  const iplug::ITimeInfo& info = GetTimeInfo();
  clock.synchronize(&info);
  if (info.mTransportIsRunning != transportRunning) {
    transportRunning = info.mTransportIsRunning;
    if (transportRunning) clock.reset();
  }
}

void Velkaris::ProcessBlock(iplug::sample** /*inputs*/, iplug::sample** outputs, int frames) {
  const ProcessScope audioThread(*this);
  audioActive.store(true);
  if (newBlock_) beginBlockMessages();
  newBlock_ = true;  // every message of this block came before it
  num::ScopedFlushDenormals ftz;
  applyPendingParams();
  handleSync2Host();
  if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return;
  double* const left = outputs[0];
  double* const right = outputs[1];
  // The chorus runs the build the voices' dispatch chose (the best, or one a test forced).
  chorus.instructionSet = VoiceRenderer::laneInstructionSet();
  std::fill(left, left + frames, 0.0);
  std::fill(right, right + frames, 0.0);
  const int tick = samplesPerTick;
  if (tick <= 0) return;  // no reset yet: nothing can play

  int remaining = frames;
  int out = 0;
  while (remaining > 0) {
    int run;
    int pos;  // the first sample's position within its tick
    if (samplesLeftInTick > 0) {
      pos = tick - samplesLeftInTick;
      run = std::min(samplesLeftInTick, remaining);
      samplesLeftInTick = std::max(samplesLeftInTick - remaining, 0);
      audioEpoch.enter();
    } else {
      finishHandedOverWork();
      handleMidiEvents();
      audioEpoch.enter();
      for (MG& g : mgs) g.update();
      chorus.update();
      renderer.update(voiceCount);
      pos = 0;
      run = tick;
      if (tick > remaining) {
        run = remaining;
        samplesLeftInTick = tick - remaining;
      }
    }
    const double gain = unison ? volume * unisonGain : volume;
    renderRun(left + out, right + out, run, pos);
    if (chorusOn) chorus.processBlock(left + out, right + out, run);
    for (int j = 0; j < run; ++j, ++out) {
      left[out] *= gain;
      right[out] *= gain;
    }
    audioEpoch.leave();
    remaining -= run;
  }
}

void Velkaris::renderRun(double* left, double* right, int run, int pos) {
  clock.tick(run);  // nothing within a tick reads the clock
  // The voices' sums of the run, cut where note events fall: the events due at a sample act
  // before any voice renders it. "At or before": an event can never wait past its sample and
  // hold up the ones behind it.
  int from = 0;
  while (!noteEvents.empty()) {
    const int due = noteEvents.front().mOffset - pos;
    if (due >= run) break;
    const int at = due > from ? due : from;
    renderer.render(left + from, right + from, at - from, voiceCount);
    from = at;
    while (!noteEvents.empty() && noteEvents.front().mOffset <= pos + at) {
      const iplug::IMidiMsg e = noteEvents.front();
      noteEvents.pop();
      switch (e.mStatus >> 4) {
        case kNoteOff: setNoteOff(e.mData1); break;
        case kNoteOn: setNoteOn(e.mData1, e.mData2); break;
        case kController:
          if (e.mData1 == kSustainPedal)
            setSustain(e.mData2 != 0);
          else
            releaseAllNotes();  // All Sound Off / All Notes Off, in their place
          break;
        default: break;
      }
    }
  }
  renderer.render(left + from, right + from, run - from, voiceCount);
}

void Velkaris::setNoteOn(int note, int velocity) {
  if (note < 0 || note > 127) return;
  if (noteShouldBeSkipped(note)) return;
  addPressedKey(note, velocity);
  playNote(note, velocity);
}

void Velkaris::playNote(int note, int velocity) {
  if (xMode) {
    // The next oscillator that is on; with none on, one step per note all the same (the three
    // extra steps come full circle).
    int x = xModeOsc >= 0 && xModeOsc < 3 ? (xModeOsc + 1) % 3 : 0;
    for (int tries = 0; tries < 3 && !oscOn[x]; ++tries) x = (x + 1) % 3;
    xModeOsc = x;
  }
  const int n = std::clamp(voiceCount, 1, kMaxVoices);
  // Stamps wrap in unsigned arithmetic: signed overflow would be undefined.
  auto nextStamp = [this] {
    noteCounter = static_cast<int32_t>(static_cast<uint32_t>(noteCounter) + 1u);
    return noteCounter;
  };
  if (unison) {
    for (int i = 0; i < n; ++i) voices[i].setNoteOn(note, velocity, nextStamp(), xModeOsc);
    return;
  }
  int k = -1;
  for (int i = 0; i < n && k < 0; ++i)
    if (voices[i].note == note) k = i;
  for (int i = 0; i < n && k < 0; ++i)
    if (!voices[i].active) k = i;
  if (k < 0) {
    k = 0;
    for (int i = 1; i < n; ++i)
      if (voices[i].stamp < voices[k].stamp) k = i;
  }
  voices[k].setNoteOn(note, velocity, nextStamp(), xModeOsc);
}

void Velkaris::setNoteOff(int note) {
  removePressedKey(note);
  const int n = std::clamp(voiceCount, 1, kMaxVoices);
  if (unison || n == 1) {
    const int top = highestPressedKey();
    if (voices[0].active && top >= 0) {
      if (voices[0].note != top) playNote(top, pressedKeyVelocity(top));
      return;
    }
    if (unison) {
      for (int i = 0; i < n; ++i) voices[i].setNoteOff(false);
      return;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (voices[i].note == note) {
      voices[i].setNoteOff(false);
      return;
    }
  }
}

void Velkaris::setPolyAfterTouch(int note, double pressure) {
  const int n = std::clamp(voiceCount, 1, kMaxVoices);
  for (int i = 0; i < n; ++i)
    if (voices[i].active && voices[i].note == note) voices[i].polyPressure = pressure;
}

void Velkaris::setSustain(bool on) {
  sustain = on;
  const int n = std::clamp(voiceCount, 1, kMaxVoices);
  for (int i = 0; i < n; ++i) voices[i].setSustain(on);
}

void Velkaris::allNotesOff() {
  noteEvents.clear();
  releaseAllNotes();
}

void Velkaris::releaseAllNotes() {
  clearKeyBuffer();
  setSustain(false);
  for (Voice& v : voices) v.setNoteOff(true);
}

void Velkaris::setSoundOff() {
  allNotesOff();
  for (Voice& v : voices) v.setSoundOff();
}

void Velkaris::resetProcessing() {
  samplesPerTick = num::toInt(GetSampleRate()) / 1000;
  audioActive.store(false);
  // The queue keeps its messages, and those held behind a program change stay held until its
  // recall and tables are in place (a stop may have left them for after the next start). What the
  // worker recalled is in the pending changes, applied now or, if it is still at work, when it is
  // through.
  applyPendingParams();
}

void Velkaris::resetEngine(double sampleRate) {
  samplesPerTick = num::toInt(sampleRate) / 1000;
  clock.sampleRate = sampleRate;
  noteCounter = 0;
  pitchBend = 0.0;
  modWheel = 0.0;
  for (Voice& v : voices) {
    wireVoice(v);
    for (int k = 0; k < 3; ++k) v.setMipMap(k, &mipMaps[k]);
    v.setSampleRate(sampleRate);
  }
  chorus.init(sampleRate);
}
// ---- end MIDI input, block processing and voice allocation ----
