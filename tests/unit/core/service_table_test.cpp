// The real service table: its 161 names in listing order, and each row carrying at most the
// operations its service has (S start, D deps, P proc, T stop, M main, R restart). A row may
// still lack operations whose subsystem is not built; it may never have one its service lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/service.h"

namespace {

// Holds the program's service_table against a list kept by hand, so that a moved name or an
// operation a service should not have shows up as a test failure. The expected list gives each
// name its place and one letter per permitted operation; ops_of turns the pointers set in a real
// entry into the same letters, and the first test looks each of them up in the expected row. The
// second test finds entries by name, calls their deps and proc functions and compares the returned
// text. An operation that is listed but not set passes both tests.
struct Row {
	const char* name;
	const char* ops;
};

// Rows are matched by index, so a new service has to go in at the same position here as in
// service_table. The order is not strictly alphabetical: ddns_success stands before ddns, and
// restart_dns sits between dns_clear_resolv and dnsmasq. The order of the letters within a row
// does not matter, because each is searched for separately.
constexpr Row kRows[] = {
	{"addpppoeconnected", "M"},
	{"addpppoetime", "M"},
	{"beep", "M"},
	{"bonding", "ST"},
	{"bridgesif", "ST"},
	{"bridging", "ST"},
	{"checkhostapd", "S"},
	{"chilli", "RST"},
	{"config_vlan", "S"},
	{"configurewifi", "S"},
	{"conntrack", "ST"},
	{"cron", "ST"},
	{"ddns_success", "M"},
	{"ddns", "ST"},
	{"deconfigurewifi", "S"},
	{"defaults", "S"},
	{"delpppoeconnected", "M"},
	{"detectdrivers", "S"},
	{"devinit", "S"},
	{"devinit_arch", "S"},
	{"dhcp6c_state", "M"},
	{"dhcp6c", "ST"},
	{"dhcp6s", "ST"},
	{"dhcpc", "T"},
	{"dhcpfwd", "ST"},
	{"disconnected_pppoe", "M"},
	{"dns_clear_resolv", "ST"},
	{"restart_dns", "M"},
	{"dnsmasq", "RST"},
	{"drivers", "ST"},
	{"drivers_net", "S"},
	{"duallink", "S"},
	{"filter", "M"},
	{"filtersync", "M"},
	{"firewall", "ST"},
	{"firewall6", "ST"},
	{"force_to_dial", "ST"},
	{"freeradius", "RST"},
	{"ftpsrv", "DPRST"},
	{"gen_radius_cert", "ST"},
	{"get_nfmark", "M"},
	{"get_wanface", "M"},
	{"get_wanip", "M"},
	{"getbridge", "M"},
	{"getipmask", "M"},
	{"getmask", "M"},
	{"gpio", "M"},
	{"hb_connect", "M"},
	{"hb_disconnect", "M"},
	{"heartbeat_boot", "ST"},
	{"heartbeat_redial", "ST"},
	{"heartbeat", "T"},
	{"hostapdwan", "S"},
	{"hotplug_net", "ST"},
	{"httpd", "ST"},
	{"hwmon", "ST"},
	{"igmprt", "ST"},
	{"init_restart", "S"},
	{"init_start", "S"},
	{"init_stop", "S"},
	{"init_user", "S"},
	{"ipdown", "M"},
	{"ipfmt", "M"},
	{"iptqueue", "ST"},
	{"ipup", "M"},
	{"ipv6", "ST"},
	{"ipvs", "ST"},
	{"jffs2", "ST"},
	{"l2tp_boot", "S"},
	{"l2tp_redial", "S"},
	{"l2tp", "T"},
	{"lan", "ST"},
	{"ledtracking", "M"},
	{"lltd", "ST"},
	{"loadfwmodules", "S"},
	{"mactelnetd", "DPST"},
	{"mesh_params", "M"},
	{"mkfiles", "S"},
	{"modules", "ST"},
	{"modules_wait", "S"},
	{"notifier", "DPST"},
	{"nstxd", "ST"},
	{"ntpc", "T"},
	{"nvram", "S"},
	{"olsrd", "ST"},
	{"openvpn", "ST"},
	{"openvpnserver", "ST"},
	{"openvpnserversys", "ST"},
	{"openvpnserverwan", "ST"},
	{"openvpn_wandone", "T"},
	{"overclocking", "S"},
	{"post_sysinit", "S"},
	{"pppmodules", "ST"},
	{"pppoerelay", "ST"},
	{"pppoeserver", "ST"},
	{"pppoe", "T"},
	{"pppoe_dual", "T"},
	{"pptpd", "MST"},
	{"pptp", "T"},
	{"privoxy", "ST"},
	{"process_monitor", "ST"},
	{"qos", "ST"},
	{"quagga_writememory", "S"},
	{"radio_off", "ST"},
	{"radio_off_0", "ST"},
	{"radio_off_1", "ST"},
	{"radio_off_2", "ST"},
	{"radio_on", "ST"},
	{"radio_on_0", "ST"},
	{"radio_on_1", "ST"},
	{"radio_on_2", "ST"},
	{"radio_timer", "ST"},
	{"radvd", "RST"},
	{"redial", "ST"},
	{"resetbutton", "ST"},
	{"restarthostapd", "S"},
	{"restarthostapd_ifneeded", "S"},
	{"restore_defaults", "S"},
	{"run_rc_shutdown", "ST"},
	{"run_rc_startup", "ST"},
	{"run_rc_usb", "ST"},
	{"samba3", "RST"},
	{"ses_led_control", "S"},
	{"set_routes", "S"},
	{"setpasswd", "M"},
	{"setportprio", "M"},
	{"setup_vlans", "S"},
	{"setuserpasswd", "M"},
	{"sfe", "ST"},
	{"site_survey", "M"},
	{"snmp", "DPRST"},
	{"speedchecker", "ST"},
	{"speedchecker_init", "S"},
	{"splashd", "ST"},
	{"sshd", "DPST"},
	{"stabridge", "ST"},
	{"supplicant", "M"},
	{"sysctl_cleanup", "S"},
	{"sysctl_config", "S"},
	{"sysinit", "S"},
	{"syslog", "DPST"},
	{"telnetd", "DPST"},
	{"ttraff", "DPST"},
	{"udhcpc", "M"},
	{"udhcpc_tv", "M"},
	{"upnp", "ST"},
	{"vifs", "ST"},
	{"vlantagging", "ST"},
	{"vncrepeater", "DPST"},
	{"vpn_modules", "DST"},
	{"wan_boot", "S"},
	{"wan_redial", "S"},
	{"wan_service", "S"},
	{"wanup", "S"},
	{"wan", "T"},
	{"watchdog", "ST"},
	{"wifidog", "ST"},
	{"wland", "ST"},
	{"wlconf", "ST"},
	{"wol", "DPST"},
	{"zebra", "ST"},
};

// Builds the letters of the operations an entry has: one with deps, proc, start and stop set gives
// "DPST", one with only main gives "M".
std::string ops_of(const service_entry& e)
{
	std::string s;
	// Only the pointers are tested and nothing is called, so no real service starts or stops while
	// the table is checked.
	if (e.deps)
		s += 'D';
	if (e.main)
		s += 'M';
	if (e.proc)
		s += 'P';
	if (e.restart)
		s += 'R';
	if (e.start)
		s += 'S';
	if (e.stop)
		s += 'T';
	return s;
}

TEST(ServiceTable, NamesInOrderAndOperationsWithinTheirService)
{
	// This has to be an ASSERT: the loop below indexes service_table by the length of kRows and
	// would read past its end if the table were shorter.
	ASSERT_EQ(service_table.size(), std::size(kRows));
	for (size_t i = 0; i < std::size(kRows); i++) {
		const auto& e = service_table[i];
		EXPECT_STREQ(e.name, kRows[i].name) << "row " << i;
		// The check runs one way, from the real entry to the permitted letters. An entry with
		// "DST" against a row "ST" fails on D, while an entry with only "S" against the same row
		// passes.
		for (char op : ops_of(e))
			EXPECT_NE(std::strchr(kRows[i].ops, op), nullptr) << e.name << " has " << op;
		// An entry with a dependency list or a process name must also have both start and stop.
		if (e.deps || e.proc) {
			EXPECT_TRUE(e.start && e.stop) << e.name;
		}
	}
}

TEST(ServiceTable, DependencyListsAndProcessNames)
{
	// The dependency text is compared as one string, so the order of the words and the single
	// blanks between them count too. The process name can differ from the service name, as with
	// sshd and dropbear or vncrepeater and repeater.
	struct Expect {
		const char* name;
		const char* deps;
		// Null where no process name is expected. vpn_modules has no P in kRows, so its proc
		// should be unset and the comparison skipped; if it gained one, comparing its text with
		// null would fail.
		const char* proc;
	} expected[] = {
		{"ftpsrv", "proftpd_acctserverport proftpd_authserverip proftpd_enable proftpd_anon_subdir "
			   "proftpd_authserverport proftpd_anon proftpd_port proftpd_anon_dir proftpd_rad "
			   "proftpd_wan proftpd_sharedkey samba3_users samba3_shares",
		 "proftpd"},
		{"mactelnetd", "mactelnetd_enable mactelnetd_passwd", "mactelnetd"},
		{"notifier", "warn_enabled", "notifier"},
		{"snmp", "snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity "
			 "snmpd_rwcommunity",
		 "snmpd"},
		{"sshd", "sshd_enable http_username http_passwd sshd_rsa_host_key sshd_authorized_keys sshd_port "
			 "sshd_passwd_auth sshd_forwarding",
		 "dropbear"},
		{"syslog", "syslogd_enable syslogd_rem_ip klogd_enable", "syslogd"},
		{"telnetd", "telnetd_enable http_username http_passwd", "telnetd"},
		{"ttraff", "ttraff_enable ttraff_iface wan_proto", "ttraff"},
		{"vncrepeater", "vncr_enable", "repeater"},
		{"vpn_modules", "pptp_pass", nullptr},
		{"wol", "wol_enable", "wol"},
	};
	for (const auto& x : expected) {
		for (const auto& e : service_table) {
			if (std::strcmp(e.name, x.name) != 0)
				continue;
			// An entry may lack the function, and calling a null pointer would crash the test, so
			// presence is checked before the call.
			if (e.deps) {
				EXPECT_STREQ(e.deps(), x.deps) << x.name;
			}
			if (e.proc) {
				EXPECT_STREQ(e.proc(), x.proc) << x.name;
			}
		}
	}
}

} // namespace
