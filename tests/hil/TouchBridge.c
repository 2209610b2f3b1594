// The shortest path from a touch to its note that the platform allows, as the
// yardstick for the program's own: a blocking read of the controller's hidraw
// node, and for a pad that leaves rest a note-on sent straight out of a
// sequencer port, past any queue, to the address given. Nothing else happens
// between the report and the note; a release's note-off goes out the same way.
//
//   pavix_touch_bridge /dev/hidrawN CLIENT:PORT
//
// Prints "ready" once its port is connected, then runs until the node goes
// away. The note of pad P is P, velocity 100, channel 1.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

enum
{
    reportSize = 64,
    firstPadByte = 1,
    numPads = 48,
    // The controller sends each reading with its top bit flipped.
    wireBias = 0x80,
};

static int fail (const char* what, int error)
{
    fprintf (stderr, "pavix_touch_bridge: %s: %s\n", what, snd_strerror (error));
    return 1;
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: %s /dev/hidrawN CLIENT:PORT\n", argv[0]);
        return 2;
    }

    const int node = open (argv[1], O_RDONLY);

    if (node < 0)
    {
        perror (argv[1]);
        return 1;
    }

    snd_seq_t* seq = NULL;
    int error = snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);

    if (error < 0)
        return fail ("snd_seq_open", error);

    snd_seq_set_client_name (seq, "pavixer-hil-bridge");
    const int port = snd_seq_create_simple_port (seq, "touches", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

    if (port < 0)
        return fail ("snd_seq_create_simple_port", port);

    snd_seq_addr_t peer;

    if ((error = snd_seq_parse_address (seq, &peer, argv[2])) < 0)
        return fail (argv[2], error);

    if ((error = snd_seq_connect_to (seq, port, peer.client, peer.port)) < 0)
        return fail ("snd_seq_connect_to", error);

    printf ("ready\n");
    fflush (stdout);

    unsigned char report[reportSize];
    unsigned char touched[numPads] = {0};

    for (;;)
    {
        if (read (node, report, sizeof (report)) < firstPadByte + numPads)
            break;

        for (int pad = 0; pad < numPads; ++pad)
        {
            const unsigned char now = (report[firstPadByte + pad] ^ wireBias) != 0;

            if (now == touched[pad])
                continue;

            touched[pad] = now;
            snd_seq_event_t event;
            snd_seq_ev_clear (&event);
            snd_seq_ev_set_source (&event, port);
            snd_seq_ev_set_subs (&event);
            snd_seq_ev_set_direct (&event);

            if (now)
                snd_seq_ev_set_noteon (&event, 0, pad, 100);
            else
                snd_seq_ev_set_noteoff (&event, 0, pad, 0);

            snd_seq_event_output_direct (seq, &event);
        }
    }

    snd_seq_close (seq);
    close (node);
    return 0;
}
