#pragma once

// Answers one run of the program: a command-line flag, the descriptor request, or the CGI
// request in the environment, written whole to standard output. Returns the exit status (0).
// With GATEWAY_INTERFACE set the run is a CGI request and the arguments are not read.
int handle_request(int argc, char** argv);
