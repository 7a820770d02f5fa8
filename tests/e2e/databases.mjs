// The test's own way into the databases, through each engine's command-line client, so that what
// the window claims to have written can be read back without it.
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const USER = "quillet";
const PASSWORD = "secret";

function port(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: the test needs its database server`);
  return value;
}

export class Database {
  /** A new database of that name on the test's PostgreSQL server. */
  static postgres(name) {
    const database = new Database("postgres", name, port("QUILLET_TEST_POSTGRES_PORT"));
    database.#client("postgres", `DROP DATABASE IF EXISTS ${name}`);
    database.#client("postgres", `CREATE DATABASE ${name}`);
    return database;
  }

  static mariadb(name) {
    const database = new Database("mariadb", name, port("QUILLET_TEST_MARIADB_PORT"));
    database.#client(null, `DROP DATABASE IF EXISTS ${name}; CREATE DATABASE ${name}`);
    return database;
  }

  static sqlite(name) {
    const database = new Database("sqlite", name, 0);
    database.path = join(mkdtempSync(join(tmpdir(), "quillet-sqlite-")), `${name}.sqlite`);
    return database;
  }

  constructor(engine, name, serverPort) {
    this.engine = engine;
    this.name = name;
    this.port = serverPort;
  }

  /** As a developer would paste it. */
  url() {
    if (this.engine === "sqlite") return `sqlite://${this.path}`;
    const scheme = this.engine === "postgres" ? "postgres" : "mysql";
    return `${scheme}://${USER}:${PASSWORD}@127.0.0.1:${this.port}/${this.name}`;
  }

  run(sql) {
    return this.#client(this.name, sql);
  }

  /** The first column of the first row, as text; "" for none. */
  value(sql) {
    return this.run(sql).split("\n")[0] ?? "";
  }

  #client(database, sql) {
    const options = { encoding: "utf8", env: { ...process.env, PGPASSWORD: PASSWORD } };
    let output;
    if (this.engine === "postgres") {
      output = execFileSync("psql", ["-h", "127.0.0.1", "-p", this.port, "-U", USER, "-d", database,
                                     "-v", "ON_ERROR_STOP=1", "-qAt", "-c", sql], options);
    } else if (this.engine === "mariadb") {
      const args = ["-h", "127.0.0.1", "-P", this.port, "-u", USER, `-p${PASSWORD}`, "-N", "-B"];
      output = execFileSync("mariadb", database ? [...args, database] : args, { ...options, input: sql });
    } else {
      // The program may be writing at that moment.
      output = execFileSync("sqlite3", ["-batch", "-bail", "-cmd", ".timeout 5000", this.path],
                            { ...options, input: sql });
    }
    return output.trim();
  }
}
