// platform/store/nvram_image.cpp: encoding, checking and atomic writing of the flash image.
#include "platform/store/nvram_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/store/nvram.h"
#include "platform/store/nvram_store.h"
#include "platform/system/files.h"

namespace {

constexpr char kMagic[4] = {'S', 'T', 'O', '1'};
constexpr size_t kHeader = 12;
// Larger than any store the runtime map can hold; a longer length field is damage.
constexpr uint32_t kMaxPayload = kImageMax - kHeader;

constexpr std::array<uint32_t, 256> make_crc_table()
{
	std::array<uint32_t, 256> t{};
	for (uint32_t i = 0; i < 256; i++) {
		uint32_t c = i;
		for (int k = 0; k < 8; k++)
			c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		t[i] = c;
	}
	return t;
}
constexpr auto kCrcTable = make_crc_table();

uint32_t crc32(std::string_view data)
{
	uint32_t c = 0xFFFFFFFFu;
	for (unsigned char b : data)
		c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
	return c ^ 0xFFFFFFFFu;
}

void put_be32(char* p, uint32_t v)
{
	p[0] = char(v >> 24);
	p[1] = char(v >> 16);
	p[2] = char(v >> 8);
	p[3] = char(v);
}

uint32_t get_be32(const char* p)
{
	auto b = [p](int i) { return uint32_t(static_cast<unsigned char>(p[i])); };
	return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

bool fail(std::string* why, const char* text)
{
	if (why)
		*why = text;
	return false;
}

// Walks the records of a payload: every record but the last needs a valid key and '='. With
// a null f the walk only checks.
bool walk_records(std::string_view payload, const RecordFn* f, std::string* why)
{
	size_t pos = 0;
	for (;;) {
		size_t nul = payload.find('\0', pos);
		if (nul == std::string_view::npos)
			return fail(why, "unterminated record");
		std::string_view rec = payload.substr(pos, nul - pos);
		if (rec.empty())
			return nul + 1 == payload.size() ? true : fail(why, "data after the last record");
		size_t eq = rec.find('=');
		if (eq == std::string_view::npos || !nvram_valid_key(rec.substr(0, eq)))
			return fail(why, "malformed record");
		if (f && !(*f)(rec.substr(0, eq), rec.substr(eq + 1)))
			return false;
		pos = nul + 1;
	}
}

// The header and the records of a whole file, without copying a record.
bool image_check(std::string_view file, std::string* why)
{
	if (file.size() < kHeader)
		return fail(why, "shorter than its header");
	if (memcmp(file.data(), kMagic, 4) != 0)
		return fail(why, "bad magic");
	uint32_t len = get_be32(file.data() + 4);
	if (len > kMaxPayload || len != file.size() - kHeader)
		return fail(why, len > file.size() - kHeader ? "truncated" : "bad length");
	std::string_view payload = file.substr(kHeader);
	if (crc32(payload) != get_be32(file.data() + 8))
		return fail(why, "checksum mismatch");
	return walk_records(payload, nullptr, why);
}

std::string dir_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr(0, slash);
}

int fsync_dir(const std::string& dir)
{
	unique_fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	if (!fd)
		return -1;
	return fsync(fd.get());
}

int write_fail(std::string* why, const char* what, const std::string& path)
{
	if (why)
		*why = std::string(what) + " " + path + ": " + strerror(errno);
	return -1;
}

} // namespace

std::string image_from_store(Txn& txn)
{
	std::string img(kHeader, '\0');
	txn.scan(Db::settings, "", [&img](std::string_view k, std::string_view v) {
		img.append(k).append(1, '=').append(v).append(1, '\0');
		return true;
	});
	img.append(1, '\0');
	std::string_view payload(img.data() + kHeader, img.size() - kHeader);
	memcpy(img.data(), kMagic, 4);
	put_be32(img.data() + 4, uint32_t(payload.size()));
	put_be32(img.data() + 8, crc32(payload));
	return img;
}

bool image_decode(std::string_view file, Records& out, std::string* why)
{
	out.clear();
	if (!image_check(file, why))
		return false;
	image_records(file, [&out](std::string_view k, std::string_view v) {
		out.emplace_back(k, v);
		return true;
	});
	return true;
}

bool image_records(std::string_view file, const RecordFn& f)
{
	return walk_records(file.substr(kHeader), &f, nullptr);
}

ImageRead image_load(const char* path, size_t max, std::string& file, std::string* why)
{
	file.clear();
	unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
	if (!fd) {
		if (errno == ENOENT)
			return ImageRead::missing;
		write_fail(why, "cannot open", path);
		return ImageRead::unreadable;
	}
	struct stat st;
	if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) > max) {
		if (why)
			*why = std::string(path) + ": " + std::to_string(st.st_size) +
			       " bytes, more than the settings store can hold (" + std::to_string(max) + ")";
		return ImageRead::too_large;
	}
	if (S_ISREG(st.st_mode))
		file.reserve(size_t(st.st_size)); // one buffer, grown never
	// Past kImageMax the rest is not read: too long to be sound, the length check refuses it.
	bool read_ok = read_all(fd.get(), &file, kImageMax);
	fd.reset();
	if (!read_ok) {
		write_fail(why, "cannot read", path);
		return ImageRead::unreadable;
	}
	return image_check(file, why) ? ImageRead::ok : ImageRead::corrupt;
}

ImageRead image_read(const char* path, Records& out, std::string* why)
{
	std::string file;
	out.clear();
	ImageRead r = image_load(path, kImageMax, file, why);
	if (r == ImageRead::ok)
		image_decode(file, out, why);
	return r;
}

int image_write(const char* path, std::string_view bytes, bool fixed_tmp, std::string* why)
{
	std::string target(path);
	std::string dir = dir_of(target);
	mkdir_p(dir.c_str(), 0700);
	std::string tmp = target + (fixed_tmp ? ".tmp" : ".tmp.XXXXXX");
	if (fixed_tmp)
		unlink(tmp.c_str()); // left by a writer that died; the caller holds the commit lock
	unique_fd fd(fixed_tmp ? open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
	                       : mkostemp(tmp.data(), O_CLOEXEC));
	if (!fd)
		return write_fail(why, "cannot create", tmp);
	bool ok = write_all(fd.get(), bytes) && fsync(fd.get()) == 0;
	ok = fd.close() == 0 && ok;
	ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
	if (!ok) {
		int saved = errno;
		unlink(tmp.c_str());
		errno = saved;
		return write_fail(why, "cannot write", target);
	}
	if (fsync_dir(dir) != 0)
		return write_fail(why, "cannot sync the directory of", target);
	return 0;
}

std::string image_prev_path(const char* path) { return std::string(path) + ".prev"; }

int image_keep_previous(const char* path, std::string_view file, std::string* why)
{
	std::string prev = image_prev_path(path);
	std::string tmp = prev + ".tmp";
	unlink(tmp.c_str()); // left by a writer that died
	if (link(path, tmp.c_str()) != 0)
		return image_write(prev.c_str(), file, true, why);
	if (rename(tmp.c_str(), prev.c_str()) != 0) {
		int saved = errno;
		unlink(tmp.c_str());
		errno = saved;
		return write_fail(why, "cannot replace", prev);
	}
	if (fsync_dir(dir_of(prev)) != 0)
		return write_fail(why, "cannot sync the directory of", prev);
	return 0;
}

std::string image_set_aside(const char* path)
{
	std::string base = std::string(path) + ".corrupt";
	for (int n = 0; n < 100; n++) {
		std::string name = n == 0 ? base : base + "." + std::to_string(n);
		// link() never replaces an existing file, so an earlier bad image stays too.
		if (link(path, name.c_str()) == 0) {
			unlink(path);
			return name;
		}
		if (errno != EEXIST)
			break;
	}
	return "";
}
