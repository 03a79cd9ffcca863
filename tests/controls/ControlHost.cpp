// The meta-object of the controls' test host, compiled once for every control's test.
#include "ControlHost.h"

#include "moc_ControlHost.cpp"
