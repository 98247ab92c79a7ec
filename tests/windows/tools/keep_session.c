/* Holds a Wine session for the test runner. The first program of a session
 * starts Wine's own services, and the first one that touches the desktop
 * starts the desktop process (explorer.exe /desktop); each lives as long as
 * the session does and keeps the standard streams of the program that started
 * it, so a test's pipe would stay open, and the runner wait for it, until the
 * session ends. This program, started first with streams of its own, starts
 * both, says "ready" on standard output once the desktop is there, and then
 * runs until it is killed. */
#include <stdio.h>
#include <windows.h>

int main(void) {
    /* Under Wine this starts the desktop process and returns once its
     * window exists. */
    if (!GetDesktopWindow()) return 1;
    printf("ready\n");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
