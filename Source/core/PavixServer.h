#pragma once

#include <cstdint>

/**
    Everything that can be sent to the controller: the pad, button and slider LEDs
    and the control flags that hand groups of LEDs to the host, switch report modes
    and start a recalibration.

    Operations that take an index or an LEDState throw std::invalid_argument for a
    value outside its set, checking the index first, and then change nothing.
*/
class PavixServer
{
public:
    enum LEDState : int
    {
        Off = 0,
        Yellow = 1,
        Red = 2
    };

    enum LEDControlType : int
    {
        ControlBit0 = 0,
        ControlBit1 = 1,
        ControlBit5 = 2
    };

    virtual ~PavixServer();

    virtual void SetPadLED (LEDState state, int id) = 0;

    /** In mask the most significant bit stands for column 0. */
    virtual void SetPadLEDRow (LEDState state, int row, uint8_t mask) = 0;

    /** Bit r of mask selects row r; bits 6 and 7 are ignored. */
    virtual void SetPadLEDColumn (LEDState state, int column, uint8_t mask) = 0;

    /** rows holds six row masks, most significant bit for column 0. */
    virtual void SetPadLEDFrame (LEDState state, uint8_t* rows) = 0;

    /** In mask the most significant bit stands for the first LED of the slider. */
    virtual void SetSliderLED (LEDState state, int id, uint8_t mask) = 0;

    virtual void SetButtonLED (LEDState state, int id) = 0;
    virtual void ResendLEDState() = 0;
    virtual void ClearPadAndButtonLEDs() = 0;
    virtual void ClearButtonLEDs() = 0;
    virtual void Recalibrate() = 0;
    virtual void SetLEDControl (LEDControlType type, bool enabled) = 0;
    virtual void SetTurboMode (bool enabled) = 0;
    virtual void SetRawMode (bool enabled) = 0;

    /** 53 per-sensor maxima indexed by input report byte (entry 0 unused). */
    virtual void SetMaxSensorValues (int* values) = 0;
};
