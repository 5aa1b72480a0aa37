// boot/init_steps.h: steps of system initialisation shared between its files.
//
// Implemented in boot/detect_drivers.cpp, boot/radio_drivers.cpp and boot/board_macs.cpp.
#pragma once

#include <sys/types.h>

// Loads the network drivers the present PCI and USB hardware needs (cached by fingerprint);
// 1 when a driver was kept or loaded from the cache.
int detect_ethernet_drivers();

// Loads the radio drivers for the wireless devices on the PCI bus and unloads the stacks that
// produced no phy.
void load_radio_drivers();

// MAC addresses of the Ethernet ports from the board's EEPROM, the RedBoot partition of a
// WP188-type board, or the Pronghorn Metro's flash.
void read_eeprom_macs();
void read_redboot_macs();
void read_pronghorn_macs();
