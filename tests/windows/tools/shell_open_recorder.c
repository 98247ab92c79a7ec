/* A stand-in for the program the shell starts to open a folder or a web
 * page: appends its command line, as UTF-8, as one line of opened.txt beside
 * itself, and ends. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

int main(void) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return 1;
    wcscpy(slash + 1, L"opened.txt");
    const wchar_t* line = GetCommandLineW();
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
    char* text = malloc((size_t)size);
    if (!text) return 1;
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text, size, NULL, NULL);
    FILE* out = _wfopen(path, L"ab");
    if (!out) return 1;
    fprintf(out, "%s\n", text);
    fclose(out);
    return 0;
}
