// The WARNING of a run whose output folders hold an earlier run's files of
// its own dated names: the count, the folders, a file and the fix.
#include "earlier_run_files.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(EarlierRunFiles, TheWarningCountsTheFilesAndNamesTheFirstAndTheFolders) {
  const ModelDate start{0, 1, 1, 2012};
  const ModelDate end{0, 14, 1, 2012};
  const std::string fix =
      ". This run does not write them again, and whatever reads every dated file of the folder "
      "takes them for this run's. Move or delete them, or give each run a folder of its own "
      "(DefaultOutputDirectory in [output_interval])";
  EXPECT_EQ(EarlierDatedFilesText({112, "baseflow_20120115.000", {"./"}}, start, end),
            "the output folder ./ already holds 112 files named as this run's dated outputs but "
            "dated outside its period (1.1.2012 0. h to 14.1.2012 0. h), left by an earlier run: "
            "baseflow_20120115.000 and 111 more" +
                fix);
  EXPECT_EQ(EarlierDatedFilesText({1, "out/p_1112.sum", {"out/", "out/daily/"}}, start, end),
            "the output folders out/, out/daily/ already hold 1 file named as this run's dated "
            "outputs but dated outside its period (1.1.2012 0. h to 14.1.2012 0. h), left by an "
            "earlier run: out/p_1112.sum" +
                fix);
}

} // namespace
} // namespace tavro
