// Start-up of the real program: from starting `vantiro` to its first screen painted, phase by phase.
// Usage: startup_bench <path to bin/vantiro> [runs=10]
// Run it under the display the user would have (xvfb-run for a headless machine; dbus-run-session to
// include a session bus). The runs share one data folder without a session, made by an untimed first start
// (key, offline database), so they measure an everyday start that opens on the login screen.
// The program writes its phases to the file named by VANTIRO_STARTUP_TRACE (see app/platform/startup_trace.h).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Mark
{
    QString phase;
    double ms; // since the process was started
    long rssKib;
};

// One start: the phases in the order written, or none when the first screen never came.
std::vector<Mark> runOnce(const QString& program, const QTemporaryDir& home, int timeoutMs)
{
    const QString trace = home.filePath(QStringLiteral("trace.txt"));
    QFile::remove(trace);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTIRO_STARTUP_TRACE"), trace);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    const qint64 started = nowUs();
    p.start(program, {});
    std::vector<Mark> marks;
    QElapsedTimer waited;
    waited.start();
    bool painted = false;
    while (!painted && waited.elapsed() < timeoutMs && p.state() != QProcess::NotRunning) {
        QThread::msleep(5);
        QFile f(trace);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        marks.clear();
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3)
                continue;
            marks.push_back(
                {QString::fromUtf8(parts[0]), double(parts[1].toLongLong() - started) / 1000.0, parts[2].toLong()});
            painted = painted || parts[0].startsWith("pintado:");
        }
    }
    // A moment more for the marks the paint may still be writing, then the program is stopped.
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
    return painted ? marks : std::vector<Mark>{};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path to bin/vantiro> [runs=10]\n", argv[0]);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    QStringList order;
    QMap<QString, std::vector<double>> times;
    QMap<QString, std::vector<double>> rss;
    int failed = 0;
    QTemporaryDir home;
    if (runOnce(program, home, 20000).empty()) {
        std::fprintf(stderr, "the first start never painted its first screen\n");
        return 1;
    }
    for (int i = 0; i < runs; ++i) {
        const std::vector<Mark> marks = runOnce(program, home, 20000);
        if (marks.empty()) {
            ++failed;
            continue;
        }
        std::printf("run %2d:", i + 1);
        for (const Mark& m : marks) {
            if (!order.contains(m.phase))
                order.append(m.phase);
            times[m.phase].push_back(m.ms);
            if (m.rssKib > 0)
                rss[m.phase].push_back(m.rssKib / 1024.0);
            std::printf(" %s=%.1f", qPrintable(m.phase), m.ms);
        }
        std::printf("\n");
    }
    std::printf("\n%-28s %9s %9s %9s %9s\n", "phase (ms since start)", "median", "min", "max", "RSS MB");
    for (const QString& phase : order) {
        const auto& v = times[phase];
        std::printf("%-28s %9.1f %9.1f %9.1f %9.1f\n", qPrintable(phase), median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
                    median(rss.value(phase)));
    }
    if (failed)
        std::printf("\n%d of %d runs never painted their first screen\n", failed, runs);
    return failed == runs ? 1 : 0;
}
