// Linked into the programs that start Qt. Qt and its plugins are built
// without frame pointers: the fast unwinder stops at their first frame, and
// the offscreen plugin's start-up allocations could then not be matched by
// their suppression (lsan.supp names a frame deep inside Qt). These programs
// unwind fully on every allocation; the others keep the fast unwinder, which
// follows our own frames (built with frame pointers) and costs a fraction.
// ASAN_OPTIONS from the environment still override this default.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNOLT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VARNOLT_ASAN 1
#endif

#ifdef VARNOLT_ASAN
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
#endif
