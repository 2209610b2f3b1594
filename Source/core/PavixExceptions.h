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

/** A failure that concerns one device object, which it names. */
class PavixDeviceException : public std::runtime_error
{
public:
    PavixDeviceException (const char* message, PavixUSB* deviceConcerned)
        : std::runtime_error (message)
        , device (deviceConcerned)
    {
    }

    PavixUSB* device;
};

/** Something had to reach the controller while the device object was not connected. */
class PavixNotConnectedException : public PavixDeviceException
{
public:
    explicit PavixNotConnectedException (PavixUSB* deviceConcerned)
        : PavixDeviceException ("Attempted to access the Pavix without connecting", deviceConcerned)
    {
    }
};

/** A read or write failed, most often because the controller was unplugged. */
class PavixCommunicationException : public PavixDeviceException
{
public:
    explicit PavixCommunicationException (PavixUSB* failingDevice)
        : PavixDeviceException ("Communication with Pavix interrupted", failingDevice)
    {
    }
};
