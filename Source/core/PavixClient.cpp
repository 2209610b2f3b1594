/*
 * Turns unhandled events into no-ops, so a decoded report can be dispatched without checking which
 * ones the receiver overrides.
 */
#include "PavixClient.h"

PavixClient::~PavixClient() = default;

void PavixClient::PadEvent (int, int, int, int) {}
void PavixClient::SliderEvent (int, int) {}
void PavixClient::ButtonEvent (int, int) {}
void PavixClient::PadVelocityEvent (int, int, int, int) {}
void PavixClient::ButtonVelocityEvent (int, int) {}
void PavixClient::FrameEvent (uint8_t*) {}
void PavixClient::DebugPrint (const char*, ...) {}
