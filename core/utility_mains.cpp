// core/utility_mains.cpp: small command-line routines for scripts and the web interface.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"

namespace {

// Gives scripts and the web interface short commands that print a result on stdout and report
// failure through the exit status. The routines that take operands check their count first, then
// leave the real work to the platform and core helpers. Only ipfmt needs steps of its own: it
// parses the operands into an address and a mask in host order, then derives the asked-for form
// from those two numbers. Control runs straight through and returns, except when a pin is polled,
// which loops until the process is ended.
constexpr const char* kIpfmtUsage = "ipfmt <print option> <addr> <netmask>\n"
                                    "ipfmt <print option> <addr/cidr>\n"
                                    "\n"
                                    "print options:\n"
                                    "        b  : broadcast\n"
                                    "        n  : network\n"
                                    "        c  : cidr\n"
                                    "        N  : netmask\n"
                                    "\n";

constexpr const char* kNfmarkUsage = "usage: get_nfmark <service> <mark>\n"
                                     "\n"
                                     "\tservices: FORWARD\n"
                                     "\t\t  HOTSPOT\n"
                                     "\t\t  QOS\n"
                                     "\n"
                                     "\teg: get_nfmark QOS 10\n";

// The pin is read every 10 ms: often enough for a button, without keeping a core busy.
constexpr useconds_t kGpioPollPause = 10000;

// Address and netmask from "addr/len" or from two dotted words; 0, or 1 after the message.
int parse_ipfmt_operands(int argc, char** argv, unsigned* addr, unsigned* mask)
{
	// argc counts the program name and the option too, so 3 means one operand, "addr/len".
	// main_ipfmt has already turned away anything shorter, so argv[3] exists below.
	if (argc == 3) {
		if (inet_cidr_to_addr(argv[2], addr, mask) < 0) {
			fprintf(stderr, "invalid cidr string\n");
			return 1;
		}
		return 0;
	}
	if (inet_aton_host(argv[2], addr) < 0) {
		fprintf(stderr, "invalid address\n");
		return 1;
	}
	if (inet_aton_host(argv[3], mask) < 0) {
		fprintf(stderr, "invalid netmask\n");
		return 1;
	}
	return 0;
}

// A mask whose ones are not contiguous (255.0.255.0) has no prefix length.
int print_cidr(unsigned addr, unsigned mask)
{
	std::string cidr = inet_addr_to_cidr(addr, mask);
	if (cidr.empty()) {
		fprintf(stderr, "invalid netmask\n");
		return 1;
	}
	puts(cidr.c_str());
	return 0;
}

// Prints the pin's value once at the start and then only when it changes, as two hex digits on a
// line. It does not return.
void gpio_poll(int pin)
{
	// Forces the opening print: last starts at 0, so a pin that reads 0 would otherwise stay
	// silent until it changed.
	bool first = true;
	int last = 0;
	for (;;) {
		int v = get_gpio(pin);
		if (first || v != last) {
			printf("%02X\n", v);
			// Into a pipe stdout is block buffered; without the flush a reading script would get
			// the changes late and in bunches.
			fflush(stdout);
			first = false;
			last = v;
		}
		usleep(kGpioPollPause);
	}
}

} // namespace

int main_ipfmt(int argc, char** argv)
{
	if (argc < 3) {
		fputs(kIpfmtUsage, stdout);
		return 0;
	}
	unsigned addr = 0;
	unsigned mask = 0;
	if (parse_ipfmt_operands(argc, argv, &addr, &mask) != 0)
		return 1;
	switch (argv[1][0]) {
	case 'c':
		return print_cidr(addr, mask);
	case 'N':
		puts(inet_ntoa_host(mask).c_str());
		return 0;
	case 'n':
		puts(inet_ntoa_host(addr & mask).c_str());
		return 0;
	case 'b':
		puts(inet_ntoa_host((addr & mask) | ~mask).c_str());
		return 0;
	default:
		fprintf(stderr, "invalid option\n%s", kIpfmtUsage);
		return 1;
	}
}

// Scripts paste the output into command lines ("-o $(get_wanface)"): only an interface name
// is printed, and one that could read as an option is none.
int main_get_wanface(int, char**)
{
	std::string face = safe_get_wan_face();
	// Having no WAN interface is not an error: nothing is printed and the status is 0.
	if (face.empty())
		return 0;
	if (!is_ifname(face) || face.front() == '-') {
		kr_loginfo("get_wanface", "WAN interface name %s is not an interface name\n", face.c_str());
		return 1;
	}
	fputs(face.c_str(), stdout);
	return 0;
}

// A line of its own, so that the address does not run into the shell's prompt; $(get_wanip)
// drops the newline.
int main_get_wanip(int, char**)
{
	printf("%s\n", get_wan_ipaddr().c_str());
	return 0;
}

int main_get_nfmark(int argc, char** argv)
{
	if (argc < 3) {
		fputs(kNfmarkUsage, stderr);
		return 1;
	}
	// "HOTSPOT 3" prints 0x300000/0xf00000. An unknown service, or a mark too wide for its field,
	// prints an empty line with status 0.
	printf("%s\n", get_NFServiceMark(argv[1], strtoul(argv[2], nullptr, 10)).c_str());
	return 0;
}

int main_getipmask(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "%s <ifname>\n", argv[0]);
		return 1;
	}
	fputs(get_ipfrominterface(argv[1]).c_str(), stdout);
	return 0;
}

int main_getmask(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "%s <netmask>\n", argv[0]);
		return 1;
	}
	printf("%d", getmask(argv[1]));
	return 0;
}

int main_gpio(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "%s <poll | enable | disable> <pin>\n", argv[0]);
		return 1;
	}
	std::string_view cmd = argv[1];
	int pin = atoi(argv[2]);
	if (cmd == "poll")
		gpio_poll(pin);
	else if (cmd == "init")
		get_gpio(pin);
	else if (cmd == "enable")
		set_gpio(pin, 1);
	else if (cmd == "disable")
		set_gpio(pin, 0);
	return 0;
}
