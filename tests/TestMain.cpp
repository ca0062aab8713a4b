/*
 * Runs registered test classes one after another in this process and folds their results into one
 * exit code. Arguments that name a class select it; the rest go to Qt Test.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTest>
#include <cstring>
#include <iostream>
#include <vector>

int main(int argc, char** argv)
{
    // Has to come before QApplication, which loads its platform plugin while it is constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Whatever a test remembers stays out of the real home folder.
    const TestSupport::UserFolders userFolders;

    std::vector<std::string> wanted;
    std::vector<char*> qtArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' && TestRegistry::classes().count(argv[i]))
            wanted.emplace_back(argv[i]);
        else
            qtArgs.push_back(argv[i]);
    }
    if (wanted.empty())
        for (const auto& [name, factory] : TestRegistry::classes())
            wanted.push_back(name);

    int failures = 0;
    for (const auto& name : wanted) {
        auto test = TestRegistry::classes().at(name)();
        failures += QTest::qExec(test.get(), static_cast<int>(qtArgs.size()), qtArgs.data());
    }
    // An exit status keeps only eight bits, so a raw count of 256 would read as success.
    return failures == 0 ? 0 : 1;
}
