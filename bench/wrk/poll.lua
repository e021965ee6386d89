-- wrk: getRecentEvents, as the app polls it. Counts answers by status.
package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
local counting = require("counting")

setup = counting.keep
response, done = counting.by("polls", {{"ok", 200}, {"refused503", 503}})
request = function()
  return wrk.format("POST", "/1/code/larkspan_getRecentEvents", counting.headers, '{"cd":"QRZ"}')
end
