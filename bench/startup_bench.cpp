// Start-up of the real program: from starting `vantiro` to its first screen painted, phase by phase.
// Usage: startup_bench <path to bin/vantiro> [runs=10] [--painel <e-mail> <password file>]
// Run it under the display the user would have (xvfb-run for a headless machine; dbus-run-session to
// include a session bus). The bench keeps its own connection to that display open for the whole run, as a
// desktop's window manager and panel do: an X server left without clients resets, and the next program to
// connect then waits for the keyboard map to be compiled again (about 30-80 ms under Xvfb), which no start
// on a desktop pays. The runs share one data folder without a session, made by an untimed first start
// (key, offline database), so they measure an everyday start that opens on the login screen.
// With --painel each start finds a session of that user (signed in by the bench against the backend the
// program was built for, and kept in the file store, so without a session bus) and opens the main screen; the
// bench waits for its records, lets its first page settle and reports the resident memory there.
// The program writes its phases to the file named by VANTIRO_STARTUP_TRACE (see app/platform/startup_trace.h).

#include "build_config.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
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

struct Painel
{
    QString email;
    QString passwordFile;
};

// Resident memory of a running process, in MiB (0 when unknown).
double residentMib(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Signs the user in at the program's backend and leaves the session where the program's file store keeps it.
bool storeSession(const Painel& painel, const QTemporaryDir& home)
{
    QFile pw(painel.passwordFile);
    if (!pw.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(painel.passwordFile));
        return false;
    }
    const QUrl url(QString::fromUtf8(buildconfig::supabaseUrl));
    const int port = url.port(443);
    QStringList args{QStringLiteral("-sf"),
                     QStringLiteral("-X"),
                     QStringLiteral("POST"),
                     QStringLiteral("-H"),
                     QStringLiteral("apikey: ") + QString::fromUtf8(buildconfig::supabaseAnonKey),
                     QStringLiteral("-H"),
                     QStringLiteral("Content-Type: application/json"),
                     QStringLiteral("--data-binary"),
                     QStringLiteral("@-")};
    if (url.host().endsWith(QLatin1String(".localhost")) || url.host() == QLatin1String("localhost"))
        args << QStringLiteral("--resolve") << QStringLiteral("%1:%2:127.0.0.1").arg(url.host()).arg(port);
    if (*buildconfig::caFile)
        args << QStringLiteral("--cacert") << QString::fromUtf8(buildconfig::caFile);
    args << url.toString() + QStringLiteral("/auth/v1/token?grant_type=password");
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    const QJsonObject body{{QStringLiteral("email"), painel.email},
                           {QStringLiteral("password"), QString::fromUtf8(pw.readAll()).trimmed()}};
    curl.write(QJsonDocument(body).toJson(QJsonDocument::Compact));
    curl.closeWriteChannel();
    curl.waitForFinished(20000);
    const QByteArray session = curl.readAllStandardOutput();
    if (curl.exitCode() != 0 || !QJsonDocument::fromJson(session).object().contains(QLatin1String("expires_at"))) {
        std::fprintf(stderr, "sign-in at %s failed\n", buildconfig::supabaseUrl);
        return false;
    }
    const QString key =
        QStringLiteral("sb-") + url.host().section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
    const QString dir = home.filePath(QStringLiteral("data/Morvek/vantiro/secrets"));
    QDir().mkpath(dir);
    QFile out(
        dir + QLatin1Char('/') +
        QString::fromLatin1(key.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    return out.open(QIODevice::WriteOnly) && out.write(session) == session.size();
}

// One start: the phases in the order written, or none when the first screen never came. With a signed-in
// user the last mark is the main screen settled, with the program's resident memory then ("tela-principal").
std::vector<Mark> runOnce(const QString& program, const QTemporaryDir& home, int timeoutMs,
                          const std::optional<Painel>& painel)
{
    const QString trace = home.filePath(QStringLiteral("trace.txt"));
    QFile::remove(trace);
    if (painel && !storeSession(*painel, home))
        return {};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTIRO_STARTUP_TRACE"), trace);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    if (painel)
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // the session is in the file store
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
            painted = painted || (painel ? parts[0] == "painel-carregado" : parts[0].startsWith("pintado:"));
        }
    }
    if (!painted) {
        // Say how it ended, for a start that fails only now and then.
        const QString last = marks.empty() ? QStringLiteral("none") : marks.back().phase;
        if (p.state() == QProcess::NotRunning)
            std::fprintf(stderr, "a start ended before its first screen: exit code %d, status %d, last mark %s\n",
                         p.exitCode(), int(p.exitStatus()), qPrintable(last));
        else
            std::fprintf(stderr, "a start showed no first screen in %d ms; last mark %s\n", timeoutMs,
                         qPrintable(last));
    }
    if (painted && painel) {
        // The first module page loads its own data after the records: let it come and be drawn.
        QThread::msleep(3000);
        marks.push_back({QStringLiteral("tela-principal"), double(nowUs() - started) / 1000.0,
                         long(residentMib(p.processId()) * 1024)});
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
    QGuiApplication app(argc, argv); // holds the display connection (see above)
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path to bin/vantiro> [runs=10]\n", argv[0]);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    std::optional<Painel> painel;
    for (int i = 3; i + 2 < argc; ++i)
        if (QByteArray(argv[i]) == "--painel")
            painel = Painel{QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2])};

    QStringList order;
    QMap<QString, std::vector<double>> times;
    QMap<QString, std::vector<double>> rss;
    int failed = 0;
    QTemporaryDir home;
    if (runOnce(program, home, 20000, painel).empty()) {
        std::fprintf(stderr, "the first start never painted its first screen\n");
        return 1;
    }
    for (int i = 0; i < runs; ++i) {
        const std::vector<Mark> marks = runOnce(program, home, 20000, painel);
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
