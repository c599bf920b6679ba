// Records steps of one job into a report store on request, acknowledging each
// once it is written, until the test kills it. Shows that an acknowledged
// step is already on disk when the process dies.
#include "core/jobstore.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ardevo::JobStore store(QString::fromLocal8Bit(argv[1]));
    const QDateTime t0(QDate(2025, 9, 10), QTime(8, 0));
    const qint64 job = store.startJob(t0, ardevo::HeaterLine::Corbelle);
    int seq = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("step ", 0) == 0) {
            ardevo::JobStep s;
            s.seq = ++seq;
            s.at = t0.addSecs(60 * seq);
            s.page = QString::fromStdString(line.substr(5));
            s.heading = QStringLiteral("Paso %1").arg(seq);
            store.addStep(job, s);
            store.flush();
        }
        std::printf("ok %lld\n", static_cast<long long>(job));
        std::fflush(stdout);
    }
    return 0;
}
