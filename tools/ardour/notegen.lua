ardour { ["type"] = "dsp", name = "VK Note Gen", category = "Utility", license = "MIT", author = "Velkaris", description = [[Plays A3 (57) at velocity 110 from 0.1 s to 1.1 s of the transport, for headless exports.]] }
function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0}, } end
local sr = 48000
function dsp_init (rate) sr = rate end
function dsp_run (_, _, n_samples)
  local cnt = 1
  local function tx(t, d) midiout[cnt] = { time = t, data = d }; cnt = cnt + 1 end
  if not Session:transport_rolling() then return end
  local pos = Session:transport_sample()
  local on, off = math.floor(0.1 * sr), math.floor(1.1 * sr)
  if on >= pos and on < pos + n_samples then tx(on - pos + 1, { 0x90, 57, 110 }) end
  if off >= pos and off < pos + n_samples then tx(off - pos + 1, { 0x80, 57, 0 }) end
end
