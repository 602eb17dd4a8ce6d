/*
 * Answers whether a link can be opened and opens it through the desktop, unless a function set by
 * setForTests answers instead. The two hooks are independent, and an empty one restores the
 * system's behaviour.
 */
#include "url_launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace {
std::function<bool(const QUrl&)> g_canOpen;
std::function<bool(const QUrl&)> g_open;
} // namespace

void UrlLauncher::setForTests(std::function<bool(const QUrl&)> canOpen, std::function<bool(const QUrl&)> open)
{
    g_canOpen = std::move(canOpen);
    g_open = std::move(open);
}

bool UrlLauncher::canOpen(const QUrl& url)
{
    if (g_canOpen)
        return g_canOpen(url);
    const QString scheme = url.scheme().toLower();
    // These common schemes are accepted without looking up a handler.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
        scheme == QLatin1String("tel") || scheme == QLatin1String("file"))
        return true;
#ifdef Q_OS_WIN
    return QSettings(QStringLiteral("HKEY_CLASSES_ROOT\\") + scheme, QSettings::NativeFormat)
        .contains(QStringLiteral("URL Protocol"));
#else
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return false;
    QProcess p;
    p.start(xdgMime,
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    // The caller blocks here for up to three seconds; a query that fails to start or runs longer
    // counts as no handler.
    if (!p.waitForFinished(3000))
        return false;
    // xdg-mime prints the default handler's desktop file, or nothing when there is none.
    return !p.readAllStandardOutput().trimmed().isEmpty();
#endif
}

bool UrlLauncher::open(const QUrl& url)
{
    if (g_open)
        return g_open(url);
    return QDesktopServices::openUrl(url);
}
