SELECT "a\"", count(*), 'it''s' -- c
FROM `t` /* d */ WHERE a = $1 OR b = ?::int;
