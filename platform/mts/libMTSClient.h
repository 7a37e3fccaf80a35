#pragma once
// Our stand-in for the MTS-ESP client calls the instrument makes. No MTS-ESP master exists on this
// system, so by default every call reports none. Behind the calls sits a replaceable table of
// functions, so tests can install a fake master.
#include <cstdint>

struct MTSClient;

MTSClient* MTS_RegisterClient();
void MTS_DeregisterClient(MTSClient* client);
bool MTS_HasMaster(MTSClient* client);
// Frequency in Hz of the note in the master's tuning; channel -1 means no particular channel.
double MTS_NoteToFrequency(MTSClient* client, char midinote, char midichannel);
bool MTS_ShouldFilterNote(MTSClient* client, char midinote, char midichannel);
const char* MTS_GetScaleName(MTSClient* client);

namespace mts {
// A master as the client sees it. Null members behave as "no master".
struct Master {
  bool (*hasMaster)() = nullptr;
  double (*noteToFrequency)(char note, char channel) = nullptr;
  bool (*shouldFilterNote)(char note, char channel) = nullptr;
  const char* (*scaleName)() = nullptr;
};
// Installs a master for the whole process (tests); pass {} to remove it.
void setMaster(const Master& m);
}  // namespace mts
