/* A stand-in for bin\qpdf.exe that fails as qpdf can: writes each argument
 * it was given (as CommandLineToArgvW reads its command line) on a line of
 * its own, in UTF-8, to args.txt beside itself; then, as stand-in.txt beside
 * itself says ("STATUS LENGTH"), writes the first LENGTH bytes of its fifth
 * argument (the front file) to its last argument (the output; a negative
 * LENGTH copies it whole, 0 leaves the output alone), and exits with STATUS. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>
/* shellapi.h needs the declarations of windows.h before it. */
#include <shellapi.h>

static FILE* beside_self(const wchar_t* name, const wchar_t* mode) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return NULL;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash || (size_t)(slash + 1 - path) + wcslen(name) >= MAX_PATH) return NULL;
    wcscpy(slash + 1, name);
    return _wfopen(path, mode);
}

int main(void) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    FILE* args = beside_self(L"args.txt", L"wb");
    if (!argv || !args) return 100;
    for (int i = 1; i < argc; ++i) {
        char text[4096];
        int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text, sizeof text, NULL, NULL);
        if (size == 0) return 101;
        fprintf(args, "%s\n", text);
    }
    fclose(args);

    int status = 0;
    long length = 0;
    FILE* how = beside_self(L"stand-in.txt", L"rb");
    if (!how || fscanf(how, "%d %ld", &status, &length) != 2) return 102;
    fclose(how);
    if (length != 0 && argc >= 6) {
        FILE* in = _wfopen(argv[4], L"rb");
        FILE* out = _wfopen(argv[argc - 1], L"wb");
        if (!in || !out) return 103;
        int c;
        for (long k = 0; (length < 0 || k < length) && (c = fgetc(in)) != EOF; ++k) fputc(c, out);
        fclose(in);
        fclose(out);
    }
    return status;
}
