// wireless/hostapd_security.cpp: the WPA lines of an access point section, its RADIUS block
// and the cipher lists shared with the station file.
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "wireless/hostapd_internal.h"
#include "wireless/wireless.h"

namespace {

struct CipherRow {
	const char* flag;     // <if>_<flag> = "1" enables it
	const char* akm_word; // or this key-management word
	const char* pairwise;
	const char* group;        // group candidates
	const char* group_strict; // ... when the group must be as strong as the pairwise cipher
};

constexpr CipherRow kCiphers[] = {
        {"ccmp", nullptr, "CCMP", "CCMP TKIP", "CCMP"},
        {"tkip", nullptr, "TKIP", "TKIP", "TKIP"},
        {"ccmp-256", nullptr, "CCMP-256", "CCMP-256 GCMP-256 GCMP CCMP TKIP", "CCMP-256 GCMP-256 GCMP CCMP"},
        {"gcmp-256", "wpa3-192", "GCMP-256", "GCMP-256 GCMP CCMP TKIP", "GCMP-256 GCMP CCMP"},
        {"gcmp", "wpa3-128", "GCMP", "GCMP CCMP TKIP", "GCMP CCMP"},
};

constexpr const char* kWpaWords[] = {"psk",  "psk2",        "psk2-sha256", "psk3",     "owe",     "wpa",
                                     "wpa2", "wpa2-sha256", "wpa3",        "wpa3-128", "wpa3-192"};

struct KeyMgmt {
	const char* text;
	bool (*when)(const AkmSet&);
};

constexpr KeyMgmt kKeyMgmt[] = {
        {"WPA-PSK", [](const AkmSet& a) { return a.psk_any(); }},
        {"SAE", [](const AkmSet& a) { return a.has("psk3"); }},
        {"OWE", [](const AkmSet& a) { return a.has("owe"); }},
        {"WPA-PSK-SHA256", [](const AkmSet& a) { return a.has("psk2-sha256"); }},
        {"WPA-EAP", [](const AkmSet& a) { return a.eap(); }},
        {"WPA-EAP-SHA256", [](const AkmSet& a) { return a.has("wpa2-sha256"); }},
        {"WPA-EAP-SUITE-B", [](const AkmSet& a) { return a.has("wpa3-128"); }},
        {"WPA-EAP-SUITE-B-192", [](const AkmSet& a) { return a.has("wpa3-192"); }},
};

constexpr KeyMgmt kFtKeyMgmt[] = {
        {"FT-SAE", [](const AkmSet& a) { return a.has("psk3"); }},
        {"FT-PSK", [](const AkmSet& a) { return a.psk_any() || a.has("psk2-sha256"); }},
        {"FT-EAP-SHA384", [](const AkmSet& a) { return a.has("wpa3-192"); }},
        {"FT-EAP", [](const AkmSet& a) { return a.eap() || a.has("wpa2-sha256") || a.has("wpa3-128"); }},
};

void append_word(std::string* list, std::string_view word)
{
	if (!list->empty())
		*list += ' ';
	*list += word;
}

void write_mfp(ConfText& c, const AkmSet& a)
{
	bool psk_or_eap = a.psk_any() || a.has("wpa") || a.has("wpa2");
	bool new_methods = a.new_methods();
	if ((new_methods || a.sha()) && !psk_or_eap) {
		c.add("ieee80211w=2\n");
		if (new_methods)
			c.add("sae_require_mfp=1\n");
		return;
	}
	if ((new_methods || a.sha()) && psk_or_eap && (a.has("psk3") || a.has("psk2-sha256"))) {
		c.add("ieee80211w=1\n");
		if (new_methods)
			c.add("sae_require_mfp=1\n");
		return;
	}
	std::string mfp = c.get("mfp");
	bool sae_mfp = a.has("owe") || a.has("wpa3") || a.has("wpa3-128") || a.has("wpa3-192");
	if (mfp == "1") {
		c.add("ieee80211w=2\n");
	} else if (mfp == "-1" || a.has("wpa2-sha256") || sae_mfp) {
		c.add("ieee80211w=1\n");
	} else {
		if (mfp == "0" || mfp.empty())
			c.add("ieee80211w=0\n");
		return;
	}
	if (sae_mfp)
		c.add("sae_require_mfp=1\n");
}

void write_key(ConfText& c, const AkmSet& a)
{
	if (a.has("psk3") && !a.psk_any() && !a.has("psk2-sha256")) {
		c.add("sae_password=%s\n", c.get("sae_key").c_str());
		return;
	}
	if (a.has("psk3") || a.has("psk2-sha256") || a.psk_any()) {
		std::string psk = c.get("wpa_psk");
		c.add(psk.size() == 64 ? "wpa_psk=%s\n" : "wpa_passphrase=%s\n", psk.c_str());
	}
}

void write_key_mgmt(ConfText& c, const AkmSet& a)
{
	c.raw("wpa_key_mgmt=");
	for (const auto& k : kKeyMgmt)
		if (k.when(a))
			c.add("%s ", k.text);
	if (c.is("ft", "1"))
		for (const auto& k : kFtKeyMgmt)
			if (k.when(a))
				c.add("%s ", k.text);
	c.raw("\n");
}

// The older single cipher setting, turned into the flags.
void write_crypto_fallback(ConfText& c, bool first, bool new_methods)
{
	std::string crypto = c.get("crypto");
	const std::string& bss = c.name();
	struct Row {
		const char* crypto;
		const char* flags[2];
		const char* pairwise;
	};
	static constexpr Row kRows[] = {
	        {"aes", {"ccmp", nullptr}, "CCMP"},  {"ccmp-256", {"ccmp-256", nullptr}, "CCMP-256"},
	        {"gcmp", {"gcmp", nullptr}, "GCMP"}, {"gcmp-256", {"gcmp-256", nullptr}, "GCMP-256"},
	        {"tkip", {"tkip", nullptr}, "TKIP"}, {"tkip+aes", {"tkip", "ccmp"}, "TKIP CCMP"}};
	for (const auto& r : kRows) {
		if (crypto != r.crypto)
			continue;
		for (const char* f : r.flags)
			if (f)
				nvram_nset("1", "%s_%s", bss.c_str(), f);
		if (crypto == "tkip" && !first)
			c.add("ieee80211n=0\n");
		c.add("wpa_pairwise=%s\n", r.pairwise);
	}
	if (new_methods)
		c.add("okc=1\n");
	else
		c.add("okc=0\ndisable_pmksa_caching=1\n");
}

void write_ciphers(ConfText& c, const AkmSet& a, bool first)
{
	std::string pairwise;
	build_cipher_lists(c.name(), &pairwise, nullptr, false);
	if (pairwise.empty()) {
		write_crypto_fallback(c, first, a.new_methods());
		return;
	}
	c.add("wpa_pairwise=%s\n", pairwise.c_str());
	std::string mfp = c.get("mfp");
	if (a.has("wpa3-192")) {
		c.add("group_mgmt_cipher=BIP-GMAC-256\nokc=1\n");
	} else if (a.has("wpa3-128")) {
		c.add("group_mgmt_cipher=BIP-GMAC-128\nokc=1\n");
	} else if (mfp == "-1" || mfp == "1" || a.sha() || a.has("psk3") || a.has("owe") || a.has("wpa3")) {
		c.add("group_mgmt_cipher=AES-128-CMAC\n");
		c.add(a.new_methods() ? "okc=1\n" : "okc=0\ndisable_pmksa_caching=1\n");
	} else {
		c.add("okc=0\ndisable_pmksa_caching=1\n");
	}
}

} // namespace

bool AkmSet::has(std::string_view w) const { return has_word(list, w); }
bool AkmSet::psk_any() const { return has("psk") || has("psk2"); }
bool AkmSet::new_methods() const
{
	return has("psk3") || has("owe") || has("wpa3") || has("wpa3-128") || has("wpa3-192");
}
bool AkmSet::sha() const { return has("wpa2-sha256") || has("psk2-sha256"); }
bool AkmSet::eap() const { return has("wpa") || has("wpa2") || has("wpa3"); }
bool AkmSet::any_wpa() const
{
	for (const char* w : kWpaWords)
		if (has(w))
			return true;
	return false;
}

void build_cipher_lists(std::string_view ifname, std::string* pairwise, std::string* group, bool strict)
{
	std::string n(ifname);
	std::string akm = nvram_nget("%s_akm", n.c_str());
	std::vector<std::string> candidates;
	for (const auto& r : kCiphers) {
		bool on = nvram_nget("%s_%s", n.c_str(), r.flag) == "1" ||
		          (r.akm_word && has_word(akm, r.akm_word));
		if (!on)
			continue;
		append_word(pairwise, r.pairwise);
		for (auto& w : words(strict ? r.group_strict : r.group))
			candidates.push_back(w);
	}
	if (!group)
		return;
	for (const auto& w : candidates)
		if (!has_word(*group, w))
			append_word(group, w);
}

void load_crypto_modules(std::string_view ifname)
{
	std::string n(ifname);
	insmod("crypto_hash crypto_null aead ctr ccm cmac");
	std::string mfp = nvram_nget("%s_mfp", n.c_str());
	std::string akm = nvram_nget("%s_akm", n.c_str());
	bool gcm = mfp == "-1" || mfp == "1";
	for (const char* w : {"psk3", "owe", "wpa3", "wpa3-192", "wpa3-128", "wpa2-sha256", "psk2-sha256"})
		gcm |= has_word(akm, w);
	if (gcm)
		insmod("gf128mul ghash-generic gcm");
}

void write_logger_lines(ConfText& c)
{
	c.add("logger_syslog=-1\n");
	std::string debug = c.get("wpa_debug");
	if (debug == "1")
		c.add("logger_syslog_level=1\n");
	else if (debug == "2")
		c.add("logger_syslog_level=2\n");
	else if (debug == "3")
		c.add("logger_syslog_level=0\n");
	c.add("logger_stdout=-1\nlogger_stdout_level=2\n");
}

void write_radius_block(ConfText& c)
{
	std::string local = c.get("local_ip", "0.0.0.0");
	if (local != "0.0.0.0") {
		c.add("radius_client_addr=%s\nown_ip_addr=%s\n", local.c_str(), local.c_str());
	} else {
		std::string lan = c.get_setting("lan_ipaddr");
		std::string ip = lan;
		if (!nvram_match("wan_proto", "disabled")) {
			std::string wan = get_wan_ipaddr();
			ip = (wan.empty() || wan == "0.0.0.0") ? lan : wan;
		}
		c.add("own_ip_addr=%s\n", ip.c_str());
	}
	c.add("eap_server=0\nauth_algs=1\nradius_retry_primary_interval=%s\n",
	      c.get("radius_retry", "600").c_str());
	c.raw(hostapd_eap_get_types());
	// hostapd refuses the whole radio for an empty server address or secret: the network is
	// left out instead.
	std::string addr = c.get("radius_ipaddr"), port = c.get("radius_port"), key = c.get("radius_key");
	if (addr.empty() || port.empty() || key.empty()) {
		c.refuse("its RADIUS server, port or shared secret is not set");
		return;
	}
	c.add("auth_server_addr=%s\nauth_server_port=%s\nauth_server_shared_secret=%s\n", addr.c_str(),
	      port.c_str(), key.c_str());
	std::string addr2 = c.get("radius2_ipaddr", "0.0.0.0"), port2 = c.get("radius2_port");
	if (addr2 != "0.0.0.0" && !port2.empty())
		c.add("auth_server_addr=%s\nauth_server_port=%s\nauth_server_shared_secret=%s\n",
		      addr2.c_str(), port2.c_str(), c.get("radius2_key").c_str());
	if (c.is("acct", "1")) {
		std::string aaddr = c.get("acct_ipaddr"), aport = c.get("acct_port"),
		            akey = c.get("acct_key");
		if (aaddr.empty() || aport.empty() || akey.empty()) {
			c.refuse("accounting is on but its server, port or shared secret is not set");
			return;
		}
		c.add("acct_server_addr=%s\nacct_server_port=%s\nacct_server_shared_secret=%s\n",
		      aaddr.c_str(), aport.c_str(), akey.c_str());
	}
}

// The EAP types an access point offers: none of its own, the RADIUS server speaks EAP.
std::string hostapd_eap_get_types() { return ""; }

void setup_hostapd_security(ConfText& c, bool first)
{
	AkmSet a{c.get("akm")};
	security_led(c.name(), true);
	if (c.is("bridged", "1"))
		c.add("bridge=%s\n", getBridge(c.name()).c_str());
	write_logger_lines(c);
	c.add("eapol_version=%s\neapol_key_index_workaround=0\n", c.get("eapol_version", "1").c_str());
	if (c.is("disable_eapol_key_retries", "1"))
		c.add("wpa_disable_eapol_key_retries=1\n");
	int wpa = 0;
	for (const char* w : kWpaWords)
		if (a.has(w))
			wpa |= (std::string_view(w) == "psk" || std::string_view(w) == "wpa") ? 1 : 2;
	c.add("wpa=%d\n", wpa);
	for (const char* w : kWpaWords)
		if (a.has(w))
			nvram_nset("1", "%s_%s", c.name().c_str(), w);
	write_mfp(c, a);
	write_key(c, a);
	write_key_mgmt(c, a);
	if (a.has("owe"))
		c.add("owe_transition_ifname=%s\nowe_groups=19 20 21\n", c.get("owe_ifname").c_str());
	if (a.has("psk3"))
		c.add("sae_groups=19 20 21\n");
	if (c.is("ft", "1") && a.any_wpa())
		c.add("nas_identifier=%s\nmobility_domain=%s\nft_over_ds=0\nft_psk_generate_local=1\npmk_r1_"
		      "push=1\n",
		      c.get("nas").c_str(), c.get("domain").c_str());
	if (a.eap() || a.has("wpa2-sha256") || a.has("wpa3-128") || a.has("wpa3-192")) {
		c.add("ieee8021x=1\n");
		write_radius_block(c);
	}
	write_ciphers(c, a, first);
	c.add("wpa_group_rekey=%s\nwpa_strict_rekey=%s\n", c.get("wpa_gtk_rekey").c_str(),
	      c.get("wpa_strict_rekey", "0").c_str());
}
