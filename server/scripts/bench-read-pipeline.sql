-- pgbench: the server's node read as bench-read.sql has it, eight at a time
-- in one pipeline (one Sync, so one flush each way per eight reads), the way
-- a client that keeps eight reads in flight on one connection would run them.
-- pgbench counts a pipeline as one transaction: statements = 8 x tps.
\set u1 random(1, :users)
\set u2 random(1, :users)
\set u3 random(1, :users)
\set u4 random(1, :users)
\set u5 random(1, :users)
\set u6 random(1, :users)
\set u7 random(1, :users)
\set u8 random(1, :users)
\set n random(0, 3)
\startpipeline
SELECT n.body::text FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1] WHERE b.i = :u1::int AND s.expires_at > now();
SELECT n.body::text FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1] WHERE b.i = :u2::int AND s.expires_at > now();
SELECT n.body::text FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1] WHERE b.i = :u3::int AND s.expires_at > now();
SELECT n.body::text FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1] WHERE b.i = :u4::int AND s.expires_at > now();
SELECT n.body::text FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1] WHERE b.i = :u5::int AND s.expires_at > now();
SELECT n.body::text FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1] WHERE b.i = :u6::int AND s.expires_at > now();
SELECT n.body::text FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1] WHERE b.i = :u7::int AND s.expires_at > now();
SELECT n.body::text FROM bench_sessions b JOIN earwise_sessions s ON s.token_hash = b.token_hash AND s.user_id = b.user_id LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = (ARRAY['scoredata', 'profiledata', 'scorechorddata', 'profilechorddata'])[:n::int + 1] WHERE b.i = :u8::int AND s.expires_at > now();
\endpipeline
