// cli/init_sequences.h: the boot and shutdown sequences, which bring every subsystem up and
// down in turn (cli/init_sequences.cpp).
#pragma once

int start_init_start();
int start_init_stop();
int start_init_restart();
int start_init_user();
int start_modules_wait();
