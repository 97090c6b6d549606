-- wrk script: lesson-end writes. Each request sets one of the four progress
-- nodes of a random signed-in user to a record of realistic size (the texts
-- bench-bodies.sh wrote, which pgbench stores too, each with a new value).
dofile(os.getenv("BENCH_USERS_LUA"))

local function read(name)
  local f = assert(io.open(os.getenv("BENCH_BODIES_DIR") .. "/" .. name, "r"))
  local text = f:read("*a")
  f:close()
  return text
end

local nodes = {}
for i, name in ipairs({ "scoredata", "profiledata", "scorechorddata", "profilechorddata" }) do
  nodes[i] = { name, read(name) }
end

-- Each write carries a new "saved" value: the server leaves a node whose
-- text did not change as it is, and a lesson's end does change it.
request = function()
  local u = users[math.random(#users)]
  local n = nodes[math.random(#nodes)]
  local body = '{"saved":' .. math.random(1, 2147483647) .. "," .. n[2]:sub(2)
  return wrk.format("PUT", "/v1/data/" .. n[1] .. "/" .. u[1],
    { ["Authorization"] = "Bearer " .. u[2], ["Content-Type"] = "application/json" }, body)
end

dofile(os.getenv("BENCH_REPORT_LUA"))
