// services/ppp_servers.cpp: helpers of the PPTP and PPPoE servers (services/ppp_servers.h).
#include "services/ppp_servers.h"

#include <string_view>

#include "platform/net/net.h"
#include "platform/router/board.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

std::string checked(const char* tag, const char* key, bool (*ok)(std::string_view), const char* what)
{
	std::string v = nvram_safe_get(key);
	if (v.empty() || ok(v))
		return v;
	kr_loginfo(tag, "%s is not %s, left out\n", key, what);
	return "";
}

bool no_controls(std::string_view s)
{
	for (char c : s)
		if (is_control(c))
			return false;
	return true;
}

} // namespace

std::string option_word(const char* tag, const char* key)
{
	return checked(tag, key, is_plain_word, "a single word");
}

std::string option_address(const char* tag, const char* key)
{
	return checked(tag, key, is_dotted_quad, "an IPv4 address");
}

std::string secret_setting(const char* tag, const char* key)
{
	return checked(tag, key, no_controls, "text on one line");
}

void put_option(FILE* f, const char* name, const std::string& value)
{
	if (!value.empty())
		fprintf(f, "%s %s\n", name, value.c_str());
}

bool peer_db_persistent()
{
	return (nvram_matchi("usb_enable", 1) && nvram_matchi("usb_storage", 1) &&
	        nvram_matchi("usb_automnt", 1) && nvram_match("usb_mntpoint", "jffs")) ||
	       jffs_mounted();
}

void copy_peer_db_in(const char* saved, const char* tmp_file)
{
	if (ensure_own_file(tmp_file, 0644) != 0)
		return;
	eval_va("/bin/cp", saved, "/tmp/");
}

void copy_peer_db_out(const char* tmp_file, const char* saved_dir)
{
	if (is_own_file(tmp_file))
		eval_va("/bin/cp", tmp_file, saved_dir);
}

const char* const kSpeedLimitLines =
        "IN=$(grep -i RP-Upstream-Speed-Limit \"/var/run/radattr.$1\" | awk '{print $2}')\n"
        "OUT=$(grep -i RP-Downstream-Speed-Limit \"/var/run/radattr.$1\" | awk '{print $2}')\n"
        "if [ -n \"$IN\" ] && [ \"$IN\" -gt 0 ]\n"
        "then tc qdisc del dev \"$1\" ingress\n"
        "\t tc qdisc add dev \"$1\" handle ffff: ingress\n"
        "\t tc filter add dev \"$1\" parent ffff: protocol ip prio 50 u32 match ip src 0.0.0.0/0 "
        "police rate \"$IN\"kbit burst \"$IN\"kbit drop flowid :1\n"
        "fi\n"
        "if [ -n \"$OUT\" ] && [ \"$OUT\" -gt 0 ]\n"
        "then\ttc qdisc del root dev \"$1\"\n"
        "\t tc qdisc add dev \"$1\" root tbf rate \"$OUT\"kbit latency 50ms burst \"$OUT\"kbit\n"
        "fi\n";
