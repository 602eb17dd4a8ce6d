// Every screen the registry holds fits a window 700 and 420 px wide: the window keeps its width and the screen
// asks for no more. The main screen's modules are walked as the shell builds them (a fresh company's administrator
// who works both at the bench and in the field, so every module shows); screens no menu opens (the set-up
// wizard's steps) stand in the window alone.
#include "app_modules.h"
#include "company_factory.h"
#include "dialog_look.h"
#include "screen_test.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "pages/dashboard_page.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include <memory>

namespace {

class LarguraDasTelas : public vt::ScreenTest, public ::testing::WithParamInterface<int>
{
protected:
    static void SetUpTestSuite()
    {
        vt::initOfflineScreenTest();
        registerAppModules();
    }

    void SetUp() override
    {
        ScreenTest::SetUp();
        vt::sqlAsSuperuser("update empresas set modo_os = 'AMBOS' where id = $1", {company.id});
        janela = std::make_unique<QWidget>();
        auto* l = new QVBoxLayout(janela.get());
        l->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override
    {
        janela.reset();
        QTest::qWait(300); // the closed screens' last requests end before the next company signs in
        ScreenTest::TearDown();
    }

    // Layouts and the screens' own width rules run on posted events.
    static void assentar()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }

    // Until the window shows no turning indicator: the screen's first load has answered.
    bool carregado() const
    {
        for (auto* w : janela->findChildren<QWidget*>(QStringLiteral("carregandoIndicator")))
            if (w->isVisible())
                return false;
        for (auto* p : janela->findChildren<QProgressBar*>())
            if (p->isVisible() && p->maximum() == 0)
                return false;
        return true;
    }

    // The screen at 1280 px, then narrowed to the width under test.
    void conferir(QWidget* tela, const QString& nome)
    {
        SCOPED_TRACE(nome.toStdString());
        const int largura = GetParam();
        EXPECT_TRUE(vt::waitUntil([&] { return carregado(); }, "a tela carregada"));
        if (largura == 700) // the wide look once, to compare with the narrow ones
            vt::screenshot(janela.get(), QStringLiteral("largura_1280_%1").arg(nome));
        janela->resize(largura, 800);
        assentar();
        EXPECT_EQ(janela->width(), largura) << "a janela cresceu";
        EXPECT_LE(tela->minimumSizeHint().width(), largura) << "a tela pede mais que a janela";
        // Nothing cut at the right: a scrolling screen's content is no wider than its view (unless it scrolls
        // sideways on purpose), and tabs show their whole names.
        for (QScrollArea* a : tela->findChildren<QScrollArea*>()) {
            if (a->isVisible() && a->widget() && a->widgetResizable() && !a->property("rolagemLateral").toBool()) {
                EXPECT_LE(a->widget()->width(), a->viewport()->width())
                    << "conteudo cortado em " << a->objectName().toStdString();
            }
        }
        for (QTabBar* b : tela->findChildren<QTabBar*>()) {
            if (b->isVisible()) {
                EXPECT_TRUE(b->elideMode() == Qt::ElideNone || b->sizeHint().width() <= b->width())
                    << "abas cortadas em " << b->objectName().toStdString();
            }
        }
        vt::screenshot(janela.get(), QStringLiteral("largura_%1_%2").arg(largura).arg(nome));
        janela->setMinimumSize(0, 0);
        janela->resize(1280, 800);
        assentar();
    }

    std::unique_ptr<QWidget> janela;
};

TEST_P(LarguraDasTelas, cada_tela_registrada_cabe_sem_alargar_a_janela)
{
    const vt::AppLookOn tema; // the widths as the application's theme draws them
    int conferidas = 0;
    for (int i : ModuleRegistry::pageIndexes()) {
        const QString nome = QStringLiteral("%1_%2").arg(i).arg(modulos::titulo(i));
        // A main screen per module: a screen kept in its stack would hold every later one to its width.
        std::unique_ptr<DashboardPage> painel(new DashboardPage);
        janela->layout()->addWidget(painel.get());
        janela->setMinimumSize(0, 0);
        janela->resize(1280, 800);
        janela->show();
        ASSERT_TRUE(vt::waitUntil([&] { return !painel->isLoading(); }, "o painel carregado"));
        if (modulos::existe(i)) {
            painel->openSection(i);
            ASSERT_EQ(painel->currentModule(), i) << nome.toStdString();
            QWidget* tela = painel->pagina(i);
            ASSERT_NE(tela, nullptr) << nome.toStdString();
            EXPECT_NE(tela->objectName(), QStringLiteral("accessDeniedPage")) << nome.toStdString();
            if (i == modulos::kOsBancada) {
                EXPECT_TRUE(painel->menuModulos().contains(i)); // the company works at the bench too
            }
            conferir(tela, nome);
        } else {
            // A screen the wizard embeds: alone in the window, in place of the main screen.
            painel->hide();
            std::unique_ptr<QWidget> tela(ModuleRegistry::createPage(i, nullptr));
            ASSERT_NE(tela, nullptr) << nome.toStdString();
            janela->layout()->addWidget(tela.get());
            conferir(tela.get(), nome);
        }
        ++conferidas;
    }
    // Every module of the catalogue that has a screen, the bench's included.
    EXPECT_GE(conferidas, 31);
}

INSTANTIATE_TEST_SUITE_P(Larguras, LarguraDasTelas, ::testing::Values(700, 420),
                         [](const auto& info) { return std::to_string(info.param); });

} // namespace
