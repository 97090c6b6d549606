-- wrk script: lesson-end writes. Each request sets one of the four progress
-- nodes of a random signed-in user to a record of realistic size.
dofile(os.getenv("BENCH_USERS_LUA"))

local function list(n, v)
  local t = {}
  for i = 1, n do t[i] = tostring((i * 7 + v) % 4) end
  return "[" .. table.concat(t, ",") .. "]"
end

local nodes = {
  { "scoredata", '{"starAmount":57,"currentUnlock":21,"score":' .. list(43, 1) .. '}' },
  { "profiledata", '{"allPlayed":' .. list(12, 2) .. ',"rightPlayed":' .. list(12, 3) .. '}' },
  { "scorechorddata", '{"starAmount":30,"unlockList":[0,1,2,3,4,5,6,7,8,9,10,11],"score":' .. list(42, 4) .. '}' },
  { "profilechorddata", '{"allPlayed":' .. list(60, 5) .. ',"rightPlayed":' .. list(60, 6) .. '}' },
}

request = function()
  local u = users[math.random(#users)]
  local n = nodes[math.random(#nodes)]
  return wrk.format("PUT", "/v1/data/" .. n[1] .. "/" .. u[1],
    { ["Authorization"] = "Bearer " .. u[2], ["Content-Type"] = "application/json" }, n[2])
end

dofile(os.getenv("BENCH_REPORT_LUA"))
