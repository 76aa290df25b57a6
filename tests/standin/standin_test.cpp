#include <gtest/gtest.h>

#include "standin.h"

TEST(Generator, Placeholder) { SUCCEED(); }
