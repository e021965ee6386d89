-- wrk: submitReport from a new device each time, at the locations of the seeded event
-- database (LARK_LOCATIONS="id:planet,..."). Counts confirmed (200) answers, which the run
-- then compares with the rows in the store.
package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local counting = require("counting")

local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
  counting.keep(thread)
end
function init(args)
  n = 0
  places = {}
  for id, planet in string.gmatch(os.getenv("LARK_LOCATIONS") or "1:1", "(%d+):(%d+)") do
    table.insert(places, {id, planet})
  end
  run = tonumber(os.getenv("LARK_RUN") or "1")
end
request = function()
  n = n + 1
  local p = places[(n % #places) + 1]
  local device = string.format("%08x-%04x-4000-8000-%012x", run, tid, n)
  return wrk.format("POST", "/1/code/larkspan_submitReport", counting.headers, string.format(
    '{"cd":"QRZ","locationId":%s,"planetId":%s,"userId":"%s","userType":"pro"}', p[1], p[2], device))
end
response, done = counting.by("reports", {{"ok", 200}, {"refused503", 503}, {"limited429", 429}})
