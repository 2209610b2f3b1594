#pragma once

#include "PavixClient.h"
#include "PavixServer.h"
#include "PavixUSB.h"

#include <array>
#include <cstdint>

/**
    One Pavix controller: its USB link, the decoding of its input reports into pad,
    button and slider events, and the LED frame it is sent.

    Decoding happens in place in the read buffer, on the polling thread, and
    allocates nothing. Each report is compared with the previous one, so a touch
    yields its value event at once, its strike velocity one report later (from the
    first two pressures) and, at the release, a velocity of 0 and a value of 0.

    The LED operations keep every change in ledFrame and queue the whole frame after
    each change. Unforced frames of one device coalesce in the transmit queue, so
    any number of changes between two poll passes reach the controller as one frame
    holding their final state.
*/
class Pavix : public PavixUSB,
              public PavixClient,
              public PavixServer
{
public:
    static constexpr int numPads = 48;
    static constexpr int numButtons = 4;
    static constexpr int numSliders = 2;

    /** Entries per sensor table: one per input report byte up to the last button. */
    static constexpr int sensorTableSize = 1 + numPads + numButtons;

    /** Typical full-pressure raw value of each sensor, indexed by report byte. */
    static const int AverageMaxSensorValues[sensorTableSize];

    //==============================================================================
    Pavix();
    ~Pavix() override;

    void FrameReceived (int8_t* report) override;

    /** One trace hook for both sides of the device. */
    void DebugPrint (const char* format, ...) override;

    /** Strike velocity, 1 to 127, from the first two scaled values of a touch. */
    static int CalculateVelocity (int first, int second);

    /** A raw sensor value (0 to 255) scaled so that the sensor's maximum gives 210,
        limited to 255; index is the report byte (1 to 52). */
    int ScaleSensorValue (int value, int index) const;

    /** Reverses the order of the eight bits: bit 0 becomes bit 7. */
    static uint8_t byteReverse (uint8_t value);

    /** A copy of the LED frame as it will next be sent. */
    std::array<uint8_t, frameSize> GetLEDFrame() const;

    //==============================================================================
    void SetPadLED (LEDState state, int id) override;
    void SetPadLEDRow (LEDState state, int row, uint8_t mask) override;
    void SetPadLEDColumn (LEDState state, int column, uint8_t mask) override;
    void SetPadLEDFrame (LEDState state, uint8_t* rows) override;
    void SetSliderLED (LEDState state, int id, uint8_t mask) override;
    void SetButtonLED (LEDState state, int id) override;
    void ResendLEDState() override;
    void ClearPadAndButtonLEDs() override;
    void ClearButtonLEDs() override;
    void Recalibrate() override;
    void SetLEDControl (LEDControlType type, bool enabled) override;
    void SetTurboMode (bool enabled) override;
    void SetRawMode (bool enabled) override;
    void SetMaxSensorValues (int* values) override;

protected:
    //==============================================================================
    int maxSensorValues[sensorTableSize];
    uint8_t lastInReport[sensorTableSize] = {};
    uint8_t lastSliderBytes[2 * numSliders] = {0xff, 0xff, 0xff, 0xff};
    uint8_t ledFrame[frameSize] = {};
    bool velocityWaiting[sensorTableSize] = {};

private:
    //==============================================================================
    void decodeSensor (int index, uint8_t value);
    void sendSensorEvent (int index, int amount, bool isVelocity);

    void sendFrame (bool forceQueued);

    void setPadColour (LEDState state, int row, uint8_t columns);
    void setControlBit (uint8_t bit, bool enabled, bool forceQueued);
};
