// boot/cron.cpp: the cron daemon and the job files that the router's own features need under
// /tmp/cron.d, plus the user's job files copied from their directories.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/clock.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kCronDir = "/tmp/cron.d";

// User job directories, copied in this order (a later file of the same name wins).
constexpr const char* kUserJobDirs[] = {"/tmp/mycron.d", "/jffs/mycron.d", "/mmc/mycron.d"};

// Placeholder until the hotspot operator's check-in server is configured.
constexpr const char* kDefaultCheckinHost = "checkin.hotspot.invalid";

std::string job_path(const char* name) { return strprintf("%s/%s", kCronDir, name); }

// 1 to max_len characters, each a letter or digit (when alnum is set) or one of extra.
bool made_of(const std::string& s, size_t max_len, bool alnum, std::string_view extra)
{
	if (s.empty() || s.size() > max_len)
		return false;
	return std::all_of(s.begin(), s.end(), [&](unsigned char c) {
		return (alnum && isalnum(c)) || extra.find(static_cast<char>(c)) != std::string_view::npos;
	});
}

// Settings that end up in root's job lines must be what they claim to be: a cron time field,
// a plain identifier, a host name.
bool is_cron_field(const std::string& s) { return made_of(s, 32, false, "0123456789*/,-"); }
bool is_plain_id(const std::string& s) { return made_of(s, 64, true, "_-"); }
bool is_host_name(const std::string& s) { return made_of(s, 253, true, ".-"); }

// The first of the keys whose value fails the check, or null when all pass.
template <size_t N> const char* first_invalid(const char* const (&keys)[N], bool (*valid)(const std::string&))
{
	for (const char* key : keys)
		if (!valid(nvram_safe_get(key)))
			return key;
	return nullptr;
}

void leave_out(const char* job, const char* key)
{
	kr_logwarn("cron", "%s job left out: %s is not valid\n", job, key);
}

// Every job file is rebuilt from scratch: a feature switched off loses its file.
void remove_job(const char* name) { unlink(job_path(name).c_str()); }

void write_job(const char* name, const std::string& text)
{
	write_file_mode(job_path(name).c_str(), text, 0644);
}

void write_reconnect_job()
{
	remove_job("pppoe_reconnect");
	if (!nvram_matchi("reconnect_enable", 1))
		return;
	if (const char* bad = first_invalid({"reconnect_minutes", "reconnect_hours"}, is_cron_field))
		return leave_out("pppoe_reconnect", bad);
	write_job("pppoe_reconnect", strprintf("%s %s * * * root /sbin/service wan_redial start\n",
	                                       nvram_safe_get("reconnect_minutes").c_str(),
	                                       nvram_safe_get("reconnect_hours").c_str()));
}

void write_schedule_job()
{
	remove_job("check_schedules");
	if (!nvram_matchi("schedule_enable", 1) || !nvram_matchi("schedule_hour_time", 2))
		return;
	if (const char* bad =
	            first_invalid({"schedule_minutes", "schedule_hours", "schedule_weekdays"}, is_cron_field))
		return leave_out("check_schedules", bad);
	write_job("check_schedules",
	          strprintf("%s %s * * %s root /sbin/service run_rc_shutdown start; /sbin/reboot\n",
	                    nvram_safe_get("schedule_minutes").c_str(),
	                    nvram_safe_get("schedule_hours").c_str(),
	                    nvram_safe_get("schedule_weekdays").c_str()));
}

void write_peer_backup_job()
{
	remove_job("ppp_peer_backup");
	if (!nvram_matchi("enable_jffs2", 1))
		return;
	std::string text;
	if (nvram_matchi("pppoeserver_enabled", 1))
		text += "1 0,12 * * * root /bin/cp /tmp/pppoe_peer.db /jffs/etc/freeradius/\n";
	if (nvram_matchi("pptpd_enable", 1))
		text += "1 0,12 * * * root /bin/cp /tmp/pptp_peer.db /jffs/etc/freeradius/\n";
	write_job("ppp_peer_backup", text);
}

// The user's own crontab lines, as entered.
void write_user_jobs()
{
	std::string path = job_path("cron_jobs");
	unlink(path.c_str());
	if (nvram_empty("cron_jobs"))
		return;
	FilePtr f = open_private(path.c_str(), 0644);
	if (!f)
		return;
	fwritenvram("cron_jobs", f.get());
	fputc('\n', f.get());
}

std::string checkin_host()
{
	std::string host = nvram_safe_get("hotss_checkin_host");
	return host.empty() ? kDefaultCheckinHost : host;
}

// Hourly check-in with the hotspot operator, a few minutes after the current minute so the
// first one comes soon after boot.
void write_hotspot_job()
{
	remove_job("hotss_checkalive");
	if (!nvram_matchi("hotss_enable", 1))
		return;
	if (const char* bad = first_invalid({"hotss_operatorid", "hotss_locationid"}, is_plain_id))
		return leave_out("hotss_checkalive", bad);
	std::string host = checkin_host();
	if (!is_host_name(host))
		return leave_out("hotss_checkalive", "hotss_checkin_host");
	int minute = local_time().minute; // local: a zone may be off UTC by half an hour
	write_job(
	        "hotss_checkalive",
	        strprintf(
	                "%d * * * * root /usr/bin/wget http://%s/up.php?mac=`nvram get wl0_hwaddr|sed "
	                "s/:/-/g`\\&nasid=%s_%s\\&os_date=`nvram get os_date|sed s/\" \"/-/g`\\&install=2\\&"
	                "uptime=`uptime|sed s/\" \"/\\%%20/g|sed s/:/\\%%3A/g|sed s/,/\\%%2C/g`  -O "
	                "/tmp/lastup.html\n",
	                (minute + 3) % 60, host.c_str(), nvram_safe_get("hotss_operatorid").c_str(),
	                nvram_safe_get("hotss_locationid").c_str()));
}

// The files of a user directory become root's jobs. The one in the world-writable /tmp is read
// only when it is a real directory (not a link) that belongs to us and nobody else may write
// into; on flash and memory card, which only root writes, a link to a directory is followed.
bool trusted_dir(const char* dir)
{
	struct stat st;
	if (!std::string_view(dir).starts_with("/tmp/"))
		return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
	return dir_is_ours(dir);
}

// Names as a shell's "*" would give them: sorted, no dot files.
std::vector<std::string> visible_names(const char* dir)
{
	std::vector<std::string> names;
	DIR* d = opendir(dir);
	if (!d)
		return names;
	while (struct dirent* e = readdir(d))
		if (e->d_name[0] != '.')
			names.emplace_back(e->d_name);
	closedir(d);
	std::sort(names.begin(), names.end());
	return names;
}

// Copies one regular file into the job directory with its mode, less group and other write
// (cron refuses such files, and they would let others change root's jobs).
void copy_job_file(const std::string& src, const std::string& name)
{
	struct stat st;
	if (lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return;
	auto text = read_file(src.c_str());
	if (!text)
		return;
	write_file_mode(job_path(name.c_str()).c_str(), *text, st.st_mode & 0755);
}

void copy_user_jobs()
{
	for (const char* dir : kUserJobDirs) {
		if (!trusted_dir(dir))
			continue;
		for (const auto& name : visible_names(dir))
			copy_job_file(strprintf("%s/%s", dir, name.c_str()), name);
	}
}

void prepare_dirs()
{
	ensure_dir("/var/spool/cron", 0700);
	ensure_dir(kCronDir, 0700);
	ensure_dir(kUserJobDirs[0], 0700); // root's own, before anyone else can make it
}

} // namespace

int start_cron()
{
	if (nvram_match("cron_enable", "0"))
		return 0;
	sysprintf("grep -q crontabs /etc/passwd || echo \"crontabs:*:0:0:Contab User,,,:/var:/bin/false\" >> "
	          "/etc/passwd");
	stop_cron();
	update_timezone();
	prepare_dirs();
	write_job("check_ps", "*/2 * * * * root /sbin/check_ps\n");
	write_reconnect_job();
	write_schedule_job();
	write_peer_backup_job();
	write_user_jobs();
	write_hotspot_job();
	copy_user_jobs();
	return launch_daemon_va("cron");
}

int stop_cron()
{
	stop_daemon("cron", "daemon");
	return 0;
}
