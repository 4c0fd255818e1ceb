#pragma once
// Include in exactly one source file of each program that runs Qt: under ThreadSanitizer,
// reports that pass through Qt are left out. Qt is not built with the thread checker, and its
// mutexes and event queue are futex-based, so every hand-over through a queued call would read
// as a race; the program's own locking is still checked. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\nrace:libQt6Network.so\n"
           "race:libQt6Test.so\nrace:libQt6DBus.so\nrace:libdbus-1.so\ncalled_from_lib:libQt6Core.so\n";
}
#endif
