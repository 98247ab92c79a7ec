/* MuPDF's XML parser names three gumbo functions that only its HTML reader
 * reaches; this build has no HTML reader, so they are never called. */
#include <gumbo.h>
#include <stdlib.h>

GumboOutput* gumbo_parse_with_options(const GumboOptions* options, const char* buffer,
                                      size_t length) {
    (void)options, (void)buffer, (void)length;
    abort();
}

void gumbo_destroy_output(const GumboOptions* options, GumboOutput* output) {
    (void)options, (void)output;
    abort();
}

const char* gumbo_normalized_tagname(GumboTag tag) {
    (void)tag;
    abort();
}
