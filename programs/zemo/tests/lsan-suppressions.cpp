// The leak checker's suppressions for this test program: font
// configuration and the session bus keep process-lifetime caches once the
// dialog tests have made their QApplication.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:xmlParseEntityValue\n";
}
