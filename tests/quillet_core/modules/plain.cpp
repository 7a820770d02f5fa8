// A shared library that is no module: it exports no `quillet_module`.
extern "C" int answer() {
  return 42;
}
