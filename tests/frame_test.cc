#include "tests/testing.h"
#include <gtest/gtest.h>
TEST(Placeholder, Runs) {}
