// services/ppp_servers.h: what the PPTP server and the PPPoE server share: settings checked
// for the lines of pppd's and the servers' files, the persistent storage test and the
// per-user speed limits of a RADIUS login.
//
// Implemented in services/ppp_servers.cpp.
#pragma once

#include <cstdio>
#include <string>

// The value of a setting for an option line: one word of [A-Za-z0-9_.,:/@%+=-], since pppd
// reads its files word by word and a blank or a line break would start an option of its own.
// "" when unset or empty; "" and a log line tagged `tag` when set to anything else.
std::string option_word(const char* tag, const char* key);
// The same for an IPv4 address.
std::string option_address(const char* tag, const char* key);
// A shared secret or password for a RADIUS servers file: any text on one line without tabs or
// other control characters, "" (logged) otherwise.
std::string secret_setting(const char* tag, const char* key);
// "name value\n" into f when the value is not empty.
void put_option(FILE* f, const char* name, const std::string& value);

// The peer statistics survive a reboot: USB storage auto-mounted as /jffs, or the flash file
// system mounted.
bool peer_db_persistent();
// Copies a peer statistics file between /tmp and the flash file system. The copy in /tmp is
// made our own file first, so cp writes into it and never through what another user put there;
// a copy out of /tmp is made only from our own file.
void copy_peer_db_in(const char* saved, const char* tmp_file);
void copy_peer_db_out(const char* tmp_file, const char* saved_dir);

// The link-up script's speed limits from the RADIUS attributes pppd's radattr plugin leaves in
// /var/run/radattr.<interface> (kbit/s from and to the client): each branch deletes the
// queueing discipline of the kind it then adds.
extern const char* const kSpeedLimitLines;
