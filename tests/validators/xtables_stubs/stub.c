/* tests/validators/xtables_stubs/stub.c: user-space stand-ins for the board-only netfilter
 * extensions, so that `iptables-restore --test` can parse a whole generated rule file on a
 * machine whose iptables lacks them. Each plugin accepts its extension's options and nothing
 * else; none of them can load a rule into a kernel. Built once per extension with STUB_<NAME>
 * defined; used only by the validators, never installed. */
#include <stddef.h>
#include <xtables.h>

static void stub_help(void) {}

static void stub_parse(struct xt_option_call* cb) { xtables_option_parse(cb); }

#define OPT(n, t) {.name = (n), .id = __COUNTER__, .type = (t), .flags = XTOPT_INVERT}

#if defined(STUB_TRIGGER)
#define STUB_TARGET "TRIGGER"
static const struct xt_option_entry stub_opts[] = {
        OPT("trigger-type", XTTYPE_STRING), OPT("trigger-proto", XTTYPE_STRING),
        OPT("trigger-match", XTTYPE_STRING), OPT("trigger-relate", XTTYPE_STRING), XTOPT_TABLEEND};
#elif defined(STUB_IMQ)
#define STUB_TARGET "IMQ"
static const struct xt_option_entry stub_opts[] = {OPT("todev", XTTYPE_UINT8), XTOPT_TABLEEND};
#elif defined(STUB_LAYER7)
#define STUB_MATCH "layer7"
static const struct xt_option_entry stub_opts[] = {OPT("l7proto", XTTYPE_STRING), OPT("l7dir", XTTYPE_STRING),
                                                   XTOPT_TABLEEND};
#elif defined(STUB_NDPI)
#define STUB_MATCH "ndpi"
static const struct xt_option_entry stub_opts[] = {OPT("proto", XTTYPE_STRING), XTOPT_TABLEEND};
#elif defined(STUB_WEBSTR)
#define STUB_MATCH "webstr"
static const struct xt_option_entry stub_opts[] = {OPT("host", XTTYPE_STRING), OPT("url", XTTYPE_STRING),
                                                   OPT("content", XTTYPE_UINT32), XTOPT_TABLEEND};
#elif defined(STUB_IPP2P)
#define STUB_MATCH "ipp2p"
static const struct xt_option_entry stub_opts[] = {
        OPT("edk", XTTYPE_NONE),   OPT("dc", XTTYPE_NONE),    OPT("gnu", XTTYPE_NONE),  OPT("kazaa", XTTYPE_NONE),
        OPT("bit", XTTYPE_NONE),   OPT("apple", XTTYPE_NONE), OPT("soul", XTTYPE_NONE), OPT("winmx", XTTYPE_NONE),
        OPT("ares", XTTYPE_NONE),  OPT("mute", XTTYPE_NONE),  OPT("waste", XTTYPE_NONE), OPT("xdcc", XTTYPE_NONE),
        OPT("ipp2p", XTTYPE_NONE), XTOPT_TABLEEND};
#elif defined(STUB_MAC)
/* The board's mac match, which also knows the destination address. */
#define STUB_MATCH "mac"
static const struct xt_option_entry stub_opts[] = {OPT("mac-source", XTTYPE_ETHERMAC),
                                                   OPT("mac-destination", XTTYPE_ETHERMAC), XTOPT_TABLEEND};
#else
#error "define one STUB_<NAME>"
#endif

#ifdef STUB_TARGET
static struct xtables_target stub = {
        .family = NFPROTO_UNSPEC,
        .name = STUB_TARGET,
        .version = XTABLES_VERSION,
        .size = XT_ALIGN(64),
        .userspacesize = XT_ALIGN(64),
        .help = stub_help,
        .x6_parse = stub_parse,
        .x6_options = stub_opts,
};
__attribute__((constructor)) static void stub_init(void) { xtables_register_target(&stub); }
#else
static struct xtables_match stub = {
        .family = NFPROTO_UNSPEC,
        .name = STUB_MATCH,
        .version = XTABLES_VERSION,
        .size = XT_ALIGN(64),
        .userspacesize = XT_ALIGN(64),
        .help = stub_help,
        .x6_parse = stub_parse,
        .x6_options = stub_opts,
};
__attribute__((constructor)) static void stub_init(void) { xtables_register_match(&stub); }
#endif
