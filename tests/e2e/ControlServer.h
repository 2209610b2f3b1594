#pragma once

#include <string>
#include <vector>

/**
    The line protocol through which the end-to-end driver steers a simulation
    that is preloaded into the real program.

    A preloaded library calls start() from its constructor, before the
    program's main runs. The server listens on the UNIX socket named by an
    environment variable and answers each request line (words separated by
    blanks) with one reply line from the handler: "ok ..." or "error ...".

    The serving thread and everything it touches are never destroyed: the
    program leaves through exit(), whose static destructors and library
    finalisers run while this thread may still be in the middle of a request,
    so nothing it uses may go away before the process itself does.
*/
class ControlServer
{
public:
    using Handler = std::string (*) (const std::vector<std::string>& words);

    /** Serves the socket named by socketVariable, if that variable is set.
        The variable is then removed from the environment, so that programs
        the host starts (which inherit the preload) do not try to serve the
        same socket. Problems go to stderr; the host runs on regardless. */
    static void start (const char* socketVariable, Handler handler);

    /** The handler's reply to one request line; a request it throws on is
        answered "error" and the reason. */
    static std::string answer (Handler handler, const std::string& line);

    /** The words of a request line. */
    static std::vector<std::string> split (const std::string& line);

    /** The integer word at index, or std::invalid_argument naming what is missing. */
    static int intArgument (const std::vector<std::string>& words, std::size_t index, int fallback);
    static int intArgument (const std::vector<std::string>& words, std::size_t index);

    /** Bytes as lower-case hexadecimal, two digits each, no separators. */
    static std::string hex (const unsigned char* bytes, std::size_t count);
};
