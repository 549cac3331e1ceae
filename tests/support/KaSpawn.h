#pragma once

// Starting a tool from a test without fork: the test process may be large,
// and a fork copies its page tables.

#include <spawn.h>
#include <sys/types.h>

namespace KaTest
{
// posix_spawnp with the tool's signals as a fresh process has them (none
// blocked, SIGPIPE at its default, whatever the test set); returns its result.
int spawnTool(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions, char* const argv[],
              char* const envp[]);
}
