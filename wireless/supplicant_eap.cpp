// wireless/supplicant_eap.cpp: the 802.1X network blocks of the station file, one per EAP
// method, with the certificate files they name.
#include "platform/net/wireless_query.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wireless/conf_text.h"
#include "wireless/hostapd_internal.h"
#include "wireless/wireless.h"

namespace {

// Appends one network block to the caller's ConfText for each EAP method whose word is in the
// interface's akm setting. write_eap_blocks opens the block, write_enterprise_lines adds ciphers,
// key management and frame protection, and write_method adds identity and credentials, storing PEM
// text in a directory under /tmp named after the interface. Errors are not returned: refuse()
// notes them while text keeps being added, so the caller has to test refused() before it uses the
// result.
struct Method {
	const char* word; // in <if>_akm, and the prefix of its settings (<if>_<word>8021x...)
	const char* eap;
	bool client_cert; // TLS: the client's certificate and key instead of a password
	bool ca_always;   // TLS writes its CA file whatever it holds
	// Null means no phase1 line at all; the method's phase1 setting is then not read.
	const char* phase1_default;
	bool leap;
};

constexpr Method kMethods[] = {
        {"tls", "TLS", true, true, nullptr, false},
        {"peap", "PEAP", false, false, "peapver=0", false},
        {"ttls", "TTLS", false, false, nullptr, false},
        {"leap", "LEAP", false, false, nullptr, true},
};

// One of these words brings the cipher and ieee80211w lines; a list with only 802.1x gets key_mgmt
// alone.
constexpr const char* kEnterpriseWords[] = {"wpa", "wpa2", "wpa3", "wpa3-128", "wpa3-192", "wpa2-sha256"};

// A certificate or key of the interface's own directory (root's, 0700), the file 0600.
bool write_cert(ConfText& c, const char* file, const std::string& text)
{
	std::string dir = "/tmp/" + c.name();
	// The directory has to exist first; if that fails, the write is not tried. Either failure
	// refuses the whole configuration, so the TLS branch can ignore the result.
	if (ensure_dir(dir.c_str(), 0700) != 0 ||
	    write_file_mode((dir + "/" + file).c_str(), text, 0600) != 0) {
		c.refuse(strprintf("%s/%s could not be written", dir.c_str(), file));
		return false;
	}
	return true;
}

void write_key_mgmt(ConfText& c, const AkmSet& a)
{
	std::string km;
	if (a.eap())
		km += "WPA-EAP ";
	if (a.has("wpa2-sha256"))
		km += "WPA-EAP-SHA256 ";
	if (a.has("wpa3-128"))
		km += "WPA-EAP-SUITE-B ";
	if (a.has("wpa3-192"))
		km += "WPA-EAP-SUITE-B-192 ";
	// FT suites join the plain ones instead of replacing them: wpa2-sha256 with ft=1 lists both
	// WPA-EAP-SHA256 and FT-EAP.
	if (c.is("ft", "1")) {
		if (a.has("wpa3-128") || a.has("wpa2-sha256") || a.eap())
			km += "FT-EAP ";
		if (a.has("wpa3-192"))
			km += "FT-EAP-SHA384 ";
	}
	if (a.has("802.1x"))
		km += "IEEE8021X ";
	// An empty list makes wpa_supplicant refuse the whole file.
	if (km.empty())
		c.refuse("an EAP method without WPA or 802.1X key management");
	c.add("\tkey_mgmt=%s\n", km.c_str());
}

void write_enterprise_lines(ConfText& c, const AkmSet& a)
{
	bool enterprise = false;
	for (const char* w : kEnterpriseWords)
		enterprise |= a.has(w);
	std::string pairwise, group;
	build_cipher_lists(c.name(), &pairwise, &group, false);
	if (!pairwise.empty() && enterprise)
		c.add("\tpairwise=%s\n\tgroup=%s\n", pairwise.c_str(), group.c_str());
	write_key_mgmt(c, a);
	if (!enterprise)
		return;
	std::string mfp = c.get("mfp");
	bool strong = a.has("wpa3") || a.has("wpa3-128") || a.has("wpa3-192") || a.has("wpa2-sha256");
	bool older = a.has("psk") || a.has("psk2") || a.has("wpa") || a.has("wpa2");
	// The akm list can outrank the setting. With mfp=0, wpa3 alone still gives 2 (required), and
	// wpa2 plus wpa3 gives 1 (optional), which keeps older access points reachable; wpa2 alone
	// gives 0.
	if (mfp == "1" || (strong && !older))
		c.add("\tieee80211w=2\n");
	else if (mfp == "-1" || strong)
		c.add("\tieee80211w=1\n");
	else if (mfp == "0" || mfp.empty())
		c.add("\tieee80211w=0\n");
}

void write_method(ConfText& c, const Method& m)
{
	auto setting = [&](const char* what) { return c.get(strprintf("%s8021x%s", m.word, what)); };
	const std::string& n = c.name();
	// Certificates and keys go to their own files, where line breaks belong.
	auto pem = [&](const char* what) { return nvram_nget("%s_%s8021x%s", n.c_str(), m.word, what); };
	c.add("\teap=%s\n", m.eap);
	if (m.leap)
		c.add("\tauth_alg=LEAP\n\tproto=WPA RSN\n");
	c.add("\tidentity=\"%s\"\n", setting("user").c_str());
	if (m.client_cert) {
		write_cert(c, "ca.pem", pem("ca"));
		write_cert(c, "user.pem", pem("pem"));
		write_cert(c, "user.prv", pem("prv"));
		c.add("\tca_cert=\"/tmp/%s/ca.pem\"\n\tclient_cert=\"/tmp/%s/user.pem\"\n"
		      "\tprivate_key=\"/tmp/%s/user.prv\"\n\tprivate_key_passwd=\"%s\"\n\teapol_flags=3\n",
		      n.c_str(), n.c_str(), n.c_str(), setting("passwd").c_str());
	} else {
		c.add("\tpassword=\"%s\"\n", setting("passwd").c_str());
		// LEAP never looks up a CA. For the others an empty setting or a failed write leaves
		// ca_cert out, so the block names no file that was not written.
		std::string ca = m.leap ? "" : pem("ca");
		if (!ca.empty() && write_cert(c, "ca.pem", ca))
			c.add("\tca_cert=\"/tmp/%s/ca.pem\"\n", n.c_str());
		if (m.phase1_default) {
			std::string p1 = setting("phase1");
			c.add("\tphase1=\"%s\"\n", p1.empty() ? m.phase1_default : p1.c_str());
		}
	}
	std::string p2 = setting("phase2"), anon = setting("anon");
	if (!p2.empty())
		c.add("\tphase2=\"%s\"\n", p2.c_str());
	if (!anon.empty())
		c.add("\tanonymous_identity=\"%s\"\n", anon.c_str());
	// Free text of the administrator's, one line of the block.
	std::string extra = nvram_nget("%s_%s8021xaddopt", n.c_str(), m.word);
	if (!extra.empty())
		c.add("\t%s\n", extra.c_str());
}

} // namespace

void write_eap_blocks(ConfText& c, std::string_view ssid, bool sgi_check)
{
	AkmSet a{c.get("akm")};
	std::string name = ssid.empty() ? c.get("ssid") : std::string(ssid);
	// Blocks follow the table's order, not the list's: with wpa2, ttls and peap set, PEAP comes
	// first, then TTLS, both with the same ssid and key management.
	for (const auto& m : kMethods) {
		if (!a.has(m.word))
			continue;
		c.add("network={\n");
		if (sgi_check && is_mac80211(c.name()) && c.is("shortgi", "0"))
			c.add("\tdisable_sgi=1\n");
		c.add("\tssid=\"%s\"\n\tscan_ssid=1\n", name.c_str());
		write_enterprise_lines(c, a);
		write_method(c, m);
		c.add("}\n");
	}
}
