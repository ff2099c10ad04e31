// Preloaded into the sanitizer test run: dlclose does nothing, so every module stays mapped
// until the process ends. libVLC unloads its plugins at release; LeakSanitizer, which looks
// for leaks at exit, could then neither name the frames of those plugins nor scan their
// globals, and would report everything they still hold as leaked.
extern "C" int dlclose(void*) {
    return 0;
}
