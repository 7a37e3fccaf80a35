#pragma once
// Block processing for tests and benchmarks, without a host: the instrument's process call in the
// same order, so that the real one can take its place without changing any sound.
//
// Per block: the clock synchronised with the time information, flush-to-zero on, the tables' read section entered, the outputs zeroed, then runs of
// control ticks of (int)(rate) / 1000 samples that carry over block boundaries. At each tick start:
// the controller values due within the tick, MG 1, MG 2 and the vibrato generator, the chorus's
// modulation, then update(false) of the voices in use. Per sample: the clock tick, the note events
// due at that sample (in the order they were scheduled), every voice in use adds its output (through
// the instrument's VoiceRenderer, whose path a test may choose), the chorus when on, then the master
// gain (divided by sqrt(voiceCount) in unison).
//
// Events are scheduled at absolute sample positions counted from the first rendered sample; a
// controller change is applied at the last tick start at or before its position, as the MIDI input
// does. Note events name the voice they play (voice allocation is the instrument's business).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "chorus.h"
#include "iplug/ITimeInfo.h"
#include "mipmap.h"
#include "numeric.h"
#include "publish.h"
#include "support/tables.h"
#include "velkaris.h"
#include "voice.h"
#include "voice.render.h"

using testsupport::buildTable;

class RenderDriver {
 public:
  static constexpr int kMaxVoices = 64;
  enum class Controller { kPitchBend, kModWheel, kChannelPressure };

  explicit RenderDriver(double fs = 48000.0, int count = 1)
      : synth_(std::make_unique<Velkaris>()), voices_(std::make_unique<Voice[]>(kMaxVoices)) {
    voiceCount = std::clamp(count, 1, kMaxVoices);
    if (!(fs >= 1000.0)) throw std::invalid_argument("sample rate below 1000 Hz");
    // The shell's full reset.
    sampleRate = fs;
    Velkaris& s = *synth_;
    s.samplesPerTick = static_cast<int>(fs) / 1000;
    s.clock.sampleRate = fs;
    s.pitchBend = s.modWheel = 0.0;
    for (int i = 0; i < kMaxVoices; ++i) {
      Voice& v = voices_[i];
      s.wireVoice(v);
      for (int k = 0; k < 3; ++k) v.setMipMap(k, &mipMaps[k]);
      v.setSampleRate(fs);
    }
    chorus.init(fs);
    samplesLeft_ = 0;
    renderer.attach(voices_.get(), kMaxVoices);
  }

  Velkaris& synth() { return *synth_; }
  Voice& voice(int i) { return voices_[i]; }
  int tickLength() const { return synth_->samplesPerTick; }
  int64_t position() const { return position_; }
  int64_t ticks() const { return ticks_; }

  // Sends a parameter to every voice, as the parameter handler does.
  void setParam(int index, double value, double normalized) {
    for (int i = 0; i < kMaxVoices; ++i) voices_[i].setParam(index, value, normalized);
  }

  void noteOn(int64_t at, int voice, int note, int velocity, int xIndex = 0) {
    schedule({at, Event::kNoteOn, voice, note, velocity, xIndex, 0.0});
  }
  void noteOff(int64_t at, int voice, bool force = false) {
    schedule({at, Event::kNoteOff, voice, force ? 1 : 0, 0, 0, 0.0});
  }
  void sustain(int64_t at, bool on) { schedule({at, Event::kSustain, 0, on ? 1 : 0, 0, 0, 0.0}); }
  void controller(int64_t at, Controller c, double value) {
    schedule({at, Event::kController, static_cast<int>(c), 0, 0, 0, value});
  }

  void render(double* left, double* right, int frames) {
    num::ScopedFlushDenormals ftz;
    publish::ReadEpoch::Scope reading(epoch_);
    Velkaris& s = *synth_;
    // The clock follows the host's time information (the defaults when the test gives none), and
    // restarts when the transport starts.
    const iplug::ITimeInfo info = timeInfo;
    s.clock.synchronize(&info);
    if (info.mTransportIsRunning != transportRunning_) {
      transportRunning_ = info.mTransportIsRunning;
      if (transportRunning_) s.clock.reset();
    }
    const int tick = s.samplesPerTick;
    std::fill(left, left + frames, 0.0);
    std::fill(right, right + frames, 0.0);
    int remaining = frames;
    int out = 0;
    while (remaining > 0) {
      int run;
      if (samplesLeft_ > 0) {
        run = std::min(samplesLeft_, remaining);
        samplesLeft_ = std::max(samplesLeft_ - remaining, 0);
      } else {
        startTick(tick);
        run = tick;
        if (tick > remaining) {
          run = remaining;
          samplesLeft_ = tick - remaining;
        }
      }
      const double gain = unison ? volume * (1.0 / std::sqrt(static_cast<double>(voiceCount))) : volume;
      // The voices' sums, cut where note events fall (they act before the voices render).
      s.clock.tick(run);
      int from = 0;
      while (!notes_.empty() && notes_.front().at < position_ + run) {
        const int at = std::max(static_cast<int>(notes_.front().at - position_), from);
        renderer.render(left + out + from, right + out + from, at - from, voiceCount);
        from = at;
        while (!notes_.empty() && notes_.front().at <= position_ + at) {
          fire(notes_.front());
          notes_.pop_front();
        }
      }
      renderer.render(left + out + from, right + out + from, run - from, voiceCount);
      position_ += run;
      for (int j = 0; j < run; ++j, ++out) {
        double L = left[out], R = right[out];
        if (chorusOn) chorus.process(&L, &R);
        left[out] = L * gain;
        right[out] = R * gain;
      }
      remaining -= run;
    }
  }

  // Renders n samples in blocks of blockSize; returns left (and right through *rightOut).
  std::vector<double> run(int n, int blockSize = 512, std::vector<double>* rightOut = nullptr) {
    std::vector<double> l(n), r(n);
    for (int done = 0; done < n; done += blockSize) {
      const int b = std::min(blockSize, n - done);
      render(l.data() + done, r.data() + done, b);
    }
    if (rightOut) *rightOut = std::move(r);
    return l;
  }

  MipMap mipMaps[3];
  // Which path renders the voices (VoiceRenderer::Path): the lanes unless a test picks another.
  VoiceRenderer renderer;
  Chorus chorus;
  bool chorusOn = false;
  double volume = 1.0;
  bool unison = false;
  double sampleRate = 0.0;
  int voiceCount = 1;
  iplug::ITimeInfo timeInfo;  // what the "host" reports for the next block

 private:
  struct Event {
    int64_t at;
    enum Kind { kNoteOn, kNoteOff, kSustain, kController } kind;
    int a, b, c, d;
    double value;
  };

  void schedule(const Event& e) {
    auto& q = e.kind == Event::kController ? controllers_ : notes_;
    // After every event at or before the same sample: equal positions keep their order.
    auto it = std::upper_bound(q.begin(), q.end(), e.at,
                               [](int64_t at, const Event& x) { return at < x.at; });
    q.insert(it, e);
  }

  void startTick(int tick) {
    Velkaris& s = *synth_;
    while (!controllers_.empty() && controllers_.front().at < position_ + tick) {
      const Event& e = controllers_.front();
      switch (static_cast<Controller>(e.a)) {
        case Controller::kPitchBend: s.pitchBend = e.value; break;
        case Controller::kModWheel: s.modWheel = e.value; break;
        case Controller::kChannelPressure: s.channelPressure = e.value; break;
      }
      controllers_.pop_front();
    }
    for (MG& m : s.mgs) m.update();
    chorus.update();
    renderer.update(voiceCount);
    ++ticks_;
  }

  void fire(const Event& e) {
    switch (e.kind) {
      case Event::kNoteOn: voices_[e.a].setNoteOn(e.b, e.c, ++stamp_, e.d); break;
      case Event::kNoteOff: voices_[e.a].setNoteOff(e.b != 0); break;
      case Event::kSustain:
        for (int k = 0; k < voiceCount; ++k) voices_[k].setSustain(e.b != 0);
        break;
      default: break;
    }
  }

  std::unique_ptr<Velkaris> synth_;
  std::unique_ptr<Voice[]> voices_;
  publish::ReadEpoch epoch_;
  std::deque<Event> notes_;
  std::deque<Event> controllers_;
  int samplesLeft_ = 0;
  bool transportRunning_ = false;
  int64_t position_ = 0;
  int64_t ticks_ = 0;
  int stamp_ = 0;
};
