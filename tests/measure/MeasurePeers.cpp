// The meta-objects of the poller's and scanner's test peers, compiled once for their tests.
#include "ConsoleSide.h"
#include "ModbusPeer.h"

#include "moc_ConsoleSide.cpp"
#include "moc_ModbusPeer.cpp"
