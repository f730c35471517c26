#include <gtest/gtest.h>
TEST(Audio, Builds) {}
