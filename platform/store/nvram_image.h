// platform/store/nvram_image.h: the flash image of the settings store, inside platform/ only.
//
// Layout, every number big-endian: magic "STO1", payload length (u32), CRC-32 of the payload
// (u32), then the payload: "key=value\0" records and an empty record last.
//
// Implemented in platform/store/nvram_image.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Txn;

using Records = std::vector<std::pair<std::string, std::string>>;

// The whole settings database of txn as an image.
std::string image_from_store(Txn& txn);
// Parses an image; false (with the reason in *why) unless the whole file is sound.
bool image_decode(std::string_view file, Records& out, std::string* why);

// The whole-image limit of a file being read: longer is damage (kImageMax) or, for an
// import, more than the store can take while it still holds the settings it replaces.
inline constexpr size_t kImageMax = size_t(64) << 20;
inline constexpr size_t kImportMax = kImageMax / 2;

enum class ImageRead { ok, missing, corrupt, unreadable, too_large };
// Reads and checks the image at path; on ok, file holds it for image_records. A file longer
// than max is refused by its size, before anything is read.
ImageRead image_load(const char* path, size_t max, std::string& file, std::string* why);
// Calls f with each record of an image that image_load accepted; f returns false to stop, and
// image_records then returns false.
using RecordFn = std::function<bool(std::string_view, std::string_view)>;
bool image_records(std::string_view file, const RecordFn& f);
ImageRead image_read(const char* path, Records& out, std::string* why);

// Writes bytes to path through a temporary file in the same directory: fsync, rename, fsync of
// the directory. The file is created 0600 (the settings hold passwords). The temporary file is
// <path>.tmp when the caller holds the commit lock (fixed_tmp), a unique name otherwise.
// 0 or -1 with *why.
int image_write(const char* path, std::string_view bytes, bool fixed_tmp, std::string* why);
// The previous good image, kept beside the current one: <path>.prev.
std::string image_prev_path(const char* path);
// Makes the sound image at path (its bytes in `file`) also the previous one, in one step: a
// hard link renamed over <path>.prev, or the bytes written through image_write where the file
// system has no links. The caller holds the commit lock. 0 or -1 with *why.
int image_keep_previous(const char* path, std::string_view file, std::string* why);
// Moves a bad image out of the way (<path>.corrupt, or .corrupt.N when that exists) and
// returns the new name, "" when it could not be moved.
std::string image_set_aside(const char* path);
