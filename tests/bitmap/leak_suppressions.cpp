// The fontconfig library loses a small block while it parses its XML
// configuration (once per process); the leak checker of the sanitizer build
// is told to ignore that library's allocations, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
