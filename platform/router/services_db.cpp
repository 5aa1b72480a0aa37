// platform/router/services_db.cpp: the services database text, its entries and the shaping library's
// service list made from them.
#include "platform/router/services_db.h"

#include <charconv>

#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr std::string_view kSeparator = "<&nbsp;>";
constexpr size_t kMaxName = 255;
constexpr size_t kMaxField = 99;

constexpr const char* kProtoWords[] = {"", "tcp", "udp", "both", "l7", "dpi", "p2p"};

// The value after `marker` in `entry`: three decimal digits of length, ':', then that many
// bytes. False when the marker is missing, the length is malformed or runs past the entry.
bool field_after(std::string_view entry, std::string_view marker, size_t limit, std::string* out)
{
	size_t at = entry.find(marker);
	if (at == std::string_view::npos)
		return false;
	std::string_view rest = entry.substr(at + marker.size());
	if (rest.size() < 4 || rest[3] != ':')
		return false;
	size_t len = 0;
	auto [end, ec] = std::from_chars(rest.data(), rest.data() + 3, len);
	if (ec != std::errc() || end != rest.data() + 3 || len > limit || rest.size() - 4 < len)
		return false;
	out->assign(rest.substr(4, len));
	return true;
}

bool read_port(std::string_view s, uint16_t* port)
{
	unsigned v = 0;
	auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
	if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v > 65535)
		return false;
	*port = static_cast<uint16_t>(v);
	return true;
}

uint8_t proto_index(std::string_view proto)
{
	for (uint8_t i = 1; i < std::size(kProtoWords); i++)
		if (proto == kProtoWords[i])
			return i;
	return 0;
}

} // namespace

const char* protocol_kind_word(ProtocolKind kind)
{
	switch (kind) {
	case ProtocolKind::Layer7:
		return "l7";
	case ProtocolKind::Ipp2p:
		return "p2p";
	case ProtocolKind::Ndpi:
		return "dpi";
	}
	return "";
}

std::string build_services_database()
{
	std::string db;
	for (auto kind : {ProtocolKind::Layer7, ProtocolKind::Ipp2p, ProtocolKind::Ndpi}) {
		const char* word = protocol_kind_word(kind);
		for (const char* name : protocol_names(kind))
			db += strprintf("$NAME:%03zu:%s$PROT:%03zu:%s$PORT:003:0:0<&nbsp;>",
			                std::string_view(name).size(), name, std::string_view(word).size(),
			                word);
	}
	db += nvram_safe_get("filter_services");
	db += nvram_safe_get("filter_services_1");
	return db;
}

std::vector<ServiceEntry> parse_services_database(std::string_view text)
{
	std::vector<ServiceEntry> out;
	while (!text.empty()) {
		size_t end = text.find(kSeparator);
		std::string_view entry = text.substr(0, end);
		text = end == std::string_view::npos ? std::string_view()
		                                     : text.substr(end + kSeparator.size());
		ServiceEntry e;
		if (field_after(entry, "$NAME:", kMaxName, &e.name) &&
		    field_after(entry, "$PROT:", kMaxField, &e.proto) &&
		    field_after(entry, "$PORT:", kMaxField, &e.ports))
			out.push_back(std::move(e));
	}
	return out;
}

std::vector<QosFilter> get_filters_list()
{
	std::vector<QosFilter> out;
	for (const auto& e : parse_services_database(build_services_database())) {
		QosFilter f{e.name, 0, 0, proto_index(e.proto)};
		if (f.proto == 0)
			continue;
		std::string_view ports = e.ports;
		size_t colon = ports.find(':');
		std::string_view first = ports.substr(0, colon);
		std::string_view last = colon == std::string_view::npos ? first : ports.substr(colon + 1);
		if (read_port(first, &f.first) && read_port(last, &f.last))
			out.push_back(std::move(f));
	}
	return out;
}

const char* filter_proto_word(uint8_t index)
{
	return index < std::size(kProtoWords) ? kProtoWords[index] : "";
}
