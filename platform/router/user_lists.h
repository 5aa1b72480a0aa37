// platform/router/user_lists.h: the file servers' users and shares and the RADIUS server's
// clients and users. Each list is a JSON array held in one setting:
//
//   samba3_users    [{"name", "password", "smb": 0|1, "ftp": 0|1}]
//   samba3_shares   [{"mountpoint", "subdir", "label", "access": "ro"|"rw", "public": 0|1,
//                     "users": [names]}]
//   radius_clients  [{"ip", "secret", "enabled": 0|1}]
//   radius_users    [{"name", "password", "enabled": 0|1, "expiration": days or 0,
//                     "downstream": kbit/s or 0, "upstream": kbit/s or 0}]
//
// A flag is 0 or 1 (true and false are taken too); a missing flag or number is 0, a missing
// text "". The readers check every value here, once, for the files it goes into (smb.conf,
// passwd lines, proftpd.conf, the RADIUS clients and users files): an entry whose value could
// end a line, a field or a quoted text there, or whose name is not a plain account name, is
// left out, and so is an entry of the wrong shape. Each one left out is logged and told on
// standard error; a setting that is not a JSON array at all gives no list.
//
// Implemented in platform/router/user_lists.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// File-server account flags.
constexpr int kShareUserSmb = 1; // may use SMB
constexpr int kShareUserFtp = 2; // may use FTP

struct share_user {
	std::string name; // a plain account name (is_account_name); may be empty
	std::string password;
	int flags = 0; // kShareUserSmb | kShareUserFtp
};

struct share_entry {
	std::string mountpoint; // an absolute path
	std::string subdir;     // "" or a path below the mount point
	std::string label;      // a share name and a directory name (is_share_label); may be empty
	std::string access;     // "ro" or "rw"
	bool is_public = false;
	std::vector<std::string> users; // account names
};

struct radius_client {
	std::string ip;     // "" or a dotted quad, with "/prefix" for a network
	std::string secret; // one word
	bool enabled = false;
};

struct radius_user {
	std::string name; // "" or a RADIUS user name (is_radius_user_name)
	std::string password;
	bool enabled = false;
	long expiration = 0; // days since 1 January 1970, 0 for none
	long downstream = 0; // kbit/s, 0 for no limit
	long upstream = 0;
};

// The share's directory: the mount point, then '/' and the sub-directory without its leading
// '/' when there is one ("/mnt/sda1" and "/data" give "/mnt/sda1/data", "" gives "/mnt/sda1").
std::string share_path(const share_entry& s);

// The share's users that are in the user list with `flag` (kShareUserSmb, kShareUserFtp) and a
// name, in the share's order.
std::vector<std::string> share_users_with(const share_entry& s, const std::vector<share_user>& users,
                                          int flag);

// Empty lists when the setting is unset or empty, or (for the file servers) not readable.
std::vector<share_user> getsamba3users();
std::vector<share_entry> getsamba3shares();
// None when the setting holds something that is not a JSON array: the list does not load.
std::optional<std::vector<radius_client>> loadradiusclientdb();
std::optional<std::vector<radius_user>> loadradiusdb();

// The name checks of the lists. An account name: 1 to 32 of letters, digits, '.', '_' and
// '-', not starting with '.' or '-' (so never a passwd field, a list separator or an option).
bool is_account_name(std::string_view s);
// A share label: 1 to 64 characters, no control character, none of / \ " [ ], not "." or "..",
// and not one of Samba's own section names (global, homes, printers).
bool is_share_label(std::string_view s);
// A RADIUS user name: 1 to 64 of letters, digits and ._@+-, not starting with '-', and not
// "DEFAULT" (the users file's entry for every user).
bool is_radius_user_name(std::string_view s);
