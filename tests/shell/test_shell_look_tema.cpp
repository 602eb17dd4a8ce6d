// The environment ribbon and the theme of the fields and the date picker.

#include "shell_look.h"

#include "pages/environment_banner.h"
#include "pages/pdf_document_preview_page.h"
#include "platform/pdf_layout.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/seletor_data.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

#include "qt_test_support.h"

#include <gtest/gtest.h>

// ---- environment ribbon ------------------------------------------------------------------------------------

namespace {

// The one ribbon of a window (failing when there is none or more than one).
EnvironmentBanner* faixaUnica(QWidget* janela)
{
    const auto faixas = janela->findChildren<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(faixas.size(), 1) << janela->objectName().toStdString();
    return faixas.isEmpty() ? nullptr : faixas.first();
}

// Every visible button of `linha` lies outside the ribbon's square.
void botoesForaDaFaixa(QWidget* janela, QWidget* linha)
{
    EnvironmentBanner* faixa = faixaUnica(janela);
    ASSERT_NE(faixa, nullptr);
    int vistos = 0;
    for (QAbstractButton* b : linha->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(janela) || b->window() != janela)
            continue;
        ++vistos;
        const QRect r(b->mapTo(janela, QPoint(0, 0)), b->size());
        EXPECT_FALSE(r.intersects(faixa->geometry()))
            << janela->objectName().toStdString() << ": " << b->objectName().toStdString() << " "
            << b->text().toStdString();
    }
    EXPECT_GT(vistos, 0) << linha->objectName().toStdString();
}

} // namespace

// Outside production each window has one ribbon at its corner, however often it is shown, and no button of
// its title row (nor of the row below it) lies under the ribbon: the main window's app bar, a page's title
// row with its actions, the document preview's "Compartilhar" and a dialog's close button.
TEST(Faixa, uma_por_janela_e_fora_dos_botoes_das_linhas_de_titulo)
{
    Theme::apply(*qApp);
    EnvironmentBanner::installFor(QStringLiteral("local"), nullptr);
    const auto fim = qScopeGuard([] { EnvironmentBanner::installFor(QStringLiteral("producao"), nullptr); });

    QWidget janela;
    janela.setObjectName(QStringLiteral("janelaPrincipal"));
    auto* l = new QVBoxLayout(&janela);
    l->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* acoes = nullptr;
    QWidget* titulo = PageParts::appBar(&janela, QStringLiteral("Anotações"), nullptr, &acoes);
    acoes->addWidget(new QPushButton(QStringLiteral("Nova anotacao")));
    acoes->addWidget(PageParts::iconButton(QStringLiteral("refresh"), QStringLiteral("Atualizar"),
                                           QStringLiteral("atualizar"), titulo));
    l->addWidget(titulo);
    // What comes under the title row: a banner with its button at the right end, like the offline one.
    auto* abaixo = new QWidget(&janela);
    abaixo->setObjectName(QStringLiteral("linhaAbaixo"));
    auto* al = new QHBoxLayout(abaixo);
    al->setContentsMargins(12, 6, 12, 6);
    al->addWidget(new QLabel(QStringLiteral("Sem conexão"), abaixo), 1);
    al->addWidget(new QPushButton(QStringLiteral("Sincronizar"), abaixo));
    l->addWidget(abaixo);
    l->addStretch(1);
    janela.resize(900, 640);
    janela.show();
    QApplication::processEvents();
    botoesForaDaFaixa(&janela, titulo);
    botoesForaDaFaixa(&janela, abaixo);

    pdf::Document doc;
    doc.add(pdf::text(QStringLiteral("Recibo"), pdf::Font(14, true)));
    PdfDocumentPreviewPage previa(QStringLiteral("OS 42"), QStringLiteral("os_42.pdf"), doc.render().bytes,
                                  std::nullopt, std::nullopt, std::nullopt);
    previa.setObjectName(QStringLiteral("previa"));
    for (const int largura : {560, 900}) {
        previa.resize(largura, 700);
        previa.show();
        QApplication::processEvents();
        botoesForaDaFaixa(&previa, previa.findChild<QWidget*>(QStringLiteral("tituloBar")));
    }
    capturar(&previa, "previa_documento_faixa");

    ThemedDialog dialogo(QStringLiteral("Editar agendamento"), &janela);
    dialogo.setObjectName(QStringLiteral("dialogo"));
    dialogo.addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    dialogo.addText(QStringLiteral("Texto do diálogo."));
    dialogo.addButton(QStringLiteral("OK"), ThemedDialog::Role::Primary);
    for (int vez = 0; vez < 3; ++vez) { // shown again and again: still one ribbon
        dialogo.show();
        QApplication::processEvents();
        dialogo.hide();
    }
    dialogo.show();
    QApplication::processEvents();
    QWidget* cabecalho = dialogo.titleLabel()->parentWidget();
    botoesForaDaFaixa(&dialogo, cabecalho);
    faixaUnica(&janela);
    capturar(&janela, "faixa_janela");
    capturar(&dialogo, "faixa_dialogo");
}

// ---- fields ------------------------------------------------------------------------------------------

// A combo box in the theme: every picture the style sheet names is there to draw, and a closed box stands as
// tall as the line edit beside it.
TEST(Tema, caixa_de_selecao_no_tema_das_caixas_de_texto)
{
    Theme::apply(*qApp);
    static const QRegularExpression url(QStringLiteral(R"(url\(([^)]+)\))"));
    int imagens = 0;
    for (auto it = url.globalMatch(Theme::styleSheet()); it.hasNext(); ++imagens) {
        const QString caminho = it.next().captured(1);
        EXPECT_FALSE(QIcon(caminho).pixmap(24, 24).isNull()) << caminho.toStdString();
    }
    EXPECT_GE(imagens, 2);

    QWidget janela;
    QPalette branco = janela.palette();
    branco.setColor(QPalette::Window, Qt::white);
    janela.setPalette(branco);
    janela.setAutoFillBackground(true);
    auto* l = new QVBoxLayout(&janela);
    l->setContentsMargins(24, 20, 24, 20);
    auto* texto = new QLineEdit(QStringLiteral("JOÃO DA SILVA"), &janela);
    auto* combo = new QComboBox(&janela);
    combo->addItems({QStringLiteral("ABERTA"), QStringLiteral("EM ANDAMENTO"), QStringLiteral("CONCLUIDA")});
    auto* desligado = new QComboBox(&janela);
    desligado->addItem(QStringLiteral("Sem contas cadastradas"));
    desligado->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(texto), static_cast<QWidget*>(combo), static_cast<QWidget*>(desligado)})
        l->addWidget(w);
    janela.resize(360, 260);
    janela.show();
    QApplication::processEvents();
    EXPECT_EQ(combo->height(), texto->height());
    EXPECT_EQ(desligado->height(), texto->height());
    combo->setFocus();
    capturar(&janela, "tema_caixa_de_selecao");
    combo->showPopup();
    QWidget* lista = combo->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lista));
    capturar(lista, "tema_caixa_de_selecao_aberta");
    combo->hidePopup();
}

namespace {

// The darkest grey of the pixels inside a rectangle of a picture (its text, on a light ground).
int tomMaisEscuro(const QImage& img, const QRect& r)
{
    int menor = 255;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            menor = qMin(menor, qGray(img.pixel(x, y)));
    return menor;
}

} // namespace

// What cannot be used looks so: a menu entry switched off is drawn in grey beside the dark enabled ones, and the
// date picker's days of the months around the one shown are greyed too.
TEST(Tema, entradas_desligadas_e_dias_de_outro_mes_em_cinza)
{
    Theme::apply(*qApp);
    QMenu menu;
    QAction* ligada = menu.addAction(QStringLiteral("Editar"));
    QAction* desligada = menu.addAction(QStringLiteral("Coletar assinatura"));
    desligada->setEnabled(false);
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage img = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal escala = img.devicePixelRatio();
    auto area = [&](QAction* a) {
        const QRect r = menu.actionGeometry(a);
        return QRect(qRound(r.x() * escala), qRound(r.y() * escala), qRound(r.width() * escala),
                     qRound(r.height() * escala)) &
               img.rect();
    };
    const int tomLigada = tomMaisEscuro(img, area(ligada));
    const int tomDesligada = tomMaisEscuro(img, area(desligada));
    capturar(&menu, "tema_menu_com_entrada_desligada");
    menu.close();
    EXPECT_LT(tomLigada, 80);
    EXPECT_GT(tomDesligada, tomLigada + 60) << "ligada " << tomLigada << ", desligada " << tomDesligada;

    QCalendarWidget calendario;
    calendario.setFirstDayOfWeek(Qt::Monday);
    calendario.setSelectedDate(QDate(2026, 12, 16)); // shows 30 November before 1 December
    auto* vista = calendario.findChild<QAbstractItemView*>();
    ASSERT_NE(vista, nullptr);
    QAbstractItemModel* modelo = vista->model();
    std::optional<QColor> foraDoMes, doMes;
    for (int linha = 0; linha < modelo->rowCount() && !(foraDoMes && doMes); ++linha)
        for (int coluna = 0; coluna < modelo->columnCount(); ++coluna) {
            const QModelIndex i = modelo->index(linha, coluna);
            const QString dia = i.data().toString();
            const QColor cor = i.data(Qt::ForegroundRole).value<QBrush>().color();
            if (dia == QLatin1String("30") && !doMes && !foraDoMes)
                foraDoMes = cor;
            else if (dia == QLatin1String("1") && !doMes)
                doMes = cor;
        }
    ASSERT_TRUE(foraDoMes && doMes);
    EXPECT_GT(qGray(foraDoMes->rgb()), qGray(doMes->rgb()) + 60);
}

// The date picker's month button on the blue bar: its text and the arrow saying it opens a list are both drawn
// light, nothing darker than the bar itself.
TEST(SeletorData, mes_e_seta_da_barra_claros_sobre_o_azul)
{
    Theme::apply(*qApp);
    QWidget janela;
    janela.resize(700, 600);
    janela.show();
    auto tarefa = escolherData(&janela, QDate(2026, 12, 16));
    QDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* x = qobject_cast<QDialog*>(w); x && x->isVisible() && x->objectName() == "seletorData")
                    d = x;
            return d != nullptr;
        },
        vt::kWaitDeadlineMs));
    auto* mes = d->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(mes, nullptr);
    QApplication::processEvents();
    // Drawn on the bar, whose blue the button lets through.
    QWidget* barra = mes->parentWidget();
    const QImage img = barra->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int azul = qGray(img.pixel(1, 1));
    EXPECT_GE(tomMaisEscuro(img, mes->geometry() & img.rect()), azul - 8) << "azul " << azul;
    capturar(d, "seletor_data");
    d->reject();
    EXPECT_EQ(vt::wait(std::move(tarefa)), std::nullopt);
}
