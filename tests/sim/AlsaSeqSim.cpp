// The simulated ALSA sequencer: the snd_seq_* functions JUCE's Linux MIDI code
// reaches, over one in-process sequencer guarded by a single mutex.
#include "AlsaSeqSim.h"

#include <alsa/asoundlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace
{
// The kernel numbers user-space clients from 128 up; lower numbers are its own.
constexpr int firstUserClient = 128;

// Names are 64-byte fields in the kernel's client and port records.
constexpr std::size_t nameCapacity = 64;

void copyName (char (&target)[nameCapacity], const std::string& name)
{
    const auto length = std::min (name.size(), nameCapacity - 1);
    std::memcpy (target, name.data(), length);
    target[length] = 0;
}

/** The messages written to ports of one name, packed end to end. */
struct Log
{
    // Reserved up front so that recording a message costs no allocation
    // until a test has sent this many bytes: a sender's allocation count
    // then reflects the sender alone.
    Log()
    {
        bytes.reserve (1 << 16);
        ends.reserve (1 << 14);
    }

    void clear()
    {
        bytes.clear();
        ends.clear();
        overlappingWrites = 0;
    }

    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> ends;
    int overlappingWrites = 0;
};

struct Port
{
    int id;
    std::string name;
    unsigned int capabilities;
    Log* log;
};

/** An event on its way into a client. A variable-length event points into the
    bytes it carries with it, never into the encoder that made it, whose buffer
    the next event overwrites. */
struct Inbound
{
    snd_seq_event_t event{};
    std::vector<std::uint8_t> data;

    bool isVariable() const { return (event.flags & SND_SEQ_EVENT_LENGTH_MASK) == SND_SEQ_EVENT_LENGTH_VARIABLE; }

    // Called after every move as well: a vector's buffer survives a move, but
    // a pointer that is set where the data lands cannot go stale.
    void pointAtData()
    {
        if (isVariable())
            event.data.ext.ptr = data.data();
    }
};
} // namespace

/** What libasound calls a sequencer handle: here, one client of the simulated sequencer. */
struct _snd_seq
{
    int id = 0;
    std::string name;
    int pollFd = -1;         // readable while input is waiting
    std::vector<Port> ports; // ordered by port number

    std::deque<Inbound> input; // oldest first
    Inbound lastRead;          // what snd_seq_event_input handed out last, kept until its next call

    // Writes in progress per port number (modulo the array's size), counted
    // outside the sequencer's lock so that two writers meeting on one port
    // show up even though the lock then serialises them.
    std::array<std::atomic<int>, 256> writesInProgress{};
};

struct _snd_seq_system_info
{
    int clients;
};

struct _snd_seq_client_info
{
    int client;
    int numPorts;
    char name[nameCapacity];
};

struct _snd_seq_port_info
{
    int client;
    int port;
    unsigned int capabilities;
    char name[nameCapacity];
};

namespace
{
struct Sequencer
{
    Sequencer()
    {
        // Running status would drop the status byte of a message that
        // repeats the previous one's; a test wants every message whole.
        snd_midi_event_new (16, &decoder);
        snd_midi_event_no_status (decoder, 1);

        // The kernel's MIDI port driver encodes with a 256-byte buffer, so a
        // longer SysEx reaches a reader in several events, as it does here.
        snd_midi_event_new (256, &encoder);
    }

    // The lowest client number no client of this process holds: the number
    // the kernel gives the next program that opens the sequencer.
    int freeClientId() const
    {
        auto id = firstUserClient;

        while (findClient (id) != nullptr)
            ++id;

        return id;
    }

    snd_seq_t* findClient (const snd_seq_t* handle) const
    {
        for (auto* client : clients)
            if (client == handle)
                return client;

        return nullptr;
    }

    snd_seq_t* findClient (int id) const
    {
        for (auto* client : clients)
            if (client->id == id)
                return client;

        return nullptr;
    }

    static Port* findPort (snd_seq_t& client, int id)
    {
        for (auto& port : client.ports)
            if (port.id == id)
                return &port;

        return nullptr;
    }

    bool portExists (int clientId, int portId) const
    {
        auto* client = findClient (clientId);
        return client != nullptr && findPort (*client, portId) != nullptr;
    }

    void record (Log& log, const snd_seq_event_t& event)
    {
        const auto isVariable = (event.flags & SND_SEQ_EVENT_LENGTH_MASK) == SND_SEQ_EVENT_LENGTH_VARIABLE;
        const auto room = 16 + (isVariable ? (std::size_t) event.data.ext.len : 0);
        const auto start = log.bytes.size();

        log.bytes.resize (start + room);
        const auto decoded = snd_midi_event_decode (decoder, log.bytes.data() + start, (long) room, &event);
        log.bytes.resize (start + (std::size_t) std::max (decoded, 0L));
        log.ends.push_back (log.bytes.size());
    }

    /** Encodes bytes as another program writing them would have them
        encoded, and queues each event at every input port of this name. */
    int deliver (const std::string& portName, const std::vector<std::uint8_t>& bytes)
    {
        std::vector<std::pair<snd_seq_t*, int>> targets;

        for (auto* client : clients)
            for (auto& port : client->ports)
                if (port.name == portName && (port.capabilities & SND_SEQ_PORT_CAP_WRITE) != 0)
                    targets.emplace_back (client, port.id);

        if (targets.empty())
            return 0;

        // Each call is a writer of its own: no running status or unfinished
        // message carries over from the bytes an earlier call left behind.
        snd_midi_event_reset_encode (encoder);
        const auto sender = freeClientId();
        const auto* next = bytes.data();
        auto left = (long) bytes.size();
        int queued = 0;

        while (left > 0)
        {
            Inbound inbound;
            const auto used = snd_midi_event_encode (encoder, next, left, &inbound.event);

            if (used <= 0)
                break;

            next += used;
            left -= used;

            if (inbound.event.type == SND_SEQ_EVENT_NONE)
                continue;

            if (inbound.isVariable())
            {
                const auto* data = static_cast<const std::uint8_t*> (inbound.event.data.ext.ptr);
                inbound.data.assign (data, data + inbound.event.data.ext.len);
            }

            inbound.event.source.client = (unsigned char) sender;
            inbound.event.source.port = 0;
            snd_seq_ev_set_direct (&inbound.event);

            for (auto& [client, port] : targets)
            {
                inbound.event.dest.client = (unsigned char) client->id;
                inbound.event.dest.port = (unsigned char) port;
                queue (*client, inbound);
                ++queued;
            }
        }

        return queued;
    }

    static void queue (snd_seq_t& client, const Inbound& inbound)
    {
        if (client.input.empty())
            eventfd_write (client.pollFd, 1);

        client.input.push_back (inbound);
        client.input.back().pointAtData();
    }

    // Empties the client's queue and quietens its descriptor, so that poll()
    // waits again until the next event is queued.
    static void dropInput (snd_seq_t& client)
    {
        client.input.clear();
        eventfd_t count;
        eventfd_read (client.pollFd, &count);
    }

    std::mutex lock;
    std::vector<snd_seq_t*> clients; // ordered by client number
    std::map<std::string, Log> logs; // nodes never move, so ports may point at them
    std::vector<std::string> refusals;
    bool available = true;
    snd_midi_event_t* decoder = nullptr;
    snd_midi_event_t* encoder = nullptr;
};

// Never destroyed: JUCE may close its client from a static destructor that
// runs after this unit's would have.
Sequencer& sequencer()
{
    static auto* instance = new Sequencer();
    return *instance;
}

using Hold = std::lock_guard<std::mutex>;

// The sequencer, locked for the length of one call a client makes through its
// handle. A handle that is not (or no longer) open gets the error the kernel
// gives a closed descriptor.
struct ClientCall
{
    explicit ClientCall (const snd_seq_t* handle)
        : seq (sequencer())
        , hold (seq.lock)
        , clientIsOpen (seq.findClient (handle) != nullptr)
    {
    }

    Sequencer& seq;
    const Hold hold;
    const bool clientIsOpen;
};

constexpr int notOpen = -EBADFD;

int connectPorts (snd_seq_t* handle, int myPort, int otherClient, int otherPort)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    return Sequencer::findPort (*handle, myPort) != nullptr && call.seq.portExists (otherClient, otherPort) ? 0 : -ENOENT;
}
} // namespace

//==============================================================================
namespace alsasim
{
void reset()
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);

    for (auto& entry : seq.logs)
        entry.second.clear();

    for (auto* client : seq.clients)
        Sequencer::dropInput (*client);

    seq.refusals.clear();
    seq.available = true;
}

void clear()
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);

    for (auto& entry : seq.logs)
        entry.second.clear();
}

void refuseNextPort (const std::string& portName)
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);
    seq.refusals.push_back (portName);
}

void setAvailable (bool available)
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);
    seq.available = available;
}

std::vector<Message> messages (const std::string& portName)
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);
    std::vector<Message> result;
    const auto found = seq.logs.find (portName);

    if (found == seq.logs.end())
        return result;

    const auto& log = found->second;
    std::size_t start = 0;

    for (auto end : log.ends)
    {
        result.emplace_back (log.bytes.begin() + (long) start, log.bytes.begin() + (long) end);
        start = end;
    }

    return result;
}

int overlappingWrites (const std::string& portName)
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);
    const auto found = seq.logs.find (portName);
    return found != seq.logs.end() ? found->second.overlappingWrites : 0;
}

int send (const std::string& portName, const std::vector<std::uint8_t>& bytes)
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);
    return seq.deliver (portName, bytes);
}

int inputWaiting (const std::string& portName)
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);
    int waiting = 0;

    for (auto* client : seq.clients)
        for (const auto& inbound : client->input)
            if (const auto* port = Sequencer::findPort (*client, inbound.event.dest.port))
                waiting += port->name == portName ? 1 : 0;

    return waiting;
}

std::vector<std::string> openPorts()
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);
    std::vector<std::string> names;

    for (auto* client : seq.clients)
        for (auto& port : client->ports)
            names.push_back (port.name);

    return names;
}
} // namespace alsasim

//==============================================================================
// Opening and closing a client.

int snd_seq_open (snd_seq_t** handle, const char*, int, int)
{
    auto& seq = sequencer();
    const Hold hold (seq.lock);

    if (! seq.available)
        return -ENOENT;

    auto client = std::make_unique<_snd_seq>();
    client->id = seq.freeClientId();
    client->name = "Client-" + std::to_string (client->id);

    // Readable exactly while events wait for the client, so that JUCE's MIDI
    // input thread sleeps in poll() until alsasim::send queues one.
    client->pollFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (client->pollFd < 0)
        return -errno;

    const auto position = std::find_if (seq.clients.begin(), seq.clients.end(),
                                        [&] (auto* other)
                                        { return other->id > client->id; });
    *handle = client.get();
    seq.clients.insert (position, client.release());
    return 0;
}

int snd_seq_close (snd_seq_t* handle)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    auto& clients = call.seq.clients;
    clients.erase (std::find (clients.begin(), clients.end(), handle));
    close (handle->pollFd);
    delete handle;
    return 0;
}

int snd_seq_nonblock (snd_seq_t* handle, int)
{
    const ClientCall call (handle);
    return call.clientIsOpen ? 0 : notOpen;
}

int snd_seq_set_client_name (snd_seq_t* handle, const char* name)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    if (name == nullptr)
        return -EINVAL;

    handle->name = std::string (name).substr (0, nameCapacity - 1);
    return 0;
}

int snd_seq_client_id (snd_seq_t* handle)
{
    const ClientCall call (handle);
    return call.clientIsOpen ? handle->id : notOpen;
}

//==============================================================================
// Ports and connections.

int snd_seq_create_simple_port (snd_seq_t* handle, const char* name, unsigned int caps, unsigned int)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    if (name == nullptr)
        return -EINVAL;

    if (! call.seq.available)
        return -ENODEV;

    auto& refusals = call.seq.refusals;
    const auto refusal = std::find (refusals.begin(), refusals.end(), name);

    if (refusal != refusals.end())
    {
        refusals.erase (refusal);
        return -ENOMEM;
    }

    // Like the kernel, take the lowest free number: JUCE files its ports in an
    // array indexed by port number and relies on the numbers staying dense.
    auto& ports = handle->ports;
    int id = 0;
    auto position = ports.begin();

    while (position != ports.end() && position->id == id)
    {
        ++position;
        ++id;
    }

    const auto portName = std::string (name).substr (0, nameCapacity - 1);
    ports.insert (position, Port{id, portName, caps, &call.seq.logs[portName]});
    return id;
}

int snd_seq_delete_simple_port (snd_seq_t* handle, int port)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    auto& ports = handle->ports;
    const auto found = std::find_if (ports.begin(), ports.end(), [&] (auto& p)
                                     { return p.id == port; });

    if (found == ports.end())
        return -ENOENT;

    ports.erase (found);
    return 0;
}

int snd_seq_connect_from (snd_seq_t* handle, int myPort, int srcClient, int srcPort)
{
    return connectPorts (handle, myPort, srcClient, srcPort);
}

int snd_seq_connect_to (snd_seq_t* handle, int myPort, int destClient, int destPort)
{
    return connectPorts (handle, myPort, destClient, destPort);
}

//==============================================================================
// Sending.

namespace
{
int record (snd_seq_t* handle, snd_seq_event_t& event, bool overlapping)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    auto* port = Sequencer::findPort (*handle, event.source.port);

    if (port == nullptr)
        return -ENXIO;

    if (overlapping)
        ++port->log->overlappingWrites;

    // The kernel drops an empty event without complaint; JUCE writes one after
    // a message whose bytes did not complete an event.
    if (event.type == SND_SEQ_EVENT_NONE)
        return 0;

    call.seq.record (*port->log, event);
    return (int) snd_seq_event_length (&event);
}
} // namespace

int snd_seq_event_output_direct (snd_seq_t* handle, snd_seq_event_t* event)
{
    if (event == nullptr)
        return -EINVAL;

    if (! ClientCall (handle).clientIsOpen)
        return notOpen;

    // A writer is counted in before it waits for the lock, so that two writers
    // meeting on one port show up even though the lock then serialises them.
    // The handle stays valid until its owner closes it, so it may be touched
    // outside the lock.
    auto& writes = handle->writesInProgress[(std::size_t) event->source.port % handle->writesInProgress.size()];
    const auto overlapping = writes.fetch_add (1) > 0;
    const auto result = record (handle, *event, overlapping);
    writes.fetch_sub (1);
    return result;
}

//==============================================================================
// Enumeration, as JUCE walks it to list and open devices.

size_t snd_seq_system_info_sizeof()
{
    return sizeof (_snd_seq_system_info);
}

int snd_seq_system_info (snd_seq_t* handle, snd_seq_system_info_t* info)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    info->clients = (int) call.seq.clients.size();
    return 0;
}

int snd_seq_system_info_get_cur_clients (const snd_seq_system_info_t* info)
{
    return info->clients;
}

size_t snd_seq_client_info_sizeof()
{
    return sizeof (_snd_seq_client_info);
}

int snd_seq_query_next_client (snd_seq_t* handle, snd_seq_client_info_t* info)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    for (auto* client : call.seq.clients)
    {
        if (client->id > info->client)
        {
            info->client = client->id;
            info->numPorts = (int) client->ports.size();
            copyName (info->name, client->name);
            return 0;
        }
    }

    return -ENOENT;
}

int snd_seq_client_info_get_num_ports (const snd_seq_client_info_t* info)
{
    return info->numPorts;
}

int snd_seq_client_info_get_client (const snd_seq_client_info_t* info)
{
    return info->client;
}

size_t snd_seq_port_info_sizeof()
{
    return sizeof (_snd_seq_port_info);
}

void snd_seq_port_info_set_client (snd_seq_port_info_t* info, int client)
{
    info->client = client;
}

void snd_seq_port_info_set_port (snd_seq_port_info_t* info, int port)
{
    info->port = port;
}

int snd_seq_query_next_port (snd_seq_t* handle, snd_seq_port_info_t* info)
{
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    if (auto* client = call.seq.findClient (info->client))
    {
        for (auto& port : client->ports)
        {
            if (port.id > info->port)
            {
                info->port = port.id;
                info->capabilities = port.capabilities;
                copyName (info->name, port.name);
                return 0;
            }
        }
    }

    return -ENOENT;
}

unsigned int snd_seq_port_info_get_capability (const snd_seq_port_info_t* info)
{
    return info->capabilities;
}

const char* snd_seq_port_info_get_name (const snd_seq_port_info_t* info)
{
    return info->name;
}

int snd_seq_port_info_get_port (const snd_seq_port_info_t* info)
{
    return info->port;
}

//==============================================================================
// Input, which JUCE's MIDI input thread polls and reads.

int snd_seq_poll_descriptors_count (snd_seq_t* handle, short events)
{
    return ClientCall (handle).clientIsOpen && (events & POLLIN) != 0 ? 1 : 0;
}

int snd_seq_poll_descriptors (snd_seq_t* handle, struct pollfd* pfds, unsigned int space, short events)
{
    if (! ClientCall (handle).clientIsOpen || space < 1 || (events & POLLIN) == 0)
        return 0;

    pfds[0].fd = handle->pollFd;
    pfds[0].events = POLLIN;
    pfds[0].revents = 0;
    return 1;
}

int snd_seq_event_input (snd_seq_t* handle, snd_seq_event_t** event)
{
    if (event == nullptr)
        return -EINVAL;

    *event = nullptr;
    const ClientCall call (handle);

    if (! call.clientIsOpen)
        return notOpen;

    auto& input = handle->input;

    if (input.empty())
        return -EAGAIN;

    // Like alsa-lib, hand out storage the client owns: the reader may use the
    // event until its next call, and snd_seq_free_event has nothing to free.
    handle->lastRead = std::move (input.front());
    handle->lastRead.pointAtData();
    input.pop_front();

    if (input.empty())
        Sequencer::dropInput (*handle);

    *event = &handle->lastRead.event;
    return (int) snd_seq_event_length (*event);
}

int snd_seq_event_input_pending (snd_seq_t* handle, int)
{
    const ClientCall call (handle);
    return call.clientIsOpen ? (int) handle->input.size() : notOpen;
}

int snd_seq_free_event (snd_seq_event_t*)
{
    return 0;
}
