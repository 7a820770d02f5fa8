-- What only PostgreSQL has: a table of no columns, and a table that inherits another's.
CREATE TABLE nocols ();
INSERT INTO nocols DEFAULT VALUES;
INSERT INTO nocols DEFAULT VALUES;
CREATE TABLE animal (animal_id INTEGER PRIMARY KEY, animal_name VARCHAR(20));
CREATE TABLE dog (breed VARCHAR(20)) INHERITS (animal);
INSERT INTO animal VALUES (1, 'cat'), (2, 'owl');
INSERT INTO dog VALUES (3, 'rex', 'collie');
