#include "Pavix.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
// Input report layout: byte 0 is not ours to interpret, then the sensors, then
// the two slider positions, low byte first.
constexpr int firstButtonByte = 1 + Pavix::numPads;
constexpr int lastSensorByte = Pavix::numPads + Pavix::numButtons;
constexpr int firstSliderByte = lastSensorByte + 1;

// The controller sends every byte as value - 128 in a signed byte.
constexpr uint8_t wireBias = 0x80;

// Scaled pressures share one range whatever the sensor: 210 is a full press,
// and the receivers take a byte.
constexpr float nominalFullPressure = 210.0f;
constexpr int largestScaledValue = 255;

// Output frame layout.
constexpr int yellowRowsByte = 0;
constexpr int buttonByte = 6;
constexpr int sliderByte = 7;
constexpr int controlByte = 9;
constexpr int redRowsByte = 10;
constexpr int numRows = 6;
constexpr int numColumns = 8;

constexpr uint8_t controlBits[] = {0x01, 0x02, 0x20};
constexpr uint8_t turboModeBit = 0x04;
constexpr uint8_t rawModeBit = 0x08;
constexpr uint8_t recalibrateBit = 0x40;

int scale (int value, int maximum)
{
    // A sensor without a usable maximum stays silent rather than sounding a
    // note that can never be released.
    if (value <= 0 || maximum <= 0)
        return 0;

    const auto scaled = static_cast<float> (value) / static_cast<float> (maximum) * nominalFullPressure;

    // A press well beyond the sensor's usual maximum must stay the hardest
    // value; wrapping to a small one would turn it into a soft touch or a release.
    return std::min (static_cast<int> (static_cast<double> (scaled) + 0.5), largestScaledValue);
}

void checkState (PavixServer::LEDState state)
{
    if (state != PavixServer::Off && state != PavixServer::Yellow && state != PavixServer::Red)
        throw std::invalid_argument ("Invalid state");
}

void checkIndex (int index, int count, const char* message)
{
    if (index < 0 || index >= count)
        throw std::invalid_argument (message);
}

/** Lights one colour of the selected LEDs and puts out the other colour, so a
    pad or button never shows both. */
void applyColour (PavixServer::LEDState state, uint8_t& yellow, uint8_t yellowBits, uint8_t& red, uint8_t redBits)
{
    switch (state)
    {
        case PavixServer::Yellow:
            yellow |= yellowBits;
            red &= static_cast<uint8_t> (~redBits);
            break;
        case PavixServer::Red:
            red |= redBits;
            yellow &= static_cast<uint8_t> (~yellowBits);
            break;
        case PavixServer::Off:
            yellow &= static_cast<uint8_t> (~yellowBits);
            red &= static_cast<uint8_t> (~redBits);
            break;
    }
}

/** ln (x + 1) taken in double precision and kept in single, as the velocity
    fit was made. */
float lnPlusOne (float x)
{
    return static_cast<float> (std::log (static_cast<double> (x) + 1.0));
}
} // namespace

const int Pavix::AverageMaxSensorValues[sensorTableSize] = {
    0,
    177, 184, 188, 189, 191, 190, 181, 181,
    188, 193, 198, 200, 201, 199, 191, 189,
    192, 197, 202, 205, 206, 204, 199, 192,
    202, 207, 211, 216, 215, 213, 209, 201,
    205, 210, 215, 220, 213, 218, 212, 204,
    212, 216, 222, 227, 223, 227, 221, 213,
    200, 170, 190, 185};

//==============================================================================
Pavix::Pavix()
{
    std::copy (std::begin (AverageMaxSensorValues), std::end (AverageMaxSensorValues), maxSensorValues);
}

Pavix::~Pavix() = default;

void Pavix::DebugPrint (const char*, ...)
{
}

//==============================================================================
void Pavix::FrameReceived (int8_t* report)
{
    auto* bytes = reinterpret_cast<uint8_t*> (report);

    for (int i = 1; i <= lastSensorByte; ++i)
        bytes[i] = static_cast<uint8_t> (scale (bytes[i] ^ wireBias, maxSensorValues[i]));

    for (int i = 0; i < 2 * numSliders; ++i)
        bytes[firstSliderByte + i] ^= wireBias;

    FrameEvent (bytes);

    for (int i = 1; i <= lastSensorByte; ++i)
        decodeSensor (i, bytes[i]);

    for (int slider = 0; slider < numSliders; ++slider)
    {
        const auto* position = bytes + firstSliderByte + 2 * slider;
        auto* last = lastSliderBytes + 2 * slider;

        if (position[0] != last[0] || position[1] != last[1])
            SliderEvent (slider, position[0] + 256 * position[1]);
    }

    std::copy (bytes + firstSliderByte, bytes + firstSliderByte + 2 * numSliders, lastSliderBytes);
}

void Pavix::decodeSensor (int index, uint8_t value)
{
    const auto last = lastInReport[index];

    if (velocityWaiting[index])
    {
        sendSensorEvent (index, CalculateVelocity (last, value), true);
        velocityWaiting[index] = false;
    }

    if (value == last)
        return;

    if (value != 0)
    {
        sendSensorEvent (index, value, false);

        // Remembered only once the event got through, so a client that throws sees
        // the same touch begin again with the next report.
        if (last == 0)
            velocityWaiting[index] = true;
    }
    else
    {
        sendSensorEvent (index, 0, true);
        sendSensorEvent (index, 0, false);
    }

    lastInReport[index] = value;
}

void Pavix::sendSensorEvent (int index, int amount, bool isVelocity)
{
    if (index < firstButtonByte)
    {
        const auto pad = index - 1;
        const auto row = pad / numColumns;
        const auto column = pad % numColumns;

        if (isVelocity)
            PadVelocityEvent (row, column, pad, amount);
        else
            PadEvent (row, column, pad, amount);
    }
    else
    {
        const auto button = index - firstButtonByte;

        if (isVelocity)
            ButtonVelocityEvent (button, amount);
        else
            ButtonEvent (button, amount);
    }
}

int Pavix::ScaleSensorValue (int value, int index) const
{
    if (index < 1 || index > lastSensorByte)
        return 0;

    return scale (value, maxSensorValues[index]);
}

int Pavix::CalculateVelocity (int first, int second)
{
    // An empirical fit of strike speed against the first two pressures of a touch;
    // the precision of every step is part of the fit.
    const auto a = static_cast<float> (first);
    const auto b = static_cast<float> (second);
    const auto mx = std::max (a, b);
    const auto mn = std::min (a, b);

    if (! (mx > 0.0f))
        return 1;

    const auto l1 = lnPlusOne (a);
    const auto l2 = lnPlusOne (a / mx);
    const auto r = b / mx;
    const auto l3 = lnPlusOne (r);
    const auto l4 = lnPlusOne (static_cast<float> (first + second) / mx);

    double score = 0.009361 * first;
    score -= 14.997037;
    score -= 0.014234 * mn;
    score += 1.099763 * l1;
    score -= 9.588311 * r;
    score -= 27.595303 * l2;
    score -= 8.803761 * l3;
    score += 44.013138 * l4;

    if (first < second)
        score += 0.221622;

    const auto s = static_cast<float> (score);

    if (! (s >= 0.0f))
        return 1;

    if (s > 4.0f)
        return 127;

    const auto quarter = s * 0.25f;
    return static_cast<int> (126.0f * quarter * quarter + 1.0f);
}

uint8_t Pavix::byteReverse (uint8_t value)
{
    uint8_t reversed = 0;

    for (int bit = 0; bit < 8; ++bit)
        if (value & (1 << bit))
            reversed |= static_cast<uint8_t> (0x80 >> bit);

    return reversed;
}

std::array<uint8_t, Pavix::frameSize> Pavix::GetLEDFrame() const
{
    const TransportLock lock (transportLock);

    std::array<uint8_t, frameSize> copy;
    std::copy (std::begin (ledFrame), std::end (ledFrame), copy.begin());
    return copy;
}

//==============================================================================
// Every LED operation changes ledFrame and queues it under the transport lock: the
// message thread may clear the LEDs while the engine thread is changing them, and
// the frame and its place in the queue must change together.

void Pavix::sendFrame (bool forceQueued)
{
    // Unconnected, the change waits in ledFrame for the next frame sent after a
    // connection.
    if (IsConnected())
        WriteFrame (ledFrame, forceQueued);
}

void Pavix::setPadColour (LEDState state, int row, uint8_t columns)
{
    applyColour (state, ledFrame[yellowRowsByte + row], columns, ledFrame[redRowsByte + row], columns);
}

void Pavix::setControlBit (uint8_t bit, bool enabled, bool forceQueued)
{
    const TransportLock lock (transportLock);

    if (enabled)
        ledFrame[controlByte] |= bit;
    else
        ledFrame[controlByte] &= static_cast<uint8_t> (~bit);

    sendFrame (forceQueued);
}

void Pavix::SetPadLED (LEDState state, int id)
{
    checkIndex (id, numPads, "Invalid Pad Index");
    checkState (state);

    const TransportLock lock (transportLock);
    setPadColour (state, id / numColumns, static_cast<uint8_t> (1 << (id % numColumns)));
    sendFrame (false);
}

void Pavix::SetPadLEDRow (LEDState state, int row, uint8_t mask)
{
    checkIndex (row, numRows, "Invalid Row Index");
    checkState (state);

    const TransportLock lock (transportLock);
    setPadColour (state, row, byteReverse (mask));
    sendFrame (false);
}

void Pavix::SetPadLEDColumn (LEDState state, int column, uint8_t mask)
{
    checkIndex (column, numColumns, "Invalid Column Index");
    checkState (state);

    const TransportLock lock (transportLock);

    for (int row = 0; row < numRows; ++row)
        if (mask & (1 << row))
            setPadColour (state, row, static_cast<uint8_t> (1 << column));

    sendFrame (false);
}

void Pavix::SetPadLEDFrame (LEDState state, uint8_t* rows)
{
    checkState (state);

    const TransportLock lock (transportLock);

    for (int row = 0; row < numRows; ++row)
    {
        const auto columns = byteReverse (rows[row]);
        auto& yellow = ledFrame[yellowRowsByte + row];
        auto& red = ledFrame[redRowsByte + row];

        // A whole-frame paint replaces its own colour everywhere but only takes
        // the other colour off the pads it lights.
        if (state == Yellow)
        {
            yellow = columns;
            red &= static_cast<uint8_t> (~columns);
        }
        else if (state == Red)
        {
            red = columns;
            yellow &= static_cast<uint8_t> (~columns);
        }
        else
        {
            applyColour (Off, yellow, columns, red, columns);
        }
    }

    sendFrame (false);
}

void Pavix::SetSliderLED (LEDState state, int id, uint8_t mask)
{
    checkIndex (id, numSliders, "Invalid Slider Index");
    checkState (state);

    const TransportLock lock (transportLock);
    auto& leds = ledFrame[sliderByte + id];

    // The sliders only have yellow LEDs: red changes nothing, yet the frame still goes out.
    if (state == Yellow)
        leds |= byteReverse (mask);
    else if (state == Off)
        leds &= static_cast<uint8_t> (~byteReverse (mask));

    sendFrame (false);
}

void Pavix::SetButtonLED (LEDState state, int id)
{
    checkIndex (id, numButtons, "Invalid Button Index");
    checkState (state);

    const TransportLock lock (transportLock);
    auto& buttons = ledFrame[buttonByte];
    applyColour (state, buttons, static_cast<uint8_t> (1 << id), buttons, static_cast<uint8_t> (1 << (id + 4)));
    sendFrame (false);
}

void Pavix::ResendLEDState()
{
    const TransportLock lock (transportLock);
    sendFrame (false);
}

void Pavix::ClearPadAndButtonLEDs()
{
    const TransportLock lock (transportLock);
    std::fill (ledFrame + yellowRowsByte, ledFrame + yellowRowsByte + numRows, 0);
    std::fill (ledFrame + redRowsByte, ledFrame + redRowsByte + numRows, 0);
    ledFrame[buttonByte] = 0;
    sendFrame (false);
}

void Pavix::ClearButtonLEDs()
{
    const TransportLock lock (transportLock);
    ledFrame[buttonByte] = 0;
    sendFrame (false);
}

void Pavix::Recalibrate()
{
    const TransportLock lock (transportLock);

    if (! IsConnected())
        throw PavixNotConnectedException (this);

    // Forced twice so the controller sees the bit rise and fall as two frames.
    ledFrame[controlByte] |= recalibrateBit;
    WriteFrame (ledFrame, true);

    ledFrame[controlByte] &= static_cast<uint8_t> (~recalibrateBit);
    WriteFrame (ledFrame, true);
}

void Pavix::SetLEDControl (LEDControlType type, bool enabled)
{
    checkIndex (type, static_cast<int> (std::size (controlBits)), "Invalid Control Type");

    // Releasing a control is forced so that it reaches the controller as a frame
    // of its own, even when a frame of ours is already waiting.
    setControlBit (controlBits[type], enabled, ! enabled);
}

void Pavix::SetTurboMode (bool enabled)
{
    setControlBit (turboModeBit, enabled, false);
}

void Pavix::SetRawMode (bool enabled)
{
    setControlBit (rawModeBit, enabled, false);
}

void Pavix::SetMaxSensorValues (int* values)
{
    std::copy (values, values + sensorTableSize, maxSensorValues);
}
