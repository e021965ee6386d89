-- What the wrk scripts share: the app's request headers, the answers each thread counts by
-- status, and one RESULT line over every thread at the end. A script loads it with
--   package.path = (debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "?.lua;" .. package.path
-- so that wrk finds it beside the script from any working folder.
local counting = {}

counting.headers = {
  ["X-Halvinet-APP-ID"] = "http://127.0.0.1:8787",
  ["X-Halvinet-API-KEY"] = "3f6b2c1e-8d4a-4b7f-9e21-5c0a7d93e4b8",
  ["X-Halvinet-APP-NAME"] = "larkspan",
  ["Content-Type"] = "application/json",
}

-- The threads setup() saw, summed by done(); they live in the main Lua state.
local threads = {}
function counting.keep(thread) table.insert(threads, thread) end

-- kinds: the answers counted apart, in the order of the RESULT line, as {name, status}; any
-- other status counts as "failed". Returns wrk's response and done functions for the run.
function counting.by(run, kinds)
  local names, byStatus = {}, {}
  for _, k in ipairs(kinds) do
    table.insert(names, k[1])
    byStatus[k[2]] = k[1]
  end
  table.insert(names, "failed")

  -- Each thread's counts are a global of its own Lua state, which done() reads with get().
  local function response(status)
    local c = counted
    if not c then c = {}; counted = c end
    local name = byStatus[status] or "failed"
    c[name] = (c[name] or 0) + 1
  end

  local function done(summary, latency)
    local line = {"RESULT " .. run}
    for _, name in ipairs(names) do
      local sum = 0
      for _, t in ipairs(threads) do sum = sum + ((t:get("counted") or {})[name] or 0) end
      table.insert(line, string.format("%s=%d", name, sum))
    end
    local e = summary.errors
    table.insert(line, string.format("socketerrors=%d p50=%.2fms p99=%.2fms max=%.2fms",
      e.connect + e.read + e.write + e.timeout,
      latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
    io.write(table.concat(line, " ") .. "\n")
  end

  return response, done
end

return counting
