-- wrk: submitReport from a new device each time, at the locations of the seeded event
-- database (LARK_LOCATIONS="id:planet,..."). Counts confirmed (200) answers, which the run
-- then compares with the rows in the store.
local headers = {
  ["X-Halvinet-APP-ID"] = "http://127.0.0.1:8787",
  ["X-Halvinet-API-KEY"] = "3f6b2c1e-8d4a-4b7f-9e21-5c0a7d93e4b8",
  ["X-Halvinet-APP-NAME"] = "larkspan",
  ["Content-Type"] = "application/json",
}
local threads = {}
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
  table.insert(threads, thread)
end
function init(args)
  ok, refused, limited, failed, n = 0, 0, 0, 0, 0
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
  return wrk.format("POST", "/1/code/larkspan_submitReport", headers, string.format(
    '{"cd":"QRZ","locationId":%s,"planetId":%s,"userId":"%s","userType":"pro"}', p[1], p[2], device))
end
function response(status)
  if status == 200 then ok = ok + 1
  elseif status == 503 then refused = refused + 1
  elseif status == 429 then limited = limited + 1
  else failed = failed + 1 end
end
function done(summary, latency)
  local o, r, l, f = 0, 0, 0, 0
  for _, t in ipairs(threads) do
    o = o + t:get("ok"); r = r + t:get("refused"); l = l + t:get("limited"); f = f + t:get("failed")
  end
  io.write(string.format("RESULT reports ok=%d refused503=%d limited429=%d failed=%d socketerrors=%d p50=%.2fms p99=%.2fms max=%.2fms\n",
    o, r, l, f, summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
