/* Keeps a Wine session alive: the first program of a session starts Wine's
 * own services, which inherit its standard streams and live as long as the
 * session does. Started first, with its streams away from the test runner,
 * it keeps them off every test's pipe, whose end the runner would otherwise
 * wait for until the session ends. Runs until it is killed. */
#include <windows.h>

int main(void) {
    Sleep(INFINITE);
    return 0;
}
