-- pgbench: the server's node read, the session check and the node in one
-- statement, for a random signed-in user and node (session found by number
-- in bench_sessions, as in bench-write.sql).
\set u random(1, :users)
\set n random(0, 3)
SELECT n.body::text
FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id
LEFT JOIN earwise_nodes n ON n.user_id = s.user_id
  AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1]
WHERE b.i = :u::int AND s.expires_at > now();
