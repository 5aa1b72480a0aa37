// platform/system/airbag.h: crash reports. On a fatal signal the handler logs the service name and the
// signal, then re-raises it with the default action.
//
// Implemented in platform/system/airbag.cpp.
#pragma once

void airbag_init();
void airbag_setpostinfo(const char* service);
