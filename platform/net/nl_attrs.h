// platform/net/nl_attrs.h: netlink attributes walked over a byte buffer, without libnl.
//
// Replies from the kernel are read as they come, so every header is checked against what is
// left of the buffer before its payload is touched; the walk stops at the first attribute that
// does not fit.
#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

struct NlAttr {
	uint16_t type; // without the nested and byte-order flags
	const uint8_t* data;
	size_t len;
};

// Calls fn(const NlAttr&) for every well-formed attribute of the buffer, in order. False when
// the walk stopped at an attribute whose header is broken or claims more than is left.
template <typename Fn> bool nl_attr_walk(const uint8_t* p, size_t len, Fn&& fn)
{
	while (len >= NLA_HDRLEN) {
		nlattr hdr;
		memcpy(&hdr, p, sizeof hdr);
		if (hdr.nla_len < NLA_HDRLEN || hdr.nla_len > len)
			return false;
		fn(NlAttr{static_cast<uint16_t>(hdr.nla_type & NLA_TYPE_MASK), p + NLA_HDRLEN,
		          static_cast<size_t>(hdr.nla_len - NLA_HDRLEN)});
		size_t step = NLA_ALIGN(hdr.nla_len);
		if (step >= len)
			return true;
		p += step;
		len -= step;
	}
	return true;
}

// The attribute's value when its payload holds at least a T (host byte order).
template <typename T> bool nl_attr_get(const NlAttr& a, T* out)
{
	if (a.len < sizeof(T))
		return false;
	memcpy(out, a.data, sizeof(T));
	return true;
}
