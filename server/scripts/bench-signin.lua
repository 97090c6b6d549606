-- wrk script: the sign-in exchange. Each request trades one of the prepared
-- ID tokens for a new session (one RS256 check and one transaction).
dofile(os.getenv("BENCH_USERS_LUA"))

request = function()
  local t = tokens[math.random(#tokens)]
  return wrk.format("POST", "/v1/signin", { ["Content-Type"] = "application/json" },
    '{"provider":"google","token":"' .. t .. '"}')
end

dofile(os.getenv("BENCH_REPORT_LUA"))
