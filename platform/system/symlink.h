// platform/system/symlink.h: the hook links daemons run as root (/tmp/udhcpc, /tmp/ppp/ip-up, ...).
//
// Implemented in platform/system/symlink.cpp.
#pragma once

// Makes `path` a symbolic link to `target` owned by us. A link that is ours and points there
// stays; anything else at the path (a link elsewhere or of another user, a file, a directory)
// is replaced by a fresh link, made beside it under an unpredictable name and renamed over it
// (a directory is swapped out and moved aside to <path>.untrusted.<n>, logged), and the path is
// checked afterwards, so nothing planted is ever run. The directory must be one we may write
// into (sticky /tmp keeps others from replacing our link). 0 on success, -1 (logged) when the
// path does not end up as our link.
int ensure_symlink(const char* path, const char* target);
