#include "ConnectionKeeper.h"

#include <poll.h>

#include <algorithm>
#include <functional>

namespace
{
/** How long the thread sleeps in poll() at most, so that stop() is quick. */
constexpr int pollMs = 50;

/** How long a port's exit explains a removal heard after it: a client that
    closes has its ports announced gone before their connections are removed. */
constexpr juce::uint32 exitMemoryMs = 1000;

bool operator== (const snd_seq_addr_t& a, const snd_seq_addr_t& b)
{
    return a.client == b.client && a.port == b.port;
}

snd_seq_addr_t absent()
{
    return {(unsigned char) 255, (unsigned char) 255};
}

bool has (unsigned int capabilities, unsigned int wanted)
{
    return (capabilities & wanted) == wanted;
}

bool namesMatch (const ConnectionKeeper::Connection& remembered, const ConnectionKeeper::Peer& peer, bool exactly)
{
    if (exactly)
        return remembered.client == peer.clientName && remembered.clientPort == peer.portName;

    return ConnectionKeeper::withoutProcessNumbers (remembered.client) == ConnectionKeeper::withoutProcessNumbers (peer.clientName) && ConnectionKeeper::withoutProcessNumbers (remembered.clientPort) == ConnectionKeeper::withoutProcessNumbers (peer.portName);
}
} // namespace

//==============================================================================
ConnectionKeeper::ConnectionKeeper (std::vector<OwnPort> ports)
    : juce::Thread ("PavixConnections")
    , ownPorts (std::move (ports))
    , ownAddresses (ownPorts.size(), absent())
    , joined (ownPorts.size(), 0)
{
}

ConnectionKeeper::~ConnectionKeeper()
{
    stop();
}

juce::String ConnectionKeeper::withoutProcessNumbers (const juce::String& name)
{
    juce::String result;
    const auto length = name.length();

    for (int i = 0; i < length;)
    {
        if (name[i] == '(')
        {
            auto end = i + 1;
            auto digits = false;

            for (; end < length && (juce::CharacterFunctions::isDigit (name[end]) || name[end] == ':'); ++end)
                digits = digits || juce::CharacterFunctions::isDigit (name[end]);

            if (digits && end < length && name[end] == ')')
            {
                result = result.trimEnd();
                i = end + 1;
                continue;
            }
        }

        result += juce::String::charToString (name[i++]);
    }

    return result;
}

//==============================================================================
bool ConnectionKeeper::start (int client, std::vector<Connection> kept)
{
    stop();

    {
        const std::lock_guard<std::mutex> hold (lock);
        remembered = std::move (kept);

        if (remembered.size() > maxRemembered)
            remembered.erase (remembered.begin(), remembered.end() - (long) maxRemembered);

        // No own ports (no sequencer when they were made): nothing to watch.
        if (client < 0)
            return false;

        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        {
            seq = nullptr;
            return false;
        }

        // Not "Pavixer ...": aconnect takes a client name given to it as a
        // prefix, and "Pavixer:0" must stay the program's main output.
        snd_seq_set_client_name (seq, "PavixConnections");

        // Not exported: no tool lists it or connects anything else to it.
        watchPort = snd_seq_create_simple_port (seq, "announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);

        if (watchPort < 0 || snd_seq_connect_from (seq, watchPort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
        {
            snd_seq_close (seq);
            seq = nullptr;
            return false;
        }

        ownClient = client;
        restoreDue.reset();
        pending.clear();
        recentExits.clear();
        findOwnPorts();
        restore();
    }

    startThread (juce::Thread::Priority::low);
    changed();
    return true;
}

void ConnectionKeeper::stop()
{
    stopThread (2000);

    const std::lock_guard<std::mutex> hold (lock);

    if (seq != nullptr)
        snd_seq_close (seq);

    seq = nullptr;
}

bool ConnectionKeeper::isRunning() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return seq != nullptr;
}

std::vector<ConnectionKeeper::Connection> ConnectionKeeper::getRemembered() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return remembered;
}

//==============================================================================
void ConnectionKeeper::run()
{
    std::vector<pollfd> descriptors;

    {
        const std::lock_guard<std::mutex> hold (lock);
        descriptors.resize ((std::size_t) std::max (0, snd_seq_poll_descriptors_count (seq, POLLIN)));
        snd_seq_poll_descriptors (seq, descriptors.data(), (unsigned int) descriptors.size(), POLLIN);
    }

    std::optional<juce::uint32> stopAskedAt;

    for (;;)
    {
        poll (descriptors.data(), (nfds_t) descriptors.size(), pollMs);

        const std::lock_guard<std::mutex> hold (lock);
        snd_seq_event_t* event = nullptr;

        while (snd_seq_event_input (seq, &event) >= 0 && event != nullptr)
        {
            handle (*event);
            event = nullptr;
        }

        const auto now = juce::Time::getMillisecondCounter();
        settle (now);

        // Asked to stop, the keeper first settles the removals heard so far,
        // each after its wait for a port to be announced gone as ever, so
        // that the session written at exit does not keep a connection the
        // player removed just before (aconnect -d, then a stop signal), nor
        // forgets one a synth let go of on its way out. A removal heard once
        // the stop was asked for may outlast that wait, and is kept.
        if (threadShouldExit())
        {
            if (! stopAskedAt.has_value())
                stopAskedAt = now;

            if (pending.empty() || now - *stopAskedAt > (juce::uint32) settleMs)
                break;

            continue;
        }

        if (restoreDue.has_value() && (juce::int32) (now - *restoreDue) >= 0)
        {
            restoreDue.reset();
            restore();
        }
    }
}

// Listeners hear of it on the message thread; changes that come together
// are told once.
void ConnectionKeeper::changed()
{
    sendChangeMessage();
}

//==============================================================================
void ConnectionKeeper::handle (const snd_seq_event_t& event)
{
    switch (event.type)
    {
        case SND_SEQ_EVENT_PORT_START:
            // Client start comes before the client has any port to connect.
            // A program that connects itself to a port of ours (aseqdump -p,
            // a DAW) does so right after making its port, and would be
            // refused as busy if the keeper had made that connection first:
            // so the keeper gives it a moment.
            if (event.data.addr.client == ownClient)
                findOwnPorts();

            if (! restoreDue.has_value())
                restoreDue = juce::Time::getMillisecondCounter() + (juce::uint32) restoreDelayMs;

            changed();
            break;

        case SND_SEQ_EVENT_PORT_EXIT:
            heardExit (event.data.addr, false);
            break;

        case SND_SEQ_EVENT_CLIENT_EXIT:
            heardExit (event.data.addr, true);
            break;

        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
            heardSubscribed (event.data.connect);
            break;

        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            heardUnsubscribed (event.data.connect);
            break;

        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_CHANGE:
            changed();
            break;

        default:
            break;
    }
}

void ConnectionKeeper::heardSubscribed (const snd_seq_connect_t& connect)
{
    // Both ends may be told of one subscription, and the removal of one that
    // comes straight back is no removal.
    pending.erase (std::remove_if (pending.begin(), pending.end(), [&] (const Pending& p)
                                   { return p.sender == connect.sender && p.dest == connect.dest; }),
                   pending.end());

    for (const auto& ends : {std::pair (connect.sender, connect.dest), std::pair (connect.dest, connect.sender)})
    {
        // Named copies, not structured bindings: the lambda below captures them.
        const auto ownEnd = ends.first;
        const auto otherEnd = ends.second;
        const auto* own = ownPortAt (ownEnd);
        Peer peer;

        if (own != nullptr && (own->receives == (ownEnd == connect.dest)) && ownPortAt (otherEnd) == nullptr && findPeer (otherEnd, peer))
        {
            // A port the keeper could not connect again (one hidden from
            // other tools, say, which only its own program may connect)
            // would only take a place in the list.
            if (fits (*own, peer))
                remember (*own, peer);

            if (! own->receives)
                ++joined[(std::size_t) (own - ownPorts.data())];
        }
    }

    changed();
}

void ConnectionKeeper::heardUnsubscribed (const snd_seq_connect_t& connect)
{
    changed();

    for (const auto& ends : {std::pair (connect.sender, connect.dest), std::pair (connect.dest, connect.sender)})
    {
        // Named copies, not structured bindings: the lambda below captures them.
        const auto ownEnd = ends.first;
        const auto otherEnd = ends.second;
        const auto* own = ownPortAt (ownEnd);
        Peer peer;

        // A port already gone took the connection with it: kept. So is one
        // whose exit was heard first, as a closing client's is.
        if (own == nullptr || ! findPeer (otherEnd, peer) || ! portExists (ownEnd))
            continue;

        const auto exited = std::any_of (recentExits.begin(), recentExits.end(), [&] (const Exit& e)
                                         { return e.wholeClient ? (e.port.client == ownEnd.client || e.port.client == otherEnd.client)
                                                                : (e.port == ownEnd || e.port == otherEnd); });

        if (exited)
            continue;

        const auto alreadyPending = std::any_of (pending.begin(), pending.end(), [&] (const Pending& p)
                                                 { return p.sender == connect.sender && p.dest == connect.dest; });

        if (! alreadyPending)
            pending.push_back ({connect.sender, connect.dest, {own->name, peer.clientName, peer.portName}, juce::Time::getMillisecondCounter() + (juce::uint32) settleMs});
    }
}

void ConnectionKeeper::heardExit (const snd_seq_addr_t& port, bool wholeClient)
{
    const auto now = juce::Time::getMillisecondCounter();
    recentExits.erase (std::remove_if (recentExits.begin(), recentExits.end(), [now] (const Exit& e)
                                       { return now - e.at > exitMemoryMs; }),
                       recentExits.end());
    recentExits.push_back ({port, wholeClient, now});

    const auto involved = [&] (const snd_seq_addr_t& end)
    { return wholeClient ? end.client == port.client : end == port; };

    pending.erase (std::remove_if (pending.begin(), pending.end(), [&] (const Pending& p)
                                   { return involved (p.sender) || involved (p.dest); }),
                   pending.end());

    if (port.client == ownClient)
        findOwnPorts();

    changed();
}

void ConnectionKeeper::settle (juce::uint32 now)
{
    for (auto p = pending.begin(); p != pending.end();)
    {
        if ((juce::int32) (now - p->due) < 0)
        {
            ++p;
            continue;
        }

        // Both ports still there, the same ones, and not connected again: the
        // player removed it.
        Peer sender, dest;
        const auto bothThere = findPeer (p->sender, sender) && findPeer (p->dest, dest);
        const auto& other = ownPortAt (p->sender) != nullptr ? dest : sender;
        const auto same = bothThere && other.clientName == p->connection.client && other.portName == p->connection.clientPort;
        auto connectedAgain = false;

        const auto i = indexOf (p->connection.port);

        if (same && i >= 0)
            for (const auto& peer : connectedToLocked (ownPorts[(std::size_t) i], ownAddresses[(std::size_t) i]))
                connectedAgain = connectedAgain || (peer.client == other.client && peer.port == other.port);

        if (same && i >= 0 && ! connectedAgain)
            forgetRemoved (ownPorts[(std::size_t) i], ownAddresses[(std::size_t) i], other);

        p = pending.erase (p);
    }
}

//==============================================================================
template <typename Take>
void ConnectionKeeper::match (const OwnPort& own, const snd_seq_addr_t& at, std::vector<Peer> taken, const std::vector<Peer>& peers, bool heedRemovals, Take take)
{
    const auto isTaken = [&taken] (const Peer& peer)
    {
        return std::any_of (taken.begin(), taken.end(), [&peer] (const Peer& t)
                            { return t.client == peer.client && t.port == peer.port; });
    };

    // A port just disconnected from the own port is not connected again,
    // under any entry, while the removal may yet be forgotten.
    const auto justRemoved = [&] (const Peer& peer)
    {
        const snd_seq_addr_t other{(unsigned char) peer.client, (unsigned char) peer.port};
        return std::any_of (pending.begin(), pending.end(), [&] (const Pending& p)
                            { return (p.sender == at && p.dest == other) || (p.sender == other && p.dest == at); });
    };

    // Every exact match first: a loose match must not take the port that
    // another remembered connection names exactly.
    for (const auto exactly : {true, false})
    {
        for (std::size_t i = 0; i < remembered.size(); ++i)
        {
            const auto& entry = remembered[i];
            const auto satisfied = std::any_of (taken.begin(), taken.end(), [&entry] (const Peer& t)
                                                { return namesMatch (entry, t, true); });

            // One just removed is not made again while it may yet be forgotten.
            const auto removed = heedRemovals && std::any_of (pending.begin(), pending.end(), [&entry] (const Pending& p)
                                                              { return p.connection == entry; });

            if (entry.port != own.name || satisfied || removed)
                continue;

            const auto target = std::find_if (peers.begin(), peers.end(), [&] (const Peer& peer)
                                              { return fits (own, peer) && ! isTaken (peer) && ! (heedRemovals && justRemoved (peer)) && namesMatch (entry, peer, exactly); });

            if (target != peers.end() && take (i, *target))
                taken.push_back (*target);
        }
    }
}

void ConnectionKeeper::restore()
{
    if (seq == nullptr)
        return;

    const auto peers = listPeers();

    for (std::size_t i = 0; i < ownPorts.size(); ++i)
    {
        const auto& own = ownPorts[i];
        const auto& at = ownAddresses[i];

        if (! portExists (at))
            continue;

        match (own, at, connectedToLocked (own, at), peers, true, [&] (std::size_t entry, const Peer& target)
               {
                   if (! changeSubscription (own, at, target, true))
                       return false;

                   // From now on the names it has this time are the ones to look for.
                   remembered[entry].client = target.clientName;
                   remembered[entry].clientPort = target.portName;
                   return true; });
    }
}

void ConnectionKeeper::remember (const OwnPort& own, const Peer& peer)
{
    // The list runs from the one connected least recently to the one
    // connected last, so that a full list lets go of what has not been used
    // for longest, not of the synth remembered first and connected daily.
    const auto toTheBack = [this] (std::vector<Connection>::iterator entry)
    { std::rotate (entry, entry + 1, remembered.end()); };

    const auto exact = std::find_if (remembered.begin(), remembered.end(), [&] (const Connection& c)
                                     { return c.port == own.name && namesMatch (c, peer, true); });

    if (exact != remembered.end())
    {
        toTheBack (exact);
        return;
    }

    // The same program under a new process number takes the place of its
    // earlier self, unless that one is still there as well.
    const auto peers = listPeers();
    const auto stale = std::find_if (remembered.begin(), remembered.end(), [&] (const Connection& c)
                                     {
                                         if (c.port != own.name || ! namesMatch (c, peer, false))
                                             return false;

                                         return std::none_of (peers.begin(), peers.end(), [&c] (const Peer& p)
                                                              { return namesMatch (c, p, true); }); });

    if (stale != remembered.end())
    {
        stale->client = peer.clientName;
        stale->clientPort = peer.portName;
        toTheBack (stale);
        return;
    }

    remembered.push_back ({own.name, peer.clientName, peer.portName});

    if (remembered.size() > maxRemembered)
        remembered.erase (remembered.begin());
}

void ConnectionKeeper::forgetRemoved (const OwnPort& own, const snd_seq_addr_t& at, const Peer& removed)
{
    // Not only the entry of the port's own names: an entry of the same
    // program under another process number (from a night it ran twice) would
    // be restored onto the same port in its place, and the player removed
    // that port. What the next restore would connect to it is forgotten,
    // again until nothing would; an entry that another port connected now
    // satisfies, or that another port there would take, stays.
    const auto peers = listPeers();
    const auto taken = connectedToLocked (own, at);

    for (auto found = true; found;)
    {
        std::vector<std::size_t> onto;
        match (own, at, taken, peers, false, [&] (std::size_t entry, const Peer& target)
               {
                   if (target.client == removed.client && target.port == removed.port)
                       onto.push_back (entry);

                   return true; });

        found = ! onto.empty();
        std::sort (onto.begin(), onto.end(), std::greater<>());

        for (const auto entry : onto)
            remembered.erase (remembered.begin() + (long) entry);
    }

    changed();
}

//==============================================================================
void ConnectionKeeper::findOwnPorts()
{
    std::fill (ownAddresses.begin(), ownAddresses.end(), absent());

    if (seq == nullptr || ownClient < 0)
        return;

    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca (&info);
    snd_seq_port_info_set_client (info, ownClient);
    snd_seq_port_info_set_port (info, -1);

    while (snd_seq_query_next_port (seq, info) == 0)
    {
        const auto name = juce::String::fromUTF8 (snd_seq_port_info_get_name (info));

        for (std::size_t i = 0; i < ownPorts.size(); ++i)
            if (ownPorts[i].name == name)
                ownAddresses[i] = {(unsigned char) ownClient, (unsigned char) snd_seq_port_info_get_port (info)};
    }
}

const ConnectionKeeper::OwnPort* ConnectionKeeper::ownPortAt (const snd_seq_addr_t& at) const
{
    for (std::size_t i = 0; i < ownPorts.size(); ++i)
        if (ownAddresses[i] == at)
            return &ownPorts[i];

    return nullptr;
}

bool ConnectionKeeper::portExists (const snd_seq_addr_t& at) const
{
    Peer peer;
    return findPeer (at, peer);
}

bool ConnectionKeeper::findPeer (const snd_seq_addr_t& at, Peer& peer) const
{
    if (seq == nullptr || at == absent())
        return false;

    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca (&clientInfo);
    snd_seq_port_info_alloca (&portInfo);

    if (snd_seq_get_any_client_info (seq, at.client, clientInfo) < 0 || snd_seq_get_any_port_info (seq, at.client, at.port, portInfo) < 0)
        return false;

    // ALSA's names are bytes, which programs write in UTF-8.
    peer.client = at.client;
    peer.port = at.port;
    peer.clientName = juce::String::fromUTF8 (snd_seq_client_info_get_name (clientInfo));
    peer.portName = juce::String::fromUTF8 (snd_seq_port_info_get_name (portInfo));
    peer.capabilities = snd_seq_port_info_get_capability (portInfo);
    return true;
}

std::vector<ConnectionKeeper::Peer> ConnectionKeeper::listPeers() const
{
    std::vector<Peer> peers;

    if (seq == nullptr)
        return peers;

    const auto self = snd_seq_client_id (seq);
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca (&clientInfo);
    snd_seq_port_info_alloca (&portInfo);
    snd_seq_client_info_set_client (clientInfo, -1);

    while (snd_seq_query_next_client (seq, clientInfo) == 0)
    {
        const auto client = snd_seq_client_info_get_client (clientInfo);

        // The System client's timer and announcements, this program's own
        // ports and the keeper's are nothing to connect to.
        if (client == SND_SEQ_CLIENT_SYSTEM || client == ownClient || client == self)
            continue;

        snd_seq_port_info_set_client (portInfo, client);
        snd_seq_port_info_set_port (portInfo, -1);

        while (snd_seq_query_next_port (seq, portInfo) == 0)
        {
            Peer peer;
            peer.client = client;
            peer.port = snd_seq_port_info_get_port (portInfo);
            peer.clientName = juce::String::fromUTF8 (snd_seq_client_info_get_name (clientInfo));
            peer.portName = juce::String::fromUTF8 (snd_seq_port_info_get_name (portInfo));
            peer.capabilities = snd_seq_port_info_get_capability (portInfo);
            peers.push_back (peer);
        }
    }

    return peers;
}

bool ConnectionKeeper::fits (const OwnPort& own, const Peer& peer) const
{
    if (has (peer.capabilities, SND_SEQ_PORT_CAP_NO_EXPORT))
        return false;

    return own.receives ? has (peer.capabilities, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                        : has (peer.capabilities, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
}

std::vector<ConnectionKeeper::Peer> ConnectionKeeper::connectedToLocked (const OwnPort& own, const snd_seq_addr_t& at) const
{
    std::vector<Peer> peers;

    if (seq == nullptr || at == absent())
        return peers;

    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca (&query);
    snd_seq_query_subscribe_set_root (query, &at);
    snd_seq_query_subscribe_set_type (query, own.receives ? SND_SEQ_QUERY_SUBS_WRITE : SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index (query, 0);

    while (snd_seq_query_port_subscribers (seq, query) >= 0)
    {
        Peer peer;

        if (findPeer (*snd_seq_query_subscribe_get_addr (query), peer))
            peers.push_back (peer);

        snd_seq_query_subscribe_set_index (query, snd_seq_query_subscribe_get_index (query) + 1);
    }

    return peers;
}

bool ConnectionKeeper::changeSubscription (const OwnPort& own, const snd_seq_addr_t& at, const Peer& peer, bool add) const
{
    const snd_seq_addr_t other{(unsigned char) peer.client, (unsigned char) peer.port};
    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca (&subscription);
    snd_seq_port_subscribe_set_sender (subscription, own.receives ? &other : &at);
    snd_seq_port_subscribe_set_dest (subscription, own.receives ? &at : &other);

    return (add ? snd_seq_subscribe_port (seq, subscription) : snd_seq_unsubscribe_port (seq, subscription)) >= 0;
}

//==============================================================================
std::vector<ConnectionKeeper::Peer> ConnectionKeeper::connectedTo (const juce::String& ownPort) const
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto i = indexOf (ownPort);
    return i >= 0 ? connectedToLocked (ownPorts[(std::size_t) i], ownAddresses[(std::size_t) i]) : std::vector<Peer>();
}

std::uint32_t ConnectionKeeper::receiversJoined (const juce::String& ownOutput) const
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto i = indexOf (ownOutput);
    return i >= 0 ? joined[(std::size_t) i] : 0;
}

std::vector<ConnectionKeeper::Peer> ConnectionKeeper::candidatesFor (const juce::String& ownPort) const
{
    const std::lock_guard<std::mutex> hold (lock);
    std::vector<Peer> candidates;

    for (const auto& own : ownPorts)
        if (own.name == ownPort)
            for (const auto& peer : listPeers())
                if (fits (own, peer))
                    candidates.push_back (peer);

    return candidates;
}

bool ConnectionKeeper::connect (const juce::String& ownPort, const Peer& peer)
{
    return setConnected (ownPort, peer, true);
}

bool ConnectionKeeper::disconnect (const juce::String& ownPort, const Peer& peer)
{
    return setConnected (ownPort, peer, false);
}

bool ConnectionKeeper::setConnected (const juce::String& ownPort, const Peer& peer, bool connected)
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto i = indexOf (ownPort);

    return i >= 0 && portExists (ownAddresses[(std::size_t) i]) && changeSubscription (ownPorts[(std::size_t) i], ownAddresses[(std::size_t) i], peer, connected);
}

int ConnectionKeeper::indexOf (const juce::String& ownPort) const
{
    for (std::size_t i = 0; i < ownPorts.size(); ++i)
        if (ownPorts[i].name == ownPort)
            return (int) i;

    return -1;
}
