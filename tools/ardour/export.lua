-- Headless export through Ardour 7 (ardour7-lua, "None (Dummy)" backend), for checking by hand
-- what a session plays after a save. Needs notegen.lua in ~/.config/ardour7/scripts/ and the
-- bundle in ~/.vst3/ scanned once:
--   LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f ~/.vst3/Velkaris.vst3
-- Environment: VK_MODE new (make the session, choose VK_PRESET from the preset list) or load;
-- VK_SESSION the session folder; VK_OUT the export folder; VK_NAME the file's name (.wav).
-- The session is saved after the export, as a musician's save would.
-- Ardour 7.3 may abort while it closes the session after a simple export ("free(): invalid next
-- size" in ~PortExportChannel), with its own ACE Reasonable Synth as well (2 of 12 runs): the file
-- is complete by then ("export true" has been said).
local function say(...)
  local t = {}
  for i, v in ipairs({...}) do t[i] = tostring(v) end
  io.stderr:write(table.concat(t, " "), "\n")  -- unbuffered: a crash keeps what was said
end

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_sample_rate(48000)
local dir = os.getenv("VK_SESSION")
local s
if os.getenv("VK_MODE") == "new" then
  s = create_session(dir, "s", 48000)
  local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
  local audio = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
  local t = s:new_midi_track(midi, audio, true, ARDOUR.PluginInfo(), nil, nil, 1, "Synth",
                             ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  t:add_processor_by_index(ARDOUR.LuaAPI.new_luaproc(s, "VK Note Gen"), 0, nil, true)
  local p = ARDOUR.LuaAPI.new_plugin(s, "Velkaris", ARDOUR.PluginType.VST3, "")
  assert(not p:isnil(), "Velkaris not found: scan the bundle (see above)")
  t:add_processor_by_index(p, 1, nil, true)
  local plugin = p:to_insert():plugin(0)
  local preset = plugin:preset_by_label(os.getenv("VK_PRESET"))
  say("preset", preset and preset.label, plugin:load_preset(preset))
else
  s = load_session(dir, "s")
end
local e = s:simple_export()
e:set_range(0, 2 * 48000)
e:set_folder(os.getenv("VK_OUT"))
e:set_name(os.getenv("VK_NAME"))
e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348")  -- Ardour's "WAV @ session-rate"
say("export", e:run_export())
s:save_state("", false, false, false, false, false)
close_session()
