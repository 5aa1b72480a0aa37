// platform/router/names.cpp: lookups with a time limit, host and domain name, DNS-name check.
#include "platform/router/names.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <ctime>

#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr int kLookupSeconds = 5;

bool is_label_char(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
	       c == '_';
}

std::string first_set(const char* a, const char* b)
{
	std::string v = nvram_safe_get(a);
	return v.empty() ? nvram_safe_get(b) : v;
}

} // namespace

bool is_dns_name(std::string_view s)
{
	if (s.empty() || s.size() > 253)
		return false;
	size_t start = 0;
	for (;;) {
		size_t dot = s.find('.', start);
		std::string_view label =
		        s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
		if (label.empty() || label.size() > 63 || label.front() == '-')
			return false;
		for (char c : label)
			if (!is_label_char(c))
				return false;
		if (dot == std::string_view::npos)
			return true;
		start = dot + 1;
	}
}

std::string getIPFromName(std::string_view name)
{
	std::string host(name);
	if (is_dotted_quad(host))
		return host;
	if (!is_dns_name(host))
		return "0.0.0.0";
	// The lookup runs in a thread of the resolver library; one that outlives the time limit
	// still writes into its request, which therefore lives on the heap and is left to it.
	struct Lookup {
		std::string host;
		struct addrinfo hints;
		struct gaicb req;
	};
	auto* l = new Lookup{host, {}, {}};
	l->hints.ai_family = AF_INET;
	l->hints.ai_socktype = SOCK_DGRAM;
	l->req.ar_name = l->host.c_str();
	l->req.ar_request = &l->hints;
	struct gaicb* list[] = {&l->req};
	if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
		delete l;
		return "0.0.0.0";
	}
	struct timespec limit = {kLookupSeconds, 0};
	gai_suspend(list, 1, &limit);
	if (gai_error(&l->req) == EAI_INPROGRESS && gai_cancel(&l->req) == EAI_NOTCANCELED)
		return "0.0.0.0";
	std::string out = "0.0.0.0";
	if (gai_error(&l->req) == 0 && l->req.ar_result) {
		char buf[INET_ADDRSTRLEN];
		auto* sin = reinterpret_cast<struct sockaddr_in*>(l->req.ar_result->ai_addr);
		if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf))
			out = buf;
	}
	if (l->req.ar_result)
		freeaddrinfo(l->req.ar_result);
	delete l;
	return out;
}

void set_host_domain_name()
{
	std::string host = first_set("wan_hostname", "router_name");
	std::string domain = first_set("wan_domain", "wan_get_domain");
	if (!host.empty() && is_dns_name(host) && host.find('.') == std::string::npos)
		set_hostname(host);
	if (domain.empty() || is_dns_name(domain))
		set_domainname(domain);
}
