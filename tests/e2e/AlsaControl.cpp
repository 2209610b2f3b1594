// The simulated ALSA sequencer as a library preloaded into the real program,
// serving the socket named in PAVIXER_ALSA_SIM_SOCKET.
//
// Requests, one per line, each answered by one line "ok ..." or "error ...":
//   messages PORT [FROM]   the MIDI messages written to ports of that name,
//                          from index FROM (0) on
//                          -> ok TOTAL HEX HEX ..., TOTAL counting all of them,
//                          "-" for an event alsa-lib could not turn into bytes
//   ports                  the names of the ports open now -> ok NAME ...
//   overlaps PORT          writes that overlapped another on that port -> ok N
//   clear                  forgets the recorded messages
#include "AlsaSeqSim.h"
#include "ControlServer.h"

#include <algorithm>
#include <stdexcept>

namespace
{
std::string handle (const std::vector<std::string>& words)
{
    const auto& command = words[0];

    if (command == "messages")
    {
        if (words.size() < 2)
            throw std::invalid_argument ("messages needs a port name");

        const auto all = alsasim::messages (words[1]);
        const auto from = static_cast<std::size_t> (std::max (0, ControlServer::intArgument (words, 2, 0)));
        auto reply = "ok " + std::to_string (all.size());

        for (auto i = from; i < all.size(); ++i)
            reply += " " + (all[i].empty() ? std::string ("-") : ControlServer::hex (all[i].data(), all[i].size()));

        return reply;
    }

    if (command == "ports")
    {
        std::string reply = "ok";

        for (const auto& name : alsasim::openPorts())
            reply += " " + name;

        return reply;
    }

    if (command == "overlaps")
    {
        if (words.size() < 2)
            throw std::invalid_argument ("overlaps needs a port name");

        return "ok " + std::to_string (alsasim::overlappingWrites (words[1]));
    }

    if (command == "clear")
        return alsasim::clear(), "ok";

    throw std::invalid_argument ("unknown request " + command);
}

__attribute__ ((constructor)) void startAlsaControl()
{
    ControlServer::start ("PAVIXER_ALSA_SIM_SOCKET", handle);
}
} // namespace
