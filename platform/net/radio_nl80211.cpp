// platform/net/radio_nl80211.cpp: the generic-netlink client that asks nl80211 about a wiphy.
//
// One split dump of NL80211_CMD_GET_WIPHY for one wiphy index; every reply's attributes go to
// the walker (platform/net/radio_attrs.cpp), which knows nothing of libnl.
#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

#include <memory>

#include "platform/net/radio.h"

namespace {

struct SockFree {
	void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct MsgFree {
	void operator()(nl_msg* m) const { nlmsg_free(m); }
};

int on_valid(nl_msg* msg, void* arg)
{
	auto* gnlh = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
	auto* caps = static_cast<RadioCaps*>(arg);
	radio_caps_merge(*caps, reinterpret_cast<const uint8_t*>(genlmsg_attrdata(gnlh, 0)),
	                 static_cast<size_t>(genlmsg_attrlen(gnlh, 0)));
	return NL_OK;
}

int on_finish(nl_msg*, void* arg)
{
	*static_cast<int*>(arg) = 0;
	return NL_STOP;
}

int on_error(sockaddr_nl*, nlmsgerr* err, void* arg)
{
	*static_cast<int*>(arg) = err->error;
	return NL_STOP;
}

} // namespace

std::optional<RadioCaps> nl80211_wiphy_caps(int wiphy)
{
	if (wiphy < 0)
		return std::nullopt;
	std::unique_ptr<nl_sock, SockFree> sock(nl_socket_alloc());
	if (!sock || genl_connect(sock.get()) < 0)
		return std::nullopt;
	int family = genl_ctrl_resolve(sock.get(), "nl80211");
	if (family < 0)
		return std::nullopt;
	std::unique_ptr<nl_msg, MsgFree> msg(nlmsg_alloc());
	if (!msg ||
	    !genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, NL80211_CMD_GET_WIPHY,
	                 0) ||
	    nla_put_u32(msg.get(), NL80211_ATTR_WIPHY, static_cast<uint32_t>(wiphy)) < 0 ||
	    nla_put_flag(msg.get(), NL80211_ATTR_SPLIT_WIPHY_DUMP) < 0)
		return std::nullopt;
	if (nl_send_auto(sock.get(), msg.get()) < 0)
		return std::nullopt;

	RadioCaps caps;
	int status = 1;
	nl_socket_modify_cb(sock.get(), NL_CB_VALID, NL_CB_CUSTOM, on_valid, &caps);
	nl_socket_modify_cb(sock.get(), NL_CB_FINISH, NL_CB_CUSTOM, on_finish, &status);
	nl_socket_modify_err_cb(sock.get(), NL_CB_CUSTOM, on_error, &status);
	while (status > 0)
		if (nl_recvmsgs_default(sock.get()) < 0)
			break;
	if (status != 0 || caps.wiphy != wiphy)
		return std::nullopt;
	return caps;
}
