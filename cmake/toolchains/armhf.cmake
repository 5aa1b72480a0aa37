# Cross build for the armhf CPU class with Debian's cross compiler (arm-linux-gnueabihf-g++) and the
# multiarch libraries (liblmdb-dev:armhf, libcrypt-dev:armhf, libgtest-dev:armhf, ...).
# Programs built here run on this machine under qemu-arm-static (tools/cross-test).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/arm-linux-gnueabihf)
# Libraries and package files are found in /usr/lib/<triple> (the multiarch directory), the
# headers in the shared /usr/include.
# Linked statically: the emulator then needs no target loader, and a forked child of a
# dynamically linked program crashes under Debian's qemu-user 7.2.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
