// Entry of the plugin; the whole run is handle_request.
#include "frontend/request.h"
#include "cgi/process_guard.h"
#include "cgi/stdout_mode.h"

int main(int argc, char** argv) {
    guard_process();
    prepare_stdout();
    return handle_request(argc, argv);
}
