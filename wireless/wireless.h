// wireless/wireless.h: the wireless subsystem's operations for the rest of the controller.
//
// Implemented in wireless/mesh_params.cpp (the 802.11s mesh parameters).
#pragma once

// The kernel mesh parameters of one mesh interface, from <if>_<name> (the default stored when
// unset), through `iw dev <if> set mesh_param`.
void set_mesh_params(const char* ifname);
// Service mesh_params: every enabled radio in turn, after a pause of 3 seconds, its main
// interface and virtual ones that are in mode "mesh".
int mesh_params_main(int argc, char** argv);
// Replaces the pause before each radio (tests); nullptr restores the real sleep.
void set_mesh_params_pause(void (*pause)(unsigned seconds));
