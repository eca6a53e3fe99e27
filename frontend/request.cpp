// One request or command from start to finish: command-line flags, the host's descriptor
// request, a path below the program, the password gate, then routing of the CGI request to the
// JSON side or to the page.
#include "frontend/request.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/actions.h"
#include "cgi/constants.h"
#include "cgi/gate.h"
#include "cgi/query.h"
#include "cgi/response.h"
#include "page/page.h"

#define DESCRIPTOR_LINE "{\"name\":\"ravlen\",\"desc\":\"CPU & memory\"}\n"

#define USAGE_FORMAT                                                   \
    "usage: %s [--meta] [--version] [--help]\n"                        \
    "  CGI mode reads QUERY_STRING:\n"                                 \
    "    ?format=json | ?action=metrics   JSON system snapshot\n"      \
    "    ?action=info                     plugin info\n"               \
    "    (no action)                      HTML dashboard\n"

int handle_request(int argc, char** argv) {
    // Run by a web server, the arguments are not flags: a CGI server passes a query without "="
    // as arguments too ("?--version" arrives as argv[1]), and that request must get an answer
    // with a header block like any other.
    const int flag_count = getenv("GATEWAY_INTERFACE") ? 1 : argc;
    for (int i = 1; i < flag_count; i++) {
        if (strcmp(argv[i], "--meta") == 0) {
            write_text(DESCRIPTOR_LINE);
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("%s %s\n", PLUGIN_ID, PLUGIN_VERSION);
            return 0;
        }
        if (strcmp(argv[i], "--help") == 0) {
            printf(USAGE_FORMAT, PLUGIN_ID);
            return 0;
        }
    }
    if (getenv("QZ_PLUGIN_META")) {
        write_text(DESCRIPTOR_LINE);
        return 0;
    }

    // A server that maps the program by a URL prefix also runs it for "/plugin_ravlen/x", with the
    // rest in PATH_INFO; a password bound to the program's exact URL would not reach that run. So
    // no request with a path below the program is served, whatever the password.
    const char* path_info = getenv("PATH_INFO");
    if (path_info && *path_info) {
        write_text(NOT_FOUND_RESPONSE);
        return 0;
    }

    if (!require_node_auth()) return 0;

    const char* query = getenv("QUERY_STRING");
    if (!query) query = "";
    if (strstr(query, "action=") || strstr(query, "format=json")) return mode_json(query);

    char embed[16];
    const int found = get_query_val(query, "embed", embed, sizeof embed);
    const int embedded = found && (strcmp(embed, "1") == 0 || strcmp(embed, "true") == 0);
    return mode_html(embedded);
}
