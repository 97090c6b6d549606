-- wrk script: lesson-end writes. Each request sets one of the four progress
-- nodes of a random signed-in user to a record of realistic size (the texts
-- bench-bodies.sh wrote, which pgbench stores too).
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

request = function()
  local u = users[math.random(#users)]
  local n = nodes[math.random(#nodes)]
  return wrk.format("PUT", "/v1/data/" .. n[1] .. "/" .. u[1],
    { ["Authorization"] = "Bearer " .. u[2], ["Content-Type"] = "application/json" }, n[2])
end

dofile(os.getenv("BENCH_REPORT_LUA"))
