/*
 * Starts a child process with posix_spawn, its standard input and output joined to descriptors the
 * caller supplies. Each set-up step runs only while err is still 0, so the first error is the one
 * returned.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include "internal/adapter/vision/vision_native.hpp"

extern char** environ;

int MivoSpawnPiped(const char* path, const char* argument, int in_fd, int out_fd, int* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int err = posix_spawn_file_actions_init(&actions); err != 0) return err;
  if (int err = posix_spawnattr_init(&attr); err != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return err;
  }
  // The child carries these actions out in the order they are added, so both copies must precede
  // the close, which would otherwise take in_fd and out_fd away first.
  int err = posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  if (err == 0) err = posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err == 0) err = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Every descriptor above the three standard ones is closed in the child.
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  if (err == 0) err = posix_spawnattr_setsigmask(&attr, &empty);
  if (err == 0) err = posix_spawnattr_setsigdefault(&attr, &all);
  // Without these two flags posix_spawn ignores the mask and the signal set stored above.
  if (err == 0) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  char* argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
  if (err == 0) err = posix_spawn(&child, path, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err == 0 && pid != nullptr) *pid = child;
  return err;
}
