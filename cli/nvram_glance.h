// cli/nvram_glance.h: the nvram program's commands for seeing the settings at a glance:
// a prefix listing, the settings changed from the factory state, the key names, and the text
// backup. Implemented in cli/nvram_glance.cpp (part of the nvram program only).
#pragma once

// Runs cmd when it is one of these commands and sets *status to its exit status; false when
// cmd is none of them (or has the wrong number of arguments), for the caller's own commands.
bool nvram_glance_command(const char* cmd, int nargs, char** args, int* status);

// The usage lines of these commands.
extern const char* const kGlanceUsage;
