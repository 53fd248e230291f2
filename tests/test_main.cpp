// The one main of every test program: GoogleTest's own prints a line naming
// its source file before each program, which says nothing about our tests.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
