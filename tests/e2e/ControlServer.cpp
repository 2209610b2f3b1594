/*
 * Runs a small request/reply server on a UNIX stream socket inside the host process. start() sets
 * up the listener on the calling thread and hands it to a detached thread, which accepts one
 * connection at a time, cuts the incoming bytes into lines and sends each line through answer().
 * answer() splits the line into words, calls the handler and turns its exceptions into error
 * replies. The handler runs on the serving thread, so state it shares with the host's threads
 * needs its own protection.
 */
#include "ControlServer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace
{
// Reads errno, so call it directly after the failing call, before anything else can overwrite it.
void complain (const char* what, const char* path)
{
    std::fprintf (stderr, "simulation control: %s %s: %s\n", what, path, std::strerror (errno));
}

// send() may accept only part of the text, so the loop resumes from the unsent remainder. False
// means that the connection is no longer usable.
bool sendAll (int fd, const std::string& text)
{
    std::size_t sent = 0;

    while (sent < text.size())
    {
        // MSG_NOSIGNAL: a driver that hangs up early must not kill the host
        // with SIGPIPE.
        const auto n = ::send (fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        sent += static_cast<std::size_t> (n);
    }

    return true;
}

// Returns on end of stream, a read error or a failed reply; the caller closes fd. A last line
// without its newline is dropped unanswered.
void serveConnection (int fd, ControlServer::Handler handler)
{
    std::string pending;
    char buffer[4096];

    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return;

        pending.append (buffer, static_cast<std::size_t> (n));

        // Reads don't follow line boundaries: after "open 0\npen", "open 0" is answered and "pen"
        // waits in pending for the next read.
        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            const auto line = pending.substr (0, end);
            pending.erase (0, end + 1);

            if (! sendAll (fd, ControlServer::answer (handler, line) + "\n"))
                return;
        }
    }
}

void serve (int listener, ControlServer::Handler handler)
{
    for (;;)
    {
        const auto fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (fd < 0)
        {
            // These failures concern one attempt or one client, so the listener stays in use;
            // other errors end the serving thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;

            return;
        }

        serveConnection (fd, handler);
        ::close (fd);
    }
}
} // namespace

//==============================================================================
void ControlServer::start (const char* socketVariable, Handler handler)
{
    const auto* value = std::getenv (socketVariable);

    if (value == nullptr || *value == 0)
        return;

    // Copied first, because unsetenv() may invalidate the pointer getenv() returned.
    const std::string path (value);
    ::unsetenv (socketVariable);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;

    // A length equal to the array size is refused too, as the terminating null needs a byte.
    if (path.size() >= sizeof (address.sun_path))
    {
        std::fprintf (stderr, "simulation control: socket path too long: %s\n", path.c_str());
        return;
    }

    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

    // Close-on-exec: the host's child processes must not keep the socket alive.
    const auto listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listener < 0)
    {
        complain ("cannot create socket for", path.c_str());
        return;
    }

    if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 || ::listen (listener, 4) != 0)
    {
        // Reported before close(), which could change errno.
        complain ("cannot listen on", path.c_str());
        ::close (listener);
        return;
    }

    // The serving thread blocks every signal, so the host's signal handling
    // (JUCE's, or the default actions) always runs on the host's own threads.
    sigset_t all, previous;
    sigfillset (&all);
    // A new thread inherits its creator's mask, so signals are blocked before the thread exists
    // and restored afterwards.
    pthread_sigmask (SIG_SETMASK, &all, &previous);
    std::thread (serve, listener, handler).detach();
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

//==============================================================================
std::string ControlServer::answer (Handler handler, const std::string& line)
{
    // An exception leaving the serving thread would terminate the whole host.
    try
    {
        const auto words = split (line);

        if (words.empty())
            return "error empty request";

        return handler (words);
    }
    catch (const std::exception& e)
    {
        return std::string ("error ") + e.what();
    }
}

std::vector<std::string> ControlServer::split (const std::string& line)
{
    // Plain character tests rather than a stream: a request may arrive while
    // the process exits, when the C++ library's locale may already be gone.
    std::vector<std::string> words;
    std::size_t start = 0;

    while (start < line.size())
    {
        const auto end = line.find_first_of (" \t\r", start);
        const auto length = (end == std::string::npos ? line.size() : end) - start;

        // Adjacent blanks give zero-length pieces, which are skipped: "pad  3" yields "pad" and
        // "3".
        if (length > 0)
            words.push_back (line.substr (start, length));

        start += length + 1;
    }

    return words;
}

int ControlServer::intArgument (const std::vector<std::string>& words, std::size_t index, int fallback)
{
    // The fallback covers only an absent word; a malformed one still throws.
    return index < words.size() ? intArgument (words, index) : fallback;
}

int ControlServer::intArgument (const std::vector<std::string>& words, std::size_t index)
{
    // words must not be empty, since the message uses words[0]; answer() ensures this for
    // handlers.
    if (index >= words.size())
        throw std::invalid_argument ("missing argument " + std::to_string (index) + " of " + words[0]);

    std::size_t used = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. stoi stops at the first
    // unusable character, so "12x" gives used 2 of 3 and is rejected below.
    const auto value = std::stoi (words[index], &used, 0);

    if (used != words[index].size())
        throw std::invalid_argument ("not a number: " + words[index]);

    return value;
}

std::string ControlServer::hex (const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve (2 * count);

    for (std::size_t i = 0; i < count; ++i)
    {
        // High half first: 0xa5 becomes "a5".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }

    return text;
}
