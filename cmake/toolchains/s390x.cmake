# Cross build for the s390x CPU class with Debian's cross compiler (s390x-linux-gnu-g++) and the
# multiarch libraries (liblmdb-dev:s390x, libcrypt-dev:s390x, libgtest-dev:s390x, ...).
# Programs built here run on this machine under qemu-s390x-static (tools/cross-test).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)
# Libraries and package files are found in /usr/lib/<triple> (the multiarch directory), the
# headers in the shared /usr/include.
# Linked statically: the emulator then needs no target loader, and a forked child of a
# dynamically linked program crashes under Debian's qemu-user 7.2.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
