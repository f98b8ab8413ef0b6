// lsan-suppressions.cpp: leaks of the system libraries under Qt that the
// leak checker must not charge to this program: fontconfig's caches, made
// once when Qt's font database starts, and libdbus's connection data.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
