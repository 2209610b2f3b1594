#pragma once

#include <juce_events/juce_events.h>

#include <alsa/asoundlib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

/**
    Remembers the connections of the program's own MIDI ports by the names of
    the other side, and makes them again whenever that side is there.

    Client numbers change at every start of a program, so a connection is kept
    as the other side's client name and port name. The keeper hears of every
    connection made to or from its ports, by any tool (aconnect, a patchbay,
    the window), through the sequencer's announce port, on a client of its own:
    JUCE's client reads its input on JUCE's MIDI thread and would take the
    announcements for MIDI.

    A connection the player removes is forgotten, and so is every other
    remembered one that would be made onto the same port in its place (the
    same program under another process number). One that ends because a port
    went away is kept, whichever order the sequencer tells it in: a program that
    deletes its port has the port's connections removed and then the port
    announced gone, while a program that closes has each port announced gone
    before its connections are removed. So a removal is forgotten only once a
    short while has passed without either port going away, and both ports are
    still there.

    At start, and a moment after a port appears, each remembered connection
    whose other side is there is made. A port whose names are exactly the remembered
    ones wins; otherwise a number in parentheses (a process number, such as
    FluidSynth's "FLUID Synth (12345)" and "Synth input port (12345:0)") does
    not count, and of several ports that match alike the first one the
    sequencer lists is taken.

    Threads: one small thread of the keeper's own waits for the announcements
    and makes the connections; it never touches the engine or the GUI. Any
    thread may ask for the remembered connections, the live ones and the ports
    to connect to, and connect or disconnect; change listeners are called on
    the message thread.
*/
class ConnectionKeeper : public juce::ChangeBroadcaster,
                         private juce::Thread
{
public:
    /** One of the program's own ports, by name; receives for an input. */
    struct OwnPort
    {
        juce::String name;
        bool receives = false;
    };

    /** A remembered connection: the own port and the other side's names. */
    struct Connection
    {
        juce::String port;
        juce::String client;
        juce::String clientPort;

        bool operator== (const Connection& other) const
        {
            return port == other.port && client == other.client && clientPort == other.clientPort;
        }
    };

    /** Another program's port as the sequencer lists it now. */
    struct Peer
    {
        int client = 0;
        int port = 0;
        juce::String clientName;
        juce::String portName;
        unsigned int capabilities = 0;

        /** "Client name: port name", as patchbays show a port. */
        juce::String label() const { return clientName + ": " + portName; }
    };

    explicit ConnectionKeeper (std::vector<OwnPort> ownPorts);
    ~ConnectionKeeper() override;

    /** Starts keeping the connections of the own ports, which belong to the
        sequencer client ownClient, with these remembered from before; makes
        those whose other side is there. False when the sequencer cannot be
        reached or ownClient is -1 (the ports were never made), which leaves
        the keeper idle, remembering these all the same: they are kept for a
        later start that has a sequencer. */
    bool start (int ownClient, std::vector<Connection> remembered);

    /** Stops watching, once the removals heard so far are settled, which
        takes settleMs at most; the remembered connections stay readable. */
    void stop();

    bool isRunning() const;

    /** The connections remembered now, the one connected least recently
        first. */
    std::vector<Connection> getRemembered() const;

    /** The ports connected to the own port now. */
    std::vector<Peer> connectedTo (const juce::String& ownPort) const;

    /** How many times a connection from the own output to another
        program's port has been heard made since the keeper was made, by
        whoever made it (a tool, the window, the keeper itself). A listener
        that compares it with the count it saw last knows that a receiver
        has joined, and may want to be told what the others were told. */
    std::uint32_t receiversJoined (const juce::String& ownOutput) const;

    /** The ports the own port can be connected to: readable sources for an
        input, writable destinations for an output. */
    std::vector<Peer> candidatesFor (const juce::String& ownPort) const;

    /** Connects or disconnects as any tool would; the keeper then remembers or
        forgets it as it hears of it. False when the sequencer refused. */
    bool connect (const juce::String& ownPort, const Peer& peer);
    bool disconnect (const juce::String& ownPort, const Peer& peer);

    /** A name without its numbers in parentheses: "FLUID Synth (12345)" reads
        "FLUID Synth", "Synth input port (12345:0)" reads "Synth input port". */
    static juce::String withoutProcessNumbers (const juce::String& name);

    /** At most this many connections are remembered; the one connected least
        recently gives way. */
    static constexpr std::size_t maxRemembered = 32;

    /** How long a removed connection waits for its port to be announced gone
        before it is forgotten. */
    static constexpr int settleMs = 250;

    /** How long after a port appears the remembered connections are made,
        so that a program connecting itself to the port finds it free. */
    static constexpr int restoreDelayMs = 300;

private:
    struct Pending
    {
        snd_seq_addr_t sender;
        snd_seq_addr_t dest;
        Connection connection;
        juce::uint32 due;
    };

    struct Exit
    {
        snd_seq_addr_t port;
        bool wholeClient;
        juce::uint32 at;
    };

    void run() override;

    // Everything below runs with lock held.
    void handle (const snd_seq_event_t& event);
    void heardSubscribed (const snd_seq_connect_t& connect);
    void heardUnsubscribed (const snd_seq_connect_t& connect);
    void heardExit (const snd_seq_addr_t& port, bool wholeClient);
    void settle (juce::uint32 now);
    void restore();

    /** Finds, for each remembered connection of the own port that no port in
        taken satisfies, the port restore connects it to, and offers it to
        take (the entry's index and the port); a port take accepts is taken
        from then on. With heedRemovals, neither an entry nor a port whose
        removal is not settled yet is matched. */
    template <typename Take>
    void match (const OwnPort& own, const snd_seq_addr_t& at, std::vector<Peer> taken, const std::vector<Peer>& peers, bool heedRemovals, Take take);

    void findOwnPorts();
    const OwnPort* ownPortAt (const snd_seq_addr_t& at) const;
    bool findPeer (const snd_seq_addr_t& at, Peer& peer) const;
    std::vector<Peer> listPeers() const;
    std::vector<Peer> connectedToLocked (const OwnPort& own, const snd_seq_addr_t& at) const;
    bool changeSubscription (const OwnPort& own, const snd_seq_addr_t& at, const Peer& peer, bool add) const;
    bool fits (const OwnPort& own, const Peer& peer) const;
    bool setConnected (const juce::String& ownPort, const Peer& peer, bool connected);
    int indexOf (const juce::String& ownPort) const;
    bool portExists (const snd_seq_addr_t& at) const;

    void remember (const OwnPort& own, const Peer& peer);
    void forgetRemoved (const OwnPort& own, const snd_seq_addr_t& at, const Peer& removed);
    void changed();

    const std::vector<OwnPort> ownPorts;

    mutable std::mutex lock;
    snd_seq_t* seq = nullptr;
    int watchPort = -1;
    int ownClient = -1;
    std::vector<snd_seq_addr_t> ownAddresses; // one per own port; client -1 while absent
    std::vector<std::uint32_t> joined;        // one per own port: receiversJoined's counts
    std::vector<Connection> remembered;
    std::vector<Pending> pending;
    std::vector<Exit> recentExits;
    std::optional<juce::uint32> restoreDue;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConnectionKeeper)
    JUCE_DECLARE_NON_COPYABLE (ConnectionKeeper)
};
