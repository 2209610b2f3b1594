#pragma once

#include <cstdint>

/**
    Receiver of what the player does on the controller.

    The device object decodes each input report and calls these on the thread that
    runs the poll pass, inside that pass. Every operation does nothing by default,
    so a receiver overrides only the events it cares about.
*/
class PavixClient
{
public:
    virtual ~PavixClient();

    /** value 0 to 255: 0 is a release, 210 nominal full pressure. */
    virtual void PadEvent (int row, int column, int id, int value);

    /** value is the 16-bit position; above 4095 the slider is not touched. */
    virtual void SliderEvent (int id, int value);

    /** value 0 to 255: 0 is a release. */
    virtual void ButtonEvent (int id, int value);

    /** 1 to 127 one report after a touch began, 0 at the release. */
    virtual void PadVelocityEvent (int row, int column, int id, int velocity);

    virtual void ButtonVelocityEvent (int id, int velocity);

    /** The whole report after decoding: sensors scaled, slider bytes decoded. */
    virtual void FrameEvent (uint8_t* frame);

    virtual void DebugPrint (const char* format, ...);
};
