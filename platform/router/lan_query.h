// platform/router/lan_query.h: what the settings say about bridges, ports and MAC addresses (queries of
// the helper library that answer from the settings store, never from the kernel).
//
// Implemented in platform/router/lan_query.cpp.
#pragma once

#include <string>
#include <string_view>

// The bridge the settings assign an interface to: the first `bridgesif` record naming it (a
// record without bridge or interface ends the search), else `lan_ifname` ("br0" when unset).
std::string getBridge(std::string_view ifname);

// Spanning tree of a bridge: its `bridges` record (mode "Off", "STP", "RSTP", "MSTP"; forward
// delay field 5, default 15 s; maximum age field 6, default 20 s). A br0 without a record runs
// "STP" when `lan_stp` is 1, else "Off"; any other bridge without one is "Off".
std::string getBridgeSTPType(std::string_view br);
int getBridgeSTP(std::string_view br); // 1 when the mode is not "Off"
int getBridgeMaxAge(std::string_view br);
int getBridgeForwardDelay(std::string_view br);

// MTU and transmit queue length to give an interface: `<if>_mtu` / `<if>_txq` when they are
// numbers, else 1500 / the interface's current queue length (1000 when unreadable).
std::string getMTU(std::string_view ifname);
std::string getTXQ(std::string_view ifname);

// The board's base MAC (`et0macaddr_safe`, else `et0macaddr`), "" when neither is a MAC.
std::string getSystemMac();
// A MAC text plus or minus one, carried over all 48 bits; "" when the text is not a MAC.
std::string MAC_ADD(std::string_view mac);
std::string MAC_SUB(std::string_view mac);
bool is_mac_text(std::string_view mac); // "xx:xx:xx:xx:xx:xx", hex digits

// Logical switch port to physical port: the identity on this board.
int getPortMapping(int logical);
// The main wireless device.
std::string get_wdev();
// Non-zero while a firmware upgrade or settings restore is in progress (/tmp/action, honoured
// only as our own regular file, opened without following a link or waiting on a FIFO).
int check_action();
