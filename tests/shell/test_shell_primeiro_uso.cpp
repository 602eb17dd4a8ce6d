// A brand-new company's first look: its administrator opens every screen of the menu, on a laptop and on a small
// screen, before anything was recorded. Each screen opens on its empty state: no error (message bar or dialog),
// no number the empty data would spoil ("NaN", "R$ -0,00"). With VANTIRO_SCREENSHOT_DIR, each as a user sees it.
#include "app_modules.h"
#include "dialog_look.h"
#include "screen_test.h"

#include "core/modulos.h"
#include "pages/dashboard_page.h"
#include "platform_ui/message_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

class PrimeiroUso : public vt::ScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        vt::initOfflineScreenTest();
        registerAppModules();
    }

    void TearDown() override
    {
        janela.reset();
        QTest::qWait(300); // the closed screens' last requests end before the next company signs in
        ScreenTest::TearDown();
    }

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

    // Every text the screen shows: labels, buttons, fields and table cells.
    QStringList textosVisiveis() const
    {
        QStringList r;
        for (auto* l : janela->findChildren<QLabel*>())
            if (l->isVisible())
                r << l->text();
        for (auto* b : janela->findChildren<QAbstractButton*>())
            if (b->isVisible())
                r << b->text();
        for (auto* e : janela->findChildren<QLineEdit*>())
            if (e->isVisible())
                r << e->text();
        for (auto* t : janela->findChildren<QTableWidget*>()) {
            if (!t->isVisible())
                continue;
            for (int i = 0; i < t->rowCount(); ++i)
                for (int j = 0; j < t->columnCount(); ++j)
                    if (auto* it = t->item(i, j))
                        r << it->text();
        }
        return r;
    }

    // Plain one-line labels whose text runs past what shows of them (their own width, or the part their parents
    // leave in view): cut without an ellipsis.
    QStringList cortados() const
    {
        QStringList r;
        for (auto* l : janela->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text()) ||
                l->text().contains(u'\n'))
                continue;
            const QRect inteiro(l->mapTo(janela.get(), QPoint(0, 0)), l->size());
            QRect visto = inteiro & janela->rect();
            for (QWidget* p = l->parentWidget(); p && p != janela.get(); p = p->parentWidget())
                visto &= QRect(p->mapTo(janela.get(), QPoint(0, 0)), p->size());
            if (visto.height() < inteiro.height())
                continue; // scrolled partly out of view
            const QRect texto = l->contentsRect().translated(inteiro.topLeft());
            const int largura = std::min(texto.right(), visto.right()) - texto.left() + 1;
            if (l->fontMetrics().horizontalAdvance(l->text()) > largura + 1)
                r << l->objectName() + QStringLiteral(": ") + l->text();
        }
        return r;
    }

    std::unique_ptr<QWidget> janela;
};

TEST_F(PrimeiroUso, cada_tela_abre_vazia_sem_erro_nem_numero_estragado)
{
    const vt::AppLookOn tema;
    vt::sqlAsSuperuser("update empresas set modo_os = 'AMBOS' where id = $1", {company.id});
    janela = std::make_unique<QWidget>();
    auto* l = new QVBoxLayout(janela.get());
    l->setContentsMargins(0, 0, 0, 0);
    auto* painel = new DashboardPage;
    l->addWidget(painel);
    janela->resize(1366, 768);
    janela->show();
    ASSERT_TRUE(vt::waitUntil([&] { return !painel->isLoading(); }, "o painel carregado"));
    const QRegularExpression estragado(QStringLiteral(R"(\bnan\b|\binf\b|-\s*0,00|R\$\s*-0\b)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QList<int> modulos = painel->menuModulos();
    EXPECT_GT(modulos.size(), 20);
    for (int i : modulos) {
        const QString nome = QStringLiteral("%1_%2").arg(i).arg(modulos::titulo(i));
        SCOPED_TRACE(nome.toStdString());
        janela->resize(1366, 768);
        painel->openSection(i);
        ASSERT_EQ(painel->currentModule(), i);
        EXPECT_TRUE(vt::waitUntil([&] { return carregado(); }, "a tela carregada"));
        QTest::qWait(50);
        for (const QSize tamanho : {QSize(1366, 768), QSize(1024, 700)}) {
            janela->resize(tamanho);
            for (int k = 0; k < 4; ++k)
                QApplication::processEvents();
            vt::screenshot(janela.get(), QStringLiteral("primeiro_uso_%1_%2").arg(tamanho.width()).arg(nome));
            for (const QString& t : textosVisiveis())
                EXPECT_FALSE(estragado.match(t).hasMatch()) << t.toStdString();
            for (const QString& t : cortados())
                ADD_FAILURE() << "texto cortado: " << t.toStdString();
        }
        // A first visit shows the screen's tutorial; any other window is an error the user did not ask for.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                if (d->objectName() != QLatin1String("appTutorialDialog"))
                    ADD_FAILURE() << "dialogo aberto: " << d->windowTitle().toStdString();
                d->reject();
            }
        }
        EXPECT_NE(MessageBar::lastKind(), MessageBar::Kind::Error) << MessageBar::lastText().toStdString();
        MessageBar::show(QString());
    }
}

} // namespace
