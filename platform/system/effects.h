// platform/system/effects.h: the one boundary between the controller and the machine.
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
// passed through record_quote() (shell_quote() with control characters in the $'\n' form, so a
// value never breaks the line) and joined by single blanks, then a newline. A control-file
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
//
// Which effects reach the host is decided here alone (effects.cpp): module and flash tools,
// the clock, LEDs, reboot, mknod, the spanning-tree daemon, and mount/umount/tar/dd of a device are host programs; a
// shell line (sh -c) is Host when one of its commands is a host program or redirects into a
// host path; writing /proc/sys (except the per-namespace keys under /proc/sys/net), /sys
// (except the interfaces under /sys/class/net), or a device node other than /dev/null,
// /dev/zero, /dev/tty and their like is Host.
//
// Scripted results (SERVICE_RECORD_FAIL=<file>): a recorded action succeeds and gives no
// output, unless a rule of that file names it. The file holds one rule a line,
//   PATTERN STATUS
// where the last blank-separated word is the status and everything before it a shell glob
// (fnmatch, '*' also matches '/') matched against the whole record line. Lines starting with
// '>' that follow a rule are the output of an action it matches ("> " then one line of text;
// a command writes it to its output file, or to standard output when it has none). The first
// rule that matches wins; lines starting with '#' and lines without a status word are ignored.
// A command returns the status itself; a call that reports failure as -1 (mount_fs, writeproc,
// the interface and route calls) returns -1 for a nonzero status. Example:
//   mount -t jffs2 * 32
//   mtd unlock * 1
//   convertnvram * 0
//   > 12 settings converted
//
// Implemented in platform/system/effects.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Effect {
	Local, // stays inside the sandbox's namespaces: commands, netlink, /proc/sys/net, daemons
	Host,  // would reach the host: modules, global tunables, flash, GPIO, LEDs, mounts, clock, reboot
};

// True when an effect of this kind is carried out in the current mode; when it is not,
// the caller records it with record_action() instead (recorded() does both).
bool effect_performed(Effect kind);
bool record_mode();  // SERVICE_RECORD set and not sandbox
bool sandbox_mode(); // SERVICE_SANDBOX=1

// The record line of an argument vector: shell-quoted words joined by blanks (no newline).
std::string record_line(const std::vector<std::string>& argv);
// Appends one line (a newline is added) to SERVICE_RECORD, when it is set.
void record_action(std::string_view line);

// Which effect a command has (argv[0] the program, or "sh" "-c" LINE) and which effect writing
// to a path has.
Effect command_effect(const std::vector<std::string>& argv);
Effect path_effect(std::string_view path);

// What SERVICE_RECORD_FAIL scripts for a record line: status 0 and no output when no rule
// names it.
struct ScriptedResult {
	int status = 0;
	std::string output;
};
ScriptedResult scripted_result(std::string_view line);

// Decides for one effect: std::nullopt when the caller must do it now; otherwise records `line`
// and returns the status scripted for it (0 unless a rule names it).
std::optional<int> recorded(Effect kind, std::string_view line);
// The same for a call that reports failure as -1: 0, or -1 for a scripted failure.
std::optional<int> recorded_call(Effect kind, std::string_view line);
