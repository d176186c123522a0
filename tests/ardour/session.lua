-- Drives Ardour's headless Lua session tool (ardour7-lua) for the DAW test stage.
-- Arguments come from the environment, as the tool passes none to its script:
--   DRAVENHOLD_STEP     record | process | reopen | preset
--   DRAVENHOLD_SESSION  session folder (its last component is the session name)
--   DRAVENHOLD_FORMAT   VST3 | LV2
--   DRAVENHOLD_REPORT   file that receives "key value" lines for the checker
--   DRAVENHOLD_SECONDS  length of the placeholder take (record step)
--   DRAVENHOLD_PRESET   the factory preset the preset step applies to the stereo track's plug-in

local step = os.getenv("DRAVENHOLD_STEP")
local folder = os.getenv("DRAVENHOLD_SESSION")
local name = folder:match("([^/]+)/*$")
local format = os.getenv("DRAVENHOLD_FORMAT")
local report = assert(io.open(os.getenv("DRAVENHOLD_REPORT"), "a"))

local function say(key, value)
	report:write(key, " ", tostring(value), "\n")
	report:flush()
end

local NoGroup = PBD.GroupControlDisposition.NoGroup
local tracks = { mono = 1, stereo = 2 }

-- Our parameters: ID, the VST3 display name, range. VST3 controls take 0..1, LV2 properties plain values.
local parameters = {
	{ "gain", "Gain", 0, 24 }, { "hp", "HighPass", 20, 1200 }, { "tone", "Tone", 0, 1 },
	{ "drive", "Drive", 0, 20 }, { "out", "Output", -24, 24 }, { "temp", "Temperature", 15, 75 },
	{ "volt", "Voltage", 3, 18 }, { "volt300", "Power Volt", 0, 1 }, { "osEnable", "Oversampling", 0, 1 },
	{ "instLine", "Inst/Line", 0, 1 }, { "boost", "Boost", 0, 1 }, { "osX4", "OS x4", 0, 1 },
}

-- The settings a guitarist dials in; oversampling follows in the process step.
local settings = { gain = 12, hp = 100, tone = 0.6, drive = 15, out = -6, temp = 45, boost = 1 }

local function plugin_of(track)
	local i = 0
	while true do
		local proc = track:nth_plugin(i)
		if proc:isnil() then
			return nil
		end
		if proc:display_name():find("Dravenhold") then
			return proc
		end
		i = i + 1
	end
end

-- Plain value <-> the control's own value, keyed by our parameter ID.
local function controls(proc)
	local automatable = proc:to_automatable()
	local byId = {}
	for parameter in automatable:all_automatable_params():iter() do
		local control = automatable:automation_control(parameter, false)
		if not control:isnil() then
			local label = control:name()
			for _, p in ipairs(parameters) do
				local id, display, low, high = p[1], p[2], p[3], p[4]
				if (format == "LV2" and label:match(":" .. id .. "$")) or (format == "VST3" and label == display) then
					local scale = format == "VST3" and (high - low) or 1
					local offset = format == "VST3" and low or 0
					byId[id] = {
						get = function() return control:get_value() * scale + offset end,
						set = function(v) control:set_value((v - offset) / scale, NoGroup) end,
					}
				end
			end
		end
	end
	return byId
end

local function report_values(prefix, proc)
	local byId = controls(proc)
	for _, p in ipairs(parameters) do
		local c = byId[p[1]]
		say(prefix .. "." .. p[1], c and string.format("%.6f", c.get()) or "missing")
	end
end

local function first_region(track)
	for region in track:playlist():region_list():iter() do
		return region
	end
end

local function bounce(track, proc, label)
	local region = first_region(track)
	local first = region:position():samples()
	local last = first + region:length():samples()
	-- The plug-in's own output, and the track's panned main outputs.
	local pluginOutputs = proc:to_insert():output_streams():n_audio()
	for _, point in ipairs({ { "plugin", proc, true, pluginOutputs }, { "mainouts", track:main_outs(), false, 2 } }) do
		local bounced = track:bounce_range(first, last, ARDOUR.InterThreadInfo(), point[2], point[3], label .. "-" .. point[1])
		if bounced:isnil() then
			say(track:name() .. "." .. label .. "." .. point[1], "failed")
		else
			for c = 0, point[4] - 1 do
				say(track:name() .. "." .. label .. "." .. point[1] .. "." .. c, bounced:source(c):name())
			end
		end
	end
end

AudioEngine:set_backend("None (Dummy)", "", "")

if step == "record" then
	-- Tracks made here start with flexible I/O: set strict I/O as the add-track dialog does.
	create_session(folder, name, 48000)
	for trackName, inputs in pairs(tracks) do
		local list = Session:new_audio_track(inputs, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
		local track = list:front()
		track:set_strict_io(true)
		track:rec_enable_control():set_value(1, NoGroup)
	end
	Session:maybe_enable_record(false)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep(math.floor(tonumber(os.getenv("DRAVENHOLD_SECONDS")) * 1e6))
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep(500000)
	for trackName, inputs in pairs(tracks) do
		local track = Session:route_by_name(trackName):to_track()
		track:rec_enable_control():set_value(0, NoGroup)
		local region = first_region(track)
		say(trackName .. ".take", region:length():samples())
		for c = 0, inputs - 1 do
			say(trackName .. ".take." .. c, region:source(c):name())
		end
	end
	Session:save_state("", false, false, false, false, false)
elseif step == "process" then
	load_session(folder, name)
	local type = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	for trackName, _ in pairs(tracks) do
		local track = Session:route_by_name(trackName):to_track()
		local proc = ARDOUR.LuaAPI.new_plugin(Session, "Dravenhold", type, "")
		assert(not proc:isnil(), "Dravenhold " .. format .. " not found")
		assert(track:add_processor_by_index(proc, 0, nil, true) == 0)
		local insert = proc:to_insert()
		say(trackName .. ".plugin.inputs", insert:input_streams():n_audio())
		say(trackName .. ".plugin.outputs", insert:output_streams():n_audio())
		local byId = controls(proc)
		for id, value in pairs(settings) do
			byId[id].set(value)
		end
		ARDOUR.LuaAPI.usleep(200000)
		bounce(track, proc, "x1")

		byId.osEnable.set(1)
		byId.osX4.set(1)
		ARDOUR.LuaAPI.usleep(500000)
		say(trackName .. ".latency", proc:signal_latency())
		bounce(track, proc, "x4")
		report_values(trackName .. ".saved", proc)
	end
	Session:save_state("", false, false, false, false, false)
elseif step == "reopen" then
	load_session(folder, name)
	ARDOUR.LuaAPI.usleep(500000)
	for trackName, _ in pairs(tracks) do
		local track = Session:route_by_name(trackName):to_track()
		local proc = plugin_of(track)
		report_values(trackName .. ".reopened", proc)
		say(trackName .. ".reopened.latency", proc:signal_latency())
		bounce(track, proc, "reopened")
	end
	-- Saving asks each plug-in for its state again: what the reopened instances hold.
	Session:save_state("", false, false, false, false, false)
elseif step == "preset" then
	-- As a user picks a factory preset from the plug-in's preset menu; the session is not saved.
	load_session(folder, name)
	ARDOUR.LuaAPI.usleep(500000)
	local track = Session:route_by_name("stereo"):to_track()
	local proc = plugin_of(track)
	local plugin = proc:to_insert():plugin(0)
	local n = 0
	for preset in plugin:get_info():get_presets(false):iter() do
		say("preset.listed." .. n, preset.label)
		n = n + 1
	end
	local record = plugin:preset_by_label(os.getenv("DRAVENHOLD_PRESET"))
	assert(record, "no preset " .. os.getenv("DRAVENHOLD_PRESET"))
	say("preset.loaded", plugin:load_preset(record) and 1 or 0)
	ARDOUR.LuaAPI.usleep(500000)
	bounce(track, proc, "preset")
end

close_session()
say(step .. ".done", 1)
report:close()
