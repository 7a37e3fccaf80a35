/*
 * Drives Synth's MIDI learn and unlearn through tables of event sequences. Each case starts from a
 * fresh Synth with the given bindings, replays its events through run, then checks the whole
 * controller map and whether learn is still waiting. A second test checks the one-shot request
 * that asks the editor to switch the learn button off.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth.h"

namespace {

// One step of a learn sequence: 'L' learn on, 'U' unlearn on, 'l'/'u' switched off by the button,
// 'C' a controller arrives, 'P' a parameter changes.
struct Event {
  char kind;
  // The controller number for 'C' and the parameter index for 'P'; the other kinds ignore it.
  int value;
};

struct LearnCase {
  const char* name;
  std::vector<std::pair<int, int>> before;  // bindings present at the start
  std::vector<Event> events;
  std::vector<std::pair<int, int>> after;  // expected entries (others -1)
  // Expected value of learnActive after the last event.
  bool stillWaiting;
};

void run(Synth& s, const std::vector<Event>& events) {
  // Maps each event kind to one Synth call; a kind not listed does nothing.
  for (const auto& e : events) switch (e.kind) {
      case 'L': s.doMidiLearn(true); break;
      case 'l': s.doMidiLearn(false); break;
      case 'U': s.doMidiUnlearn(true); break;
      case 'u': s.doMidiUnlearn(false); break;
      case 'C': s.setMidiLearnCC(e.value); break;
      case 'P': s.OnParamChange(e.value); break;
    }
}

TEST(MidiLearn, SequencesGiveTheExpectedMap) {
  // Learn binds only once both a controller and a parameter have arrived, in either order, the
  // latest of each counting. A new binding replaces the parameter's old controller and the
  // controller's old parameter. Unlearn removes a controller's binding, or every binding that has
  // the given parameter.
  const LearnCase cases[] = {
      {"controller then knob", {}, {{'L', 0}, {'C', 7}, {'P', 78}}, {{7, 78}}, false},
      {"knob then controller", {}, {{'L', 0}, {'P', 78}, {'C', 7}}, {{7, 78}}, false},
      {"parameter moves to a new controller", {{7, 78}}, {{'L', 0}, {'C', 10}, {'P', 78}}, {{10, 78}}, false},
      {"controller moves to a new parameter", {{7, 0}}, {{'L', 0}, {'C', 7}, {'P', 78}}, {{7, 78}}, false},
      {"later controller counts", {}, {{'L', 0}, {'C', 7}, {'C', 8}, {'P', 5}}, {{8, 5}}, false},
      {"last parameter before the controller counts", {}, {{'L', 0}, {'P', 1}, {'P', 2}, {'C', 3}}, {{3, 2}}, false},
      {"unlearn by controller", {{7, 78}, {8, 5}}, {{'U', 0}, {'C', 7}}, {{8, 5}}, false},
      {"unlearn by parameter", {{7, 78}, {8, 78}, {9, 5}}, {{'U', 0}, {'P', 78}}, {{9, 5}}, false},
      {"unlearn waits for input", {{7, 78}}, {{'U', 0}}, {{7, 78}}, true},
      {"learn waits for both", {}, {{'L', 0}, {'C', 7}}, {}, true},
      {"cancelled by the button", {}, {{'L', 0}, {'C', 7}, {'l', 0}, {'P', 9}}, {}, false},
      {"idle changes ignore parameters", {}, {{'P', 9}, {'C', 7}}, {}, false},
      {"learn after unlearn is learn again", {{7, 1}}, {{'U', 0}, {'C', 7}, {'L', 0}, {'P', 3}, {'C', 4}}, {{4, 3}}, false},
  };
  for (const auto& c : cases) {
    Synth s;
    for (auto [cc, p] : c.before) s.controllerMap.set(cc, p);
    run(s, c.events);
    // Every entry defaults to -1, so any stray binding left anywhere in the map fails the case.
    std::vector<int> expected(ControllerMap::kSize, -1);
    for (auto [cc, p] : c.after) expected[cc] = p;
    for (int cc = 0; cc < ControllerMap::kSize; ++cc)
      EXPECT_EQ(s.controllerMap.get(cc), expected[cc]) << c.name << " cc " << cc;
    EXPECT_EQ(s.learnActive.load(), c.stillWaiting) << c.name;
  }
}

// The request is raised only when a learn or unlearn completes and is cleared when taken. The
// closing unlearn by parameter 78 removes the binding on controller 7 that the learn made.
TEST(MidiLearn, CompletionAsksTheEditorToSwitchTheButtonOff) {
  Synth s;
  s.doMidiLearn(true);
  s.setMidiLearnCC(7);
  EXPECT_FALSE(s.takeLearnButtonOffRequest());  // still waiting
  s.OnParamChange(78);
  EXPECT_TRUE(s.takeLearnButtonOffRequest());
  EXPECT_FALSE(s.takeLearnButtonOffRequest());  // taken once
  EXPECT_FALSE(s.unlearnMode);
  s.doMidiUnlearn(true);
  s.OnParamChange(78);
  EXPECT_TRUE(s.takeLearnButtonOffRequest());
  EXPECT_FALSE(s.unlearnMode);
  EXPECT_EQ(s.controllerMap.get(7), -1);
}

}  // namespace
