#include "mts/libMTSClient.h"

#include <atomic>
#include <cmath>

struct MTSClient {
  int unused = 0;
};

namespace {
// Replaced as a whole; readers take one consistent snapshot of the pointer.
std::atomic<const mts::Master*> gMaster{nullptr};
mts::Master gSlots[2];
std::atomic<int> gNext{0};

const mts::Master* master() { return gMaster.load(std::memory_order_acquire); }
}  // namespace

void mts::setMaster(const Master& m) {
  // Test-only: alternates between two slots so the one readers may hold is not overwritten.
  int i = gNext.fetch_xor(1);
  gSlots[i] = m;
  gMaster.store(&gSlots[i], std::memory_order_release);
}

MTSClient* MTS_RegisterClient() { return new MTSClient; }
void MTS_DeregisterClient(MTSClient* client) { delete client; }

bool MTS_HasMaster(MTSClient* client) {
  const mts::Master* m = master();
  return client && m && m->hasMaster && m->hasMaster();
}

double MTS_NoteToFrequency(MTSClient* client, char midinote, char midichannel) {
  const mts::Master* m = master();
  if (client && m && m->hasMaster && m->hasMaster() && m->noteToFrequency)
    return m->noteToFrequency(midinote, midichannel);
  // No master: equal temperament at 440 Hz, as the client library answers.
  return 440.0 * std::pow(2.0, (static_cast<int>(midinote) - 69) / 12.0);
}

bool MTS_ShouldFilterNote(MTSClient* client, char midinote, char midichannel) {
  const mts::Master* m = master();
  if (client && m && m->hasMaster && m->hasMaster() && m->shouldFilterNote)
    return m->shouldFilterNote(midinote, midichannel);
  return false;
}

const char* MTS_GetScaleName(MTSClient* client) {
  const mts::Master* m = master();
  if (client && m && m->hasMaster && m->hasMaster() && m->scaleName) return m->scaleName();
  return "";
}
