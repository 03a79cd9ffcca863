// The port interface has no code of its own; its meta-object is compiled here, with the
// precompiled headers, instead of on its own.
#include "platform/serial/Port.h"

#include "moc_Port.cpp"
