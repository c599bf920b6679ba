// Counts uses into a store on request, acknowledging each one, until the
// test kills it. Used to show that an acknowledged use is already on disk.
#include "core/timesource.h"
#include "usage/usagesetup.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ardevo::ManualTime time;
    ardevo::SeededRandom random(1);
    auto counter =
        ardevo::createUseCounter(ardevo::UsageSettings{}, time, random, QString::fromLocal8Bit(argv[1]));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("use ", 0) == 0)
            counter->UseUpdate(QString::fromStdString(line.substr(4)));
        std::printf("ok\n");
        std::fflush(stdout);
    }
    return 0;
}
