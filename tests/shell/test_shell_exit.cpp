// A session that opens every screen of the main menu and then closes the application leaves no Qt warning
// about objects owned twice (a shared object also deleted by its parent, or deleted directly).
#include "screen_test.h"

#include "agenda/module.h"
#include "anotacoes/module.h"
#include "bancada/module.h"
#include "clientes/module.h"
#include "empresa/module.h"
#include "equipe/module.h"
#include "ordens/module.h"
#include "pages/dashboard_page.h"
#include "pages/shell_pages.h"
#include "privacidade/module.h"

#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QMutex travaAvisos;
QStringList avisos;
QtMessageHandler anterior = nullptr;

void guardarAviso(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto)
{
    if (tipo != QtDebugMsg && tipo != QtInfoMsg) {
        QMutexLocker trava(&travaAvisos);
        avisos.append(texto);
    }
    if (anterior)
        anterior(tipo, contexto, texto);
}

QStringList avisosDeDonoDuplo()
{
    QMutexLocker trava(&travaAvisos);
    return avisos.filter(QStringLiteral("shared QObject"));
}

// The application's list (app/main.cpp): every module of the main screen.
void registrarModulos()
{
    registerShellPages();
    registerOrdensModule();
    registerBancadaModule();
    registerClientesModule();
    registerEquipeModule();
    registerEmpresaModule();
    registerAnotacoesModule();
    registerPrivacidadeModule();
    registerAgendaModule();
}

class Saida : public vt::ScreenTest
{
};

TEST_F(Saida, visitar_todas_as_telas_e_fechar_sem_aviso_de_dono_duplo)
{
    anterior = qInstallMessageHandler(guardarAviso);
    registrarModulos();
    auto window = std::make_unique<QWidget>();
    QPointer<DashboardPage> d = new DashboardPage(window.get());
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(vt::waitUntil([&] { return d && !d->isLoading(); }, "painel carregado"));
    const QList<int> modulos = d->menuModulos();
    ASSERT_GT(modulos.size(), 5);
    for (int i : modulos) {
        SCOPED_TRACE(i);
        d->openSection(i);
        EXPECT_EQ(d->currentModule(), i);
        // Each screen starts its loads; let them answer before the next one opens.
        QTest::qWait(300);
    }
    d->openSection(0);
    QTest::qWait(300);
    window.reset();
    // What the pages handed to deleteLater goes now, as at the end of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(avisosDeDonoDuplo(), QStringList());
    qInstallMessageHandler(anterior);
}

} // namespace
