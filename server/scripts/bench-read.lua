-- wrk script: the reads of a sign-in. Each request reads one of the four
-- progress nodes of a random signed-in user.
dofile(os.getenv("BENCH_USERS_LUA"))

local nodes = { "scoredata", "profiledata", "scorechorddata", "profilechorddata" }

request = function()
  local u = users[math.random(#users)]
  return wrk.format("GET", "/v1/data/" .. nodes[math.random(#nodes)] .. "/" .. u[1],
    { ["Authorization"] = "Bearer " .. u[2] })
end

dofile(os.getenv("BENCH_REPORT_LUA"))
