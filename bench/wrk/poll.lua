-- wrk: getRecentEvents, as the app polls it. Counts answers by status.
local headers = {
  ["X-Halvinet-APP-ID"] = "http://127.0.0.1:8787",
  ["X-Halvinet-API-KEY"] = "3f6b2c1e-8d4a-4b7f-9e21-5c0a7d93e4b8",
  ["X-Halvinet-APP-NAME"] = "larkspan",
  ["Content-Type"] = "application/json",
}
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) ok, refused, failed = 0, 0, 0 end
request = function()
  return wrk.format("POST", "/1/code/larkspan_getRecentEvents", headers, '{"cd":"QRZ"}')
end
function response(status)
  if status == 200 then ok = ok + 1 elseif status == 503 then refused = refused + 1 else failed = failed + 1 end
end
function done(summary, latency)
  local o, r, f = 0, 0, 0
  for _, t in ipairs(threads) do o = o + t:get("ok"); r = r + t:get("refused"); f = f + t:get("failed") end
  io.write(string.format("RESULT polls ok=%d refused503=%d failed=%d socketerrors=%d p50=%.2fms p99=%.2fms max=%.2fms\n",
    o, r, f, summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
