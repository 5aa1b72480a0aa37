/* bench/image_copy_floor.c: the least a commit of a settings image can cost, as one process:
 * read the image SRC whole, write it to DST.tmp, fsync, rename to DST; with --sync-dir also
 * fsync DST's directory, so that the rename itself is on the disk when the program ends (as
 * the store's commit does).
 * Usage: image_copy_floor SRC DST [--sync-dir] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
	int sync_dir = argc == 4 && strcmp(argv[3], "--sync-dir") == 0;
	if (argc != 3 && !sync_dir) {
		fputs("usage: image_copy_floor SRC DST [--sync-dir]\n", stderr);
		return 2;
	}
	int in = open(argv[1], O_RDONLY);
	struct stat st;
	if (in < 0 || fstat(in, &st) != 0)
		return perror(argv[1]), 1;
	char* buf = malloc(st.st_size ? st.st_size : 1);
	ssize_t got = 0, n;
	while (buf && got < st.st_size && (n = read(in, buf + got, st.st_size - got)) > 0)
		got += n;
	close(in);
	if (!buf || got != st.st_size)
		return perror(argv[1]), 1;
	char tmp[4096];
	snprintf(tmp, sizeof tmp, "%s.tmp", argv[2]);
	int out = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (out < 0 || write(out, buf, got) != got || fsync(out) != 0 || close(out) != 0 ||
	    rename(tmp, argv[2]) != 0)
		return perror(tmp), 1;
	free(buf);
	if (sync_dir) {
		char* slash = strrchr(argv[2], '/');
		if (slash)
			*slash = '\0';
		int dir = open(slash ? (slash == argv[2] ? "/" : argv[2]) : ".", O_RDONLY | O_DIRECTORY);
		if (dir < 0 || fsync(dir) != 0)
			return perror("directory"), 1;
		close(dir);
	}
	return 0;
}
