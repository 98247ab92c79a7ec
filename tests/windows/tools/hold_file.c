/* Holds a file open as another Windows program may: opened with share mode
 * 0, so no other process can open it for anything until it is closed.
 * Usage: hold_file.exe FILE RELEASE. Prints "held" once the file is open,
 * keeps it open until a file RELEASE exists, then closes it, prints
 * "released" and ends. */
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    HANDLE h =
        CreateFileW(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        printf("cannot open: error %lu\n", GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(100);
    CloseHandle(h);
    printf("released\n");
    fflush(stdout);
    return 0;
}
