// The instrument's real-time state shared with the engine: the noise source and voice wiring.
#include "velkaris.h"
#include "voice.h"

ParkMiller Velkaris::noiseSource;

void Velkaris::wireVoice(Voice& v) {
  v.setVelkaris(this);
  v.setInputs(&modWheel, &pitchBend, &channelPressure, &mgs[0].value, &mgs[1].value,
              &mgs[2].value);
}
