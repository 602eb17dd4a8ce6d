// vantiro: creates the application and its main window, loads the application library `app` from the
// "data" folder beside the executable, hands it the window and the start arguments, and runs the loop.

#include "runner_rules.h"
#ifdef Q_OS_WIN
#include "win32_platform.h"
#include <QAbstractNativeEventFilter>
#endif

#include <QApplication>
#include <QFontDatabase>
#include <QLibrary>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#ifdef VANTIRO_FONTCONFIG
#include <fontconfig/fontconfig.h>
#include <thread>
#endif

namespace {

using AppEntry = int (*)(QWidget* window, int argc, char** argv);

#ifdef Q_OS_WIN
class TitleBarFilter final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "windows_generic_MSG")
            win32::handleNativeMessage(message);
        return false;
    }
};
#endif

std::vector<std::string> startArguments()
{
#ifdef Q_OS_WIN
    return win32::commandLineArguments();
#else
    std::vector<std::string> args;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        const std::u16string_view text(reinterpret_cast<const char16_t*>(all[i].utf16()), size_t(all[i].size()));
        args.push_back(runner::utf16ToUtf8(text));
    }
    return args;
#endif
}

// 1280 x 720 at 10,10 for a 96 DPI monitor, scaled to the DPI of the monitor nearest the origin.
void placeWindow(QMainWindow& window)
{
    QScreen* screen = QGuiApplication::screenAt(QPoint(10, 10));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const unsigned dpi = screen ? unsigned(screen->logicalDotsPerInch() * ratio) : 96;
    const runner::WindowRect r = runner::scaleForDpi({10, 10, 1280, 720}, dpi);
    // Qt places windows in device-independent pixels.
    window.setGeometry(int(r.x / ratio), int(r.y / ratio), int(r.width / ratio), int(r.height / ratio));
}

// The runner's own start-up phases for bench/startup_bench (same format as the application's trace).
void mark(const char* phase)
{
    static const QByteArray file = qgetenv("VANTIRO_STARTUP_TRACE");
    if (file.isEmpty())
        return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (FILE* f = std::fopen(file.constData(), "a")) {
        std::fprintf(f, "%s %lld 0\n", phase, static_cast<long long>(us));
        std::fclose(f);
    }
}

// A windowed program has no console to read: the reason goes to a message box as well as to standard error.
void reportFailure(const QString& text)
{
    std::fprintf(stderr, "vantiro: %s\n", qPrintable(text));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Morvek - Calvetra"),
                    QStringLiteral("Não foi possível iniciar o aplicativo."), QMessageBox::Ok);
    box.setInformativeText(text);
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    win32::setUpConsole();
    win32::initializeCom();
#endif
    mark("processo");
    QApplication app(argc, argv);
    mark("qapplication");
#ifdef VANTIRO_FONTCONFIG
    // fontconfig reads its configuration and font caches, and Qt then lists the fonts, when the first text is
    // laid out: several milliseconds. Done on a thread of its own (QFontDatabase is thread-safe) while the
    // window is made and the library loaded, the first screen finds them ready. Not before the application
    // object, which sets the locale that fontconfig reads its numbers with.
    std::jthread fontConfig([] {
        FcInit();
        QFontDatabase::families();
    });
#endif
    QApplication::setApplicationName(QStringLiteral("vantiro"));
    QApplication::setOrganizationName(QStringLiteral("Morvek"));
    const std::vector<std::string> args = startArguments();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Morvek - Calvetra"));
    placeWindow(window);
    window.winId(); // the native window, still hidden
    if (!window.windowHandle()) {
        std::fprintf(stderr, "vantiro: the main window could not be created\n");
        return 1;
    }
#ifdef Q_OS_WIN
    TitleBarFilter titleBar;
    app.installNativeEventFilter(&titleBar);
    win32::applyTitleBarTheme(reinterpret_cast<void*>(window.winId()));
#endif

    mark("janela");
    QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/data/app"));
    const auto entry = reinterpret_cast<AppEntry>(library.resolve("vantiro_app_main"));
    if (!entry) {
        reportFailure(QStringLiteral("A biblioteca do aplicativo não pôde ser carregada: ") + library.errorString());
        return 1;
    }
#ifdef VANTIRO_FONTCONFIG
    fontConfig.join();
#endif
    std::vector<char*> appArgv;
    std::vector<std::string> storage = args;
    for (auto& a : storage)
        appArgv.push_back(a.data());
    appArgv.push_back(nullptr);
    const int started = entry(&window, int(storage.size()), appArgv.data());
    if (started != 0)
        return started;

    // The library has laid out its first screen, so the first frame drawn is a complete one.
    window.showMaximized();
    mark("exibida");
    const int code = app.exec();
#ifdef Q_OS_WIN
    win32::uninitializeCom();
#endif
    return code;
}
