-- pgbench: the server's lesson-end write, statement for statement: the
-- session-gated upsert of one node of a random signed-in user, which leaves
-- a node whose text did not change as it is. The session is found by number
-- in bench_sessions (made by bench.sh from the sessions the benchmark signed
-- in), one extra index probe. Each write carries a new "saved" value, as
-- bench-write.lua's do, so every write changes its node.
\set u random(1, :users)
\set n random(0, 3)
\set r random(1, 2147483647)
INSERT INTO earwise_nodes (user_id, node, body)
SELECT s.user_id, (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1],
       ('{"saved":' || :r || ',' || substr(CASE :n::int WHEN 0 THEN :b0 WHEN 1 THEN :b1 WHEN 2 THEN :b2 ELSE :b3 END, 2))::json
FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id
WHERE b.i = :u::int AND s.expires_at > now()
ON CONFLICT (user_id, node) DO UPDATE SET body = EXCLUDED.body, updated_at = now()
WHERE earwise_nodes.body::text IS DISTINCT FROM EXCLUDED.body::text;
