// Compiles every command header together, so two shared records (or any two types) of one name in
// one namespace fail the build instead of linking silently with one of the two field lists.
#include "all_command_headers.h"

#include <gtest/gtest.h>

TEST(Headers, EveryCommandHeaderCompilesWithTheOthers) { SUCCEED(); }
