// A session that opens every screen of the main menu and then ends the application leaves no Qt warning about
// an object owned twice (held by a shared pointer and also deleted by its parent or directly). The session runs
// in a child process, so the application's own exit (QApplication and the statics going) is part of it.
#include "app_modules.h"
#include "company_factory.h"
#include "qt_test_support.h"
#include "screen_test.h"
#include "tests_of_file.h"

#include "backend/supabase_client.h"
#include "pages/dashboard_page.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char kSessao[] = "--sessao-completa";
constexpr int kDonoDuplo = 3;

// In the child: the warning ends it with its own exit code, whenever it comes (the last part of exit included).
void pararNoDonoDuplo(QtMsgType tipo, const QMessageLogContext&, const QString& texto)
{
    std::fprintf(stderr, "%s\n", qPrintable(texto));
    if (tipo != QtDebugMsg && tipo != QtInfoMsg && texto.contains(QLatin1String("shared QObject"))) {
        std::fflush(stderr);
        std::_Exit(kDonoDuplo);
    }
}

// Signs in as a fresh company's administrator, opens every module the menu offers, then closes the window.
int sessaoCompleta(int argc, char** argv)
{
    qInstallMessageHandler(pararNoDonoDuplo);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    vt::initScreenTestClient();
    const vt::TestCompany empresa = vt::createCompany();
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(vt::q(empresa.admin.email),
                                                                      vt::q(empresa.admin.password)));
    registerAppModules();
    auto janela = std::make_unique<QWidget>();
    QPointer<DashboardPage> painel = new DashboardPage(janela.get());
    janela->resize(1280, 800);
    janela->show();
    if (!vt::waitUntil([&] { return painel && !painel->isLoading(); }, "painel carregado"))
        return 1;
    const QList<int> modulos = painel->menuModulos();
    std::fprintf(stderr, "modulos visitados: %d\n", int(modulos.size()));
    for (int i : modulos) {
        painel->openSection(i);
        // Each screen starts its loads; they answer before the next screen opens, as a user's clicks would.
        QTest::qWait(400);
    }
    painel->openSection(0);
    QTest::qWait(200);
    janela.reset();
    return modulos.size() > 5 ? 0 : 2;
}

TEST(Saida, visitar_todas_as_telas_e_sair_sem_objeto_de_dono_duplo)
{
    QProcess filho;
    filho.setProcessChannelMode(QProcess::SeparateChannels);
    filho.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kSessao)});
    ASSERT_TRUE(filho.waitForStarted());
    ASSERT_TRUE(filho.waitForFinished(vt::kWaitDeadlineMs * 3));
    const QString saida = QString::fromUtf8(filho.readAllStandardError());
    EXPECT_EQ(filho.exitStatus(), QProcess::NormalExit) << saida.toStdString();
    EXPECT_NE(filho.exitCode(), kDonoDuplo) << saida.toStdString();
    EXPECT_EQ(filho.exitCode(), 0) << saida.toStdString();
    EXPECT_FALSE(saida.contains(QLatin1String("shared QObject"))) << saida.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && qstrcmp(argv[1], kSessao) == 0)
        return sessaoCompleta(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return vt::runTests();
}
