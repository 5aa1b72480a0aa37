// platform/effects.h: the one boundary between the controller and the machine.
//
// Every effect beyond writing the controller's own files passes through here, and here the mode
// decides whether it happens:
//   normal   (no variable)          everything is done for real: this is the router;
//   record   (SERVICE_RECORD=<file>) nothing is done, every action is appended to the file;
//   sandbox  (SERVICE_SANDBOX=1)     actions that stay in the sandbox's namespaces are done,
//                                    actions that would reach the host are recorded instead
//                                    (to SERVICE_RECORD, which the sandbox sets).
//
// A recorded action is one line: the shell command that would have the same effect, every word
// passed through shell_quote() and joined by single blanks, then a newline. A control-file
// write keeps its redirection as an operator ("echo V > PATH", V and PATH quoted as words).
// Examples:
//   insmod ip_vs
//   iptables-restore /tmp/.ipt
//   echo 1 > /proc/sys/net/ipv4/ip_forward
//   killall -TERM syslogd
//   kill -HUP 1234
//   ip addr add 192.168.1.1/24 dev br0
//   ip addr flush dev ixp0                 (ifconfig with the address 0.0.0.0)
//   ip link set br0 up
//   ip route add 10.0.0.0/8 via 1.2.3.4 dev eth0 metric 1
//   ip route del default dev ppp0          (destination and mask 0.0.0.0; metric 0 left out)
//   ip link add br0 type bridge
//   ip link set eth0 master br0
//   ip link set br0 type bridge stp_state 1
//   sh -c 'echo >/proc/sys/kernel/hotplug'
//   mount -t proc proc /proc
//   mknod -m 644 /dev/null c 1 3
//   date -s @0
// Lines are appended with one write() so concurrent processes never interleave them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class Effect {
	Local, // stays inside the sandbox's namespaces: commands, netlink, /proc/sys/net, daemons
	Host,  // would reach the host: modules, global tunables, flash, GPIO, LEDs, mounts, clock, reboot
};

// True when an effect of this kind is carried out in the current mode; when it is not,
// the caller records it with record_action() instead (perform() does both).
bool effect_performed(Effect kind);
bool record_mode();  // SERVICE_RECORD set and not sandbox
bool sandbox_mode(); // SERVICE_SANDBOX=1

// The record line of an argument vector: shell-quoted words joined by blanks (no newline).
std::string record_line(const std::vector<std::string>& argv);
// Appends one line (a newline is added) to SERVICE_RECORD, when it is set.
void record_action(std::string_view line);

// Decides for one effect: returns true when the caller must do it now; otherwise records
// `line` and returns false.
bool perform(Effect kind, std::string_view line);
