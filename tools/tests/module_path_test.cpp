// Where the programs look for the module when they are not told: beside
// the program, then the library directory of its installation, then the
// dynamic loader's search.
#include <gtest/gtest.h>

#include <string>

#include "host/module_path.hpp"

namespace {

TEST(ModulePath, BesideTheProgramThenItsLibraryDirectory) {
  struct Case {
    const char* program;
    const char* directory;
  };
  for (const Case& c :
       {Case{"/usr/bin/ptzctl", "/usr/bin"}, Case{"/opt/v/bin/ptzd", "/opt/v/bin"},
        Case{"build/native/ptzctl", "build/native"}, Case{"ptzctl", "."}, Case{"/ptzd", ""}}) {
    const auto candidates = vazedada::host::module_candidates(c.program);
    ASSERT_EQ(candidates.size(), 2U) << c.program;
    const std::string directory = c.directory;
    EXPECT_EQ(candidates[0], directory + "/vazedada.so") << c.program;
    // The second climbs out of bin/ into the installation's library directory.
    EXPECT_TRUE(candidates[1].starts_with(directory + "/../")) << candidates[1];
    EXPECT_TRUE(candidates[1].ends_with("/vazedada.so")) << candidates[1];
    EXPECT_NE(candidates[1], candidates[0]);
  }
}

TEST(ModulePath, TheLoadersSearchWhenNoCandidateExists) {
  // The tests' own directory holds no module, nor does a lib/ beside it.
  EXPECT_EQ(vazedada::host::default_module_path(), "vazedada.so");
}

}  // namespace
