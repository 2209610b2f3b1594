#pragma once

#include <stdexcept>

class PavixUSB;

/*
    The ways the controller can fail us. Each carries a fixed message; the two that
    concern one device also say which, so an owner of several controllers knows
    which one to close.
*/

/** No attached controller (or none with the asked-for serial number) could be opened. */
class PavixNotFoundException : public std::runtime_error
{
public:
    PavixNotFoundException()
        : std::runtime_error ("Could not find an attached Pavix")
    {
    }
};

/** Something had to reach the controller while the device object was not connected. */
class PavixNotConnectedException : public std::runtime_error
{
public:
    explicit PavixNotConnectedException (PavixUSB* deviceConcerned)
        : std::runtime_error ("Attempted to access the Pavix without connecting")
        , device (deviceConcerned)
    {
    }

    PavixUSB* device;
};

/** A read or write failed, most often because the controller was unplugged. */
class PavixCommunicationException : public std::runtime_error
{
public:
    explicit PavixCommunicationException (PavixUSB* failingDevice)
        : std::runtime_error ("Communication with Pavix interrupted")
        , device (failingDevice)
    {
    }

    PavixUSB* device;
};
