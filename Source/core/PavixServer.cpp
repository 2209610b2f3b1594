/*
 * Supplies the destructor body that derived destructors call; all other operations are pure
 * virtual.
 */
#include "PavixServer.h"

PavixServer::~PavixServer() = default;
