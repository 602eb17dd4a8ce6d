#include <QApplication>
#include <QLocale>

#include "tests_of_file.h"

int main(int argc, char** argv)
{
    // Screens are built without a display unless a test run asks for one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ::testing::InitGoogleTest(&argc, argv);
    if (!vt::selectTestsOfFile(argc, argv))
        return 1;
    return vt::runTests();
}
