// The main() of the test programs without Qt.
#include "tests_of_file.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!vt::selectTestsOfFile(argc, argv))
        return 1;
    return vt::runTests();
}
