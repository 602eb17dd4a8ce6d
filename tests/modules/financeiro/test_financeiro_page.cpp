// The expenses and receivables screens against the test backend: a new monthly series, a copy, the quick
// expense and a payment written once in their account; the receipt; both layouts around 700 px.
#include "catalogo_screen.h"
#include "erros_que_somem.h"
#include "screen_test.h"

#include "core/tutorial_service.h"
#include "financeiro/contas_receber_page.h"
#include "financeiro/despesas_page.h"
#include "financeiro/financeiro_page.h"
#include "financeiro/financeiro_ui.h"
#include "financeiro/formas_pagamento_page.h"
#include "financeiro/recebimento_conta_dialog.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using vt::q;
using vt::screenshot;
using vt::waitUntil;

// The open dialog of that name, once shown.
template <typename T = QDialog> T* dialogo(const QString& nome)
{
    // Filled in by the polling lambda below, which captures it by reference. It stays null when
    // the wait runs out, so callers check the result before using it.
    T* achado = nullptr;
    waitUntil(
        [&] {
            // The dialogs are found among the application's top-level windows because the page
            // methods that open them do not hand them back here. A window of the right name but
            // another type casts to null, and the wait goes on.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == nome && w->isVisible())
                    achado = qobject_cast<T*>(w);
            return achado != nullptr;
        },
        "dialogo");
    return achado;
}

// Picks a day in the calendar the date button opens.
void escolherDia(QWidget* dlg, const QString& botao, const QDate& dia)
{
    // The button is looked up as a plain QWidget, so only its object name matters and not its
    // class.
    QTest::mouseClick(dlg->findChild<QWidget*>(botao), Qt::LeftButton);
    QDialog* seletor = dialogo(QStringLiteral("seletorData"));
    // A fatal assertion leaves only the function it stands in. When the picker does not open, this
    // helper returns and the calling test continues with the date unchanged.
    ASSERT_NE(seletor, nullptr);
    seletor->findChild<QCalendarWidget*>()->setSelectedDate(dia);
    seletor->accept();
    // Lets the event loop run, so that the chosen day has reached the form before the caller goes
    // on.
    QTest::qWait(50);
}

// Gives the first column of the first row, and an empty string both for no row and for null. It
// runs as the superuser, whom row access rules do not hold back, so each query has to name the
// company or the record it means.
std::string valor(const std::string& sql, const std::vector<std::string>& p)
{
    const auto rows = vt::sqlAsSuperuser(sql, p);
    return rows.empty() || rows[0].begin()->is_null() ? std::string() : rows[0].begin()->get<std::string>();
}

class DespesasTela : public vt::PageScreenTest<DespesasPage>
{
protected:
    static void SetUpTestSuite() { vt::initScreenTestClient(); }
    void SetUp() override
    {
        vt::PageScreenTest<DespesasPage>::SetUp();
        TutorialService::complete(QStringLiteral("cadastro_despesas"));
        // The only active account of the company, which the payment tests choose or expect to be
        // proposed.
        conta = valor("insert into contas (empresa_id, nome) values ($1, 'CAIXA') returning id::text", {company.id});
        // The starting point of the tests in this fixture: 100 in total with 40 paid, so 60 is
        // open and the status is PARCIAL. The due date in 2099 keeps it from being overdue, and it
        // has no account.
        aluguel = valor("insert into despesas (empresa_id, descricao, valor_total, valor_pago, status, vencimento, "
                        "data_despesa, categoria) values ($1, 'ALUGUEL', 100, 40, 'PARCIAL', '2099-01-10', "
                        "'2099-01-01', 'MATERIAL') returning id::text",
                        {company.id});
    }
    std::string conta, aluguel;
};

// Each error of the expense, quick expense, payment, receipt and payment method forms goes as soon as its field is
// valid (a paid amount above the total once it is 0, a lowered total once it is back to what was paid), not at the
// next save; the others stay. The card fee refuses
// "1.500" as every number field does.
TEST_F(DespesasTela, AFieldsErrorGoesOnceTheFieldIsValid)
{
    page = showPage(std::make_unique<DespesasPage>(), 1000, 720);
    ASSERT_EQ(page->despesasFiltradas().size(), 1);
    // The fixture completes only the tutorial of the expenses page. The payment methods page is
    // used here as well, so its own is completed too.
    TutorialService::complete(QStringLiteral("cadastro_formas_pagamento"));
    FormasPagamentoPage formas;
    // Used where a freshly opened form is already invalid because its required text is empty, so
    // nothing has to be spoiled first.
    const auto nada = [](QWidget*) {};
    // Each entry names the form, the error label, the expected text, the step that makes the field
    // wrong and the step that mends it. The "edicao" entry has one more step, which types 35,
    // still below the 40,00 already paid.
    const std::vector<vt::CampoComErro> tabela = {
        {"despesa", "erroDescricao", "Informe a descrição", nada, vt::digitar("descricaoDespesa", "agua")},
        {"despesa", "vencimentoDespesaErro", "Data inválida", vt::digitar("vencimentoDespesa", "30/02/2030"),
         vt::digitar("vencimentoDespesa", "28/02/2030")},
        {"despesa", "erroValorPago", "O valor pago não pode ser maior que o total (R$ 80,00)",
         [](QWidget* w) {
             // The total is typed first so that the paid amount of 100 is measured against 80, the
             // figure that the message names.
             vt::digitar("valorTotalDespesa", "80")(w);
             vt::digitar("valorPagoDespesa", "100")(w);
         },
         vt::digitar("valorPagoDespesa", "0")},
        {"edicao", "erroValorTotal", "O total não pode ser menor que o valor já pago (R$ 40,00)",
         vt::digitar("valorTotalDespesa", "30"), vt::digitar("valorTotalDespesa", "40"),
         vt::digitar("valorTotalDespesa", "35")},
        {"despesa", "erroQuantidade", "Informe uma quantidade de 1 a 120",
         [](QWidget* w) {
             // The quantity belongs to the series, so the box is ticked before it is typed. 0 lies
             // just under the accepted range of 1 to 120.
             w->findChild<QCheckBox*>(QStringLiteral("gerarSubsequentes"))->setChecked(true);
             vt::digitar("quantidadeDespesas", "0")(w);
         },
         vt::digitar("quantidadeDespesas", "3")},
        {"rapida", "erroDescricaoRapida", "Informe a descrição.", nada, vt::digitar("descricaoRapida", "gas")},
        {"rapida", "erroValorRapida", "Informe um valor maior que zero.", vt::digitar("valorRapida", "0"),
         vt::digitar("valorRapida", "10")},
        {"pagamento", "erroValorPagamento", "Use 1500 ou 1.500,00", vt::digitar("valorPagamento", "1.500"),
         vt::digitar("valorPagamento", "10")},
        {"recebimento", "erroValorRecebido", "Informe um valor recebido maior que zero.",
         vt::digitar("valorRecebido", "0"), vt::digitar("valorRecebido", "10")},
        {"recebimento", "erroDataRecebimento", "Data inválida", vt::digitar("dataRecebimento", "31/02/2030"),
         vt::digitar("dataRecebimento", "28/02/2030")},
        {"forma", "nomeFormaErro", "Informe o nome da forma de pagamento", nada, vt::digitar("nomeForma", "pix")},
        {"forma", "taxaPercentualErro", "Use 1,5 ou 15", vt::digitar("taxaPercentual", "1.500"),
         vt::digitar("taxaPercentual", "1,5")},
        {"forma", "taxaFixaErro", "Informe um valor valido, 0 ou maior", vt::digitar("taxaFixa", "1,2,3"),
         vt::digitar("taxaFixa", "0,50")},
    };
    // Maps a dialog's object name to that of its save button. The payment method form is not
    // listed because it is a CatalogoForm and gives its button through botaoSalvar().
    const QMap<QString, QString> salvar = {{"despesaRapidaDialog", "lancarRapida"},
                                           {"formDespesa", "salvarDespesa"},
                                           {"pagamentoDespesa", "salvarPagamento"},
                                           {"recebimentoDialog", "confirmarRecebimento"}};
    // The helper walks through the table and is given three callbacks: one opens the form of a
    // given name, one presses its save button and one closes it.
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string& nome) -> QWidget* {
            if (nome == "despesa")
                page->abrirFormulario();
            else if (nome == "edicao")
                page->abrirFormulario(page->despesasFiltradas().first());
            else if (nome == "rapida")
                page->abrirFormularioRapido();
            else if (nome == "pagamento")
                page->abrirPagamento(page->despesasFiltradas().first());
            // A new expense and an edit share the dialog name "formDespesa"; they differ only in
            // whether abrirFormulario was given a row.
            if (nome == "despesa" || nome == "edicao" || nome == "rapida" || nome == "pagamento")
                return dialogo(nome == "despesa" || nome == "edicao" ? QStringLiteral("formDespesa")
                               : nome == "rapida"                    ? QStringLiteral("despesaRapidaDialog")
                                                                     : QStringLiteral("pagamentoDespesa"));
            if (nome == "recebimento") {
                // The receipt dialog is built directly from a small hand-made row, so no
                // receivable has to exist. The expense's id merely fills the id field. The page is
                // its parent and so owns it.
                auto* d = new RecebimentoContaDialog(
                    QJsonObject{{"id", q(aluguel)}, {"valor_total", 100}, {"valor_recebido", 0}},
                    QStringLiteral("MARIA"), QJsonArray(), page.get());
                d->show();
                return d;
            }
            // Connected before show(), because the load that showing the page starts could
            // otherwise finish unseen. The form is opened only once the list is there.
            QSignalSpy carregou(&formas, &CatalogoPage::carregamentoConcluido);
            formas.show();
            EXPECT_TRUE(waitUntil([&] { return carregou.count() > 0; }));
            return vt::abrirFormulario(&formas);
        },
        [&](const std::string& nome, QWidget* w) {
            // The cast is sound because a widget under the name "forma" comes only from
            // vt::abrirFormulario on the payment methods page.
            if (nome == "forma")
                static_cast<CatalogoForm*>(w)->botaoSalvar()->click();
            else
                QTest::mouseClick(w->findChild<QPushButton*>(salvar.value(w->objectName())), Qt::LeftButton);
        },
        [&](const std::string&, QWidget* w) {
            // A dialog may be deleted when it closes. QPointer turns null in that case, so the
            // wait below accepts either a deleted or a hidden dialog and never touches a dead
            // pointer.
            const QPointer<QWidget> aberto(w);
            static_cast<QDialog*>(w)->reject();
            EXPECT_TRUE(waitUntil([&] { return !aberto || !aberto->isVisible(); }));
        });
    // Only the rent from SetUp may be left: none of the saves pressed on invalid forms has written
    // an expense.
    EXPECT_EQ(valor("select count(*) from despesas where empresa_id = $1", {company.id}), "1");
}

// A total lowered under what was already paid is said under "Valor total" before anything is sent, naming what was
// paid; lowered to what was paid it is saved. A paid amount raised past it is said under its own
// field too.
TEST_F(DespesasTela, ATotalLoweredUnderWhatWasPaidIsSaidUnderTheTotalBeforeSaving)
{
    // Changed before the page is built, so the row that the form opens from already carries 60 as
    // paid.
    vt::sqlAsSuperuser("update despesas set valor_pago = 60 where id = $1", {aluguel});
    page = showPage(std::make_unique<DespesasPage>(), 1000, 720);
    ASSERT_EQ(page->despesasFiltradas().size(), 1);
    page->abrirFormulario(page->despesasFiltradas().first());
    QDialog* form = dialogo(QStringLiteral("formDespesa"));
    ASSERT_NE(form, nullptr);
    // The amount named under the total is the smaller of the stored 60 and the one typed as paid:
    // typing 55 gives R$ 55,00, and typing 70 keeps R$ 60,00. In the last case 70 is also above
    // the new total of 50, so both fields show an error. 59,99 misses the limit by one cent.
    const struct
    {
        const char *total, *pago;
        const char *erroTotal, *erroPago;
    } casos[] = {
        {"50", "60", "O total não pode ser menor que o valor já pago (R$ 60,00)", ""},
        {"59,99", "60", "O total não pode ser menor que o valor já pago (R$ 60,00)", ""},
        {"50", "55", "O total não pode ser menor que o valor já pago (R$ 55,00)", ""},
        {"50", "70", "O total não pode ser menor que o valor já pago (R$ 60,00)",
         "O valor pago não pode ser maior que o total (R$ 50,00)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.total) + " " + c.pago);
        vt::digitarCampo(form->findChild<QLineEdit*>(QStringLiteral("valorTotalDespesa")), QString::fromUtf8(c.total));
        vt::digitarCampo(form->findChild<QLineEdit*>(QStringLiteral("valorPagoDespesa")), QString::fromUtf8(c.pago));
        // Empties the bar before each save, because the first two cases expect the same sentence
        // and an old one would pass for a new one.
        MessageBar::show(QString());
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvarDespesa")), Qt::LeftButton);
        EXPECT_EQ(vt::erroVisivel(form, QStringLiteral("erroValorTotal")), QString::fromUtf8(c.erroTotal));
        EXPECT_EQ(vt::erroVisivel(form, QStringLiteral("erroValorPago")), QString::fromUtf8(c.erroPago));
        EXPECT_TRUE(vt::erroSobOCampo(form->findChild<QLineEdit*>(QStringLiteral("valorTotalDespesa")),
                                      form->findChild<QLabel*>(QStringLiteral("erroValorTotal"))));
        // When both fields are wrong, the bar carries the error of the total and not that of the
        // paid amount.
        EXPECT_EQ(MessageBar::lastText(), QString::fromUtf8(c.erroTotal));
        EXPECT_TRUE(form->isVisible());
    }
    screenshot(form, QStringLiteral("despesa_total_abaixo_do_pago"));
    // After the four refused saves the row still holds its original total, so none of them reached
    // the table.
    EXPECT_EQ(valor("select valor_total || ' ' || valor_pago from despesas where id = $1", {aluguel}), "100.00 60.00");

    // Equal amounts are the limit that must be let through: a total of 60 with 60 paid is a
    // settled expense and not an error.
    vt::digitarCampo(form->findChild<QLineEdit*>(QStringLiteral("valorTotalDespesa")), QStringLiteral("60"));
    vt::digitarCampo(form->findChild<QLineEdit*>(QStringLiteral("valorPagoDespesa")), QStringLiteral("60"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvarDespesa")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Despesa atualizada com sucesso."; }))
        << vt::ScreenTest::message().toStdString();
    EXPECT_EQ(valor("select valor_total || ' ' || valor_pago from despesas where id = $1", {aluguel}), "60.00 60.00");
}

// The expense's dates typed either way; an impossible one is refused under its field, said in the message bar,
// and nothing is written until it is mended.
TEST_F(DespesasTela, DatesTypedAndAnImpossibleOneRefused)
{
    page = showPage(std::make_unique<DespesasPage>(), 1000, 720);
    page->abrirFormulario();
    QDialog* form = dialogo(QStringLiteral("formDespesa"));
    ASSERT_NE(form, nullptr);
    form->findChild<QLineEdit*>(QStringLiteral("descricaoDespesa"))->setText(QStringLiteral("agua"));
    form->findChild<QLineEdit*>(QStringLiteral("valorTotalDespesa"))->setText(QStringLiteral("80"));
    auto* vencimento = form->findChild<QLineEdit*>(QStringLiteral("vencimentoDespesa"));
    auto* pagamento = form->findChild<QLineEdit*>(QStringLiteral("dataPagamentoDespesa"));
    // Eight digits without separators are read as day, month and year, and the field puts in the
    // slashes itself.
    vt::digitarCampo(vencimento, QStringLiteral("31012030"));
    EXPECT_EQ(vencimento->text(), QStringLiteral("31/01/2030"));
    // February has no 30th, so the text has the right shape but names no real day. Only the date
    // check can refuse it.
    vt::digitarCampo(pagamento, QStringLiteral("30/02/2030"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvarDespesa")), Qt::LeftButton);
    auto* erro = form->findChild<QLabel*>(QStringLiteral("dataPagamentoDespesaErro"));
    ASSERT_TRUE(waitUntil([&] { return erro->isVisible(); }));
    EXPECT_EQ(erro->text(), QStringLiteral("Data inválida"));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Data inválida"));
    // The description was typed as "agua" and is stored in capitals, so the query must look for
    // AGUA. Searching for the typed form would give 0 even if the row had been written.
    EXPECT_EQ(valor("select count(*)::text from despesas where empresa_id = $1 and descricao = 'AGUA'", {company.id}),
              "0");
    // Only the faulty date is retyped; the rest of the form keeps its contents after the refusal.
    // A day that could also be a month shows the order, since it must be stored as 5 February and
    // not 2 May.
    vt::digitarCampo(pagamento, QStringLiteral("05/02/2030"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvarDespesa")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Despesa cadastrada com sucesso."; }));
    EXPECT_EQ(valor("select vencimento::text || ' ' || data_pagamento::text from despesas where empresa_id = $1 and "
                    "descricao = 'AGUA'",
                    {company.id}),
              "2030-01-31 2030-02-05");
}

// The four ways of writing an expense run one after another on the same page. Each later step
// waits until the page has finished loading, because it starts from the rows or lists that the
// earlier save caused to be read again.
TEST_F(DespesasTela, NewSeriesCopyQuickExpenseAndPaymentAreWrittenOnce)
{
    page = showPage(std::make_unique<DespesasPage>(), 1000, 720);
    ASSERT_EQ(page->despesasFiltradas().size(), 1);
    // The rent is the only expense so far: 100 in total less 40 paid.
    EXPECT_DOUBLE_EQ(page->totais().aberto, 60);
    screenshot(page.get(), QStringLiteral("despesas_1000"));

    // A monthly series of three from 31/01/2030.
    page->abrirFormulario();
    QDialog* form = dialogo(QStringLiteral("formDespesa"));
    ASSERT_NE(form, nullptr);
    form->findChild<QLineEdit*>(QStringLiteral("descricaoDespesa"))->setText(QStringLiteral("internet"));
    form->findChild<QLineEdit*>(QStringLiteral("valorTotalDespesa"))->setText(QStringLiteral("1.234,56"));
    // The 31st is chosen on purpose, since February lacks that day and the series has to deal with
    // it.
    escolherDia(form, QStringLiteral("vencimentoDespesaCalendario"), QDate(2030, 1, 31));
    form->findChild<QCheckBox*>(QStringLiteral("gerarSubsequentes"))->setChecked(true);
    form->findChild<QLineEdit*>(QStringLiteral("quantidadeDespesas"))->setText(QStringLiteral("3"));
    screenshot(form, QStringLiteral("despesa_nova"));
    // Paid above the total is said under its field before saving; nothing is written.
    auto* pago = form->findChild<QLineEdit*>(QStringLiteral("valorPagoDespesa"));
    // The first amount is one cent above the total of 1.234,56 and the second is far above it, so
    // both the exact limit and a gross error are covered.
    for (const char* acima : {"1.234,57", "2469"}) {
        SCOPED_TRACE(acima);
        pago->setText(QString::fromLatin1(acima));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvarDespesa")), Qt::LeftButton);
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("erroValorPago"))->text(),
                  "O valor pago não pode ser maior que o total (R$ 1.234,56)");
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(valor("select count(*) from despesas where empresa_id = $1 and descricao = 'INTERNET'", {company.id}),
              "0");
    // The same dialog is kept and only the paid amount is corrected, so the series saved next
    // still uses the date and quantity entered before.
    pago->setText(QStringLiteral("0"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvarDespesa")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Despesas cadastradas com sucesso."; }));
    // February 2030 ends on the 28th, so the second date is pulled back to it, yet the third is 31
    // March again. The months are therefore counted from the first due date; counting from the
    // previous one would give 28 March. Each expense carries the full amount, not a third of it.
    EXPECT_EQ(valor("select string_agg(vencimento::text || ' ' || valor_total, ',' order by vencimento) "
                    "from despesas where empresa_id = $1 and descricao = 'INTERNET'",
                    {company.id}),
              "2030-01-31 1234.56,2030-02-28 1234.56,2030-03-31 1234.56");

    // A copy of the rent keeps its category (no longer among the active ones) and starts unpaid.
    ASSERT_TRUE(waitUntil([&] { return !page->carregando(); }));
    // The list now holds the rent and the three new expenses, so the source is chosen by
    // description and not by position.
    QJsonObject fonte;
    for (const auto& d : page->despesasFiltradas())
        if (d.value("descricao") == "ALUGUEL")
            fonte = d;
    page->abrirFormulario(fonte, true);
    form = dialogo(QStringLiteral("formDespesa"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("descricaoDespesa"))->text(), "COPIA DE ALUGUEL");
    EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("categoriaDespesa"))->currentText(), "MATERIAL");
    // The rent has 40 paid, but the copy must not inherit it.
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("valorPagoDespesa"))->text(), "0");
    screenshot(form, QStringLiteral("despesa_copia"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvarDespesa")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Despesa cadastrada com sucesso."; }));
    // The copy is found through duplicado_de_id, which links it to the rent it was made from. Its
    // status is PENDENTE, not the PARCIAL of the source.
    EXPECT_EQ(valor("select categoria || ' ' || status || ' ' || valor_pago from despesas where duplicado_de_id = $1",
                    {aluguel}),
              "MATERIAL PENDENTE 0.00");

    // The quick expense: a bad amount is refused under the field, then it goes in paid.
    ASSERT_TRUE(waitUntil([&] { return !page->carregando(); }));
    page->abrirFormularioRapido();
    QDialog* rapida = dialogo(QStringLiteral("despesaRapidaDialog"));
    ASSERT_NE(rapida, nullptr);
    rapida->findChild<QLineEdit*>(QStringLiteral("descricaoRapida"))->setText(QStringLiteral("combustivel"));
    rapida->findChild<QLineEdit*>(QStringLiteral("valorRapida"))->setText(QStringLiteral("-5"));
    QTest::mouseClick(rapida->findChild<QPushButton*>(QStringLiteral("lancarRapida")), Qt::LeftButton);
    // The visible error label proves the refusal of the negative amount, and the dialog stays open
    // for the next two amounts.
    EXPECT_TRUE(rapida->findChild<QLabel*>(QStringLiteral("erroValorRapida"))->isVisible());
    // "1.500": 1500 or 1,50? Refused under the field, never stored as R$ 1,50.
    rapida->findChild<QLineEdit*>(QStringLiteral("valorRapida"))->setText(QStringLiteral("1.500"));
    QTest::mouseClick(rapida->findChild<QPushButton*>(QStringLiteral("lancarRapida")), Qt::LeftButton);
    EXPECT_EQ(rapida->findChild<QLabel*>(QStringLiteral("erroValorRapida"))->text(), "Use 1500 ou 1.500,00");
    EXPECT_TRUE(rapida->isVisible());
    rapida->findChild<QLineEdit*>(QStringLiteral("valorRapida"))->setText(QStringLiteral("80,50"));
    screenshot(rapida, QStringLiteral("despesa_rapida"));
    QTest::mouseClick(rapida->findChild<QPushButton*>(QStringLiteral("lancarRapida")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Despesa lançada com sucesso."; }));
    // The quick form asks for no paid amount or payment date here: the whole 80,50 is stored as
    // paid, and on the same day as the expense.
    EXPECT_EQ(valor("select status || ' ' || valor_pago || ' ' || (data_pagamento = data_despesa) from despesas "
                    "where empresa_id = $1 and descricao = 'COMBUSTIVEL'",
                    {company.id}),
              "PAGO 80.50 true");

    // A payment of the rest into the account: the rent is paid and the ledger shows it once, under the account.
    ASSERT_TRUE(waitUntil([&] { return !page->carregando(); }));
    // The row is picked again from the reloaded list, so the payment starts from current values
    // and not from the copy taken earlier.
    for (const auto& d : page->despesasFiltradas())
        if (d.value("descricao") == "ALUGUEL")
            fonte = d;
    page->abrirPagamento(fonte);
    QDialog* pagamento = dialogo(QStringLiteral("pagamentoDespesa"));
    ASSERT_NE(pagamento, nullptr);
    // The dialog proposes what is still open, 100 less the 40 already paid.
    EXPECT_EQ(pagamento->findChild<QLineEdit*>(QStringLiteral("valorPagamento"))->text(), "60,00");
    auto* contas = pagamento->findChild<QComboBox*>(QStringLiteral("contaPagamento"));
    // Accounts are selected by id, held as item data, and not by their place in the list.
    contas->setCurrentIndex(contas->findData(q(conta)));
    screenshot(pagamento, QStringLiteral("despesa_pagamento"));
    QTest::mouseClick(pagamento->findChild<QPushButton*>(QStringLiteral("salvarPagamento")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Pagamento lançado com sucesso."; }));
    EXPECT_EQ(valor("select valor_pago || ' ' || status from despesas where id = $1", {aluguel}), "100.00 PAGO");
    // One entry of 60.00 means that the payment was entered once: a second entry would give 2 and
    // 120.00, and booking the whole expense would give 100.00.
    EXPECT_EQ(valor("select count(*) || ' ' || sum(valor) from lancamentos_financeiros where origem_id = $1 "
                    "and conta_id = $2",
                    {aluguel, conta}),
              "1 60.00");
}

// A payment above the open balance is asked about, naming both amounts, also when it is within the expense's
// total: "Corrigir valor" keeps the dialog with nothing written; agreeing pays the open balance, and the stored
// totals add up to the expense. An account switched off since is still offered, named so, but an active one is
// proposed and booked.
TEST_F(DespesasTela, APaymentAboveTheOpenBalanceIsAskedAndSettlesOnlyTheBalance)
{
    const std::string antiga = valor(
        "insert into contas (empresa_id, nome, ativo) values ($1, 'COFRE', false) returning id::text", {company.id});
    // The expense is tied to the inactive account before the page loads, so the dialog has a
    // reason to offer COFRE at all.
    vt::sqlAsSuperuser("update despesas set conta_id = $2 where id = $1", {aluguel, antiga});
    page = showPage(std::make_unique<DespesasPage>(), 1000, 720);
    ASSERT_EQ(page->despesasFiltradas().size(), 1);
    page->abrirPagamento(page->despesasFiltradas().first());
    QDialog* pagamento = dialogo(QStringLiteral("pagamentoDespesa"));
    ASSERT_NE(pagamento, nullptr);
    auto* contas = pagamento->findChild<QComboBox*>(QStringLiteral("contaPagamento"));
    // CAIXA is selected although the expense itself points to COFRE, because an inactive account
    // is not proposed.
    EXPECT_EQ(contas->currentText(), "CAIXA");
    // The suffix is only part of the label; the item data is still the plain id of the account, so
    // choosing it would book to the right one.
    EXPECT_EQ(contas->itemData(contas->findText("COFRE (conta inativa)")).toString(), q(antiga));
    auto* salvar = pagamento->findChild<QPushButton*>(QStringLiteral("salvarPagamento"));
    // Above the total of 100,00, and above the 60,00 open though within the total.
    for (const auto& [digitado, escrito] : {std::pair{"1234,50", "R$ 1.234,50"}, std::pair{"80,00", "R$ 80,00"}}) {
        SCOPED_TRACE(digitado);
        pagamento->findChild<QLineEdit*>(QStringLiteral("valorPagamento"))->setText(QString::fromUtf8(digitado));
        // Each pass starts from a clean state, since the assertion below expects exactly one
        // question and would also count that of the pass before.
        Dialogs::clearAnswers();
        Dialogs::answerNext(0); // "Corrigir valor"
        QTest::mouseClick(salvar, Qt::LeftButton);
        ASSERT_EQ(Dialogs::askedForTests(), QStringList{QStringLiteral("Valor maior que o saldo")});
        EXPECT_EQ(Dialogs::askedTextsForTests().last(),
                  QStringLiteral("O valor pago (%1) é maior que o saldo aberto (R$ 60,00). Lançar R$ 60,00 e "
                                 "quitar o saldo?")
                      .arg(QString::fromUtf8(escrito)));
        // Gives a payment sent by mistake the time to reach the database, so that the unchanged
        // row below means something.
        QTest::qWait(100);
        EXPECT_TRUE(pagamento->isVisible());
        EXPECT_EQ(valor("select valor_pago || ' ' || status from despesas where id = $1", {aluguel}), "40.00 PARCIAL");
    }

    // The field still holds 80,00 from the last pass. Agreeing must therefore book 60 and not the
    // typed amount.
    Dialogs::answerNext(1); // "Lançar R$ 60,00"
    QTest::mouseClick(salvar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Pagamento lançado com sucesso."; }));
    // 40 paid before plus the balance of 60 makes 100. Booking the typed 80 would have left 120
    // paid on an expense of 100.
    EXPECT_EQ(valor("select valor_pago || ' ' || status from despesas where id = $1", {aluguel}), "100.00 PAGO");
    // The 40,00 paid before keeps a row of its own; the payment is the balance only.
    EXPECT_EQ(valor("select count(*) || ' ' || sum(valor) from despesa_pagamentos where despesa_id = $1 "
                    "and operacao_id is not null",
                    {aluguel}),
              "1 60.00");
    // The entry stands under CAIXA, the proposed account, and not under the COFRE that the expense
    // pointed to.
    EXPECT_EQ(valor("select count(*) || ' ' || sum(valor) from lancamentos_financeiros where origem_id = $1 "
                    "and conta_id = $2",
                    {aluguel, conta}),
              "1 60.00");
    ASSERT_TRUE(waitUntil([&] { return !page->carregando(); }));
    EXPECT_DOUBLE_EQ(page->totais().aberto, 0);
}

// A delete that touches no row is not an error for the database, so the page has to notice it. Two
// such cases are tried: a row that is already gone and a row that belongs to another company.
TEST_F(DespesasTela, DeletingAnExpenseGoneOrHiddenByTheRulesIsAnErrorNotASuccess)
{
    page = showPage(std::make_unique<DespesasPage>(), 1000, 720);
    ASSERT_EQ(page->despesasFiltradas().size(), 1);
    // Kept from the loaded list so that the page can still be asked to delete the row after it is
    // gone from the table.
    const QJsonObject carregada = page->despesasFiltradas().first();
    const vt::TestCompany outra = vt::createCompany();
    const std::string alheia = valor("insert into despesas (empresa_id, descricao, valor_total) values ($1, "
                                     "'ALHEIA', 10) returning id::text",
                                     {outra.id});
    // Both cases give the same sentence, so the user is not told whether a hidden record exists.
    const QString erro = QStringLiteral("Erro ao excluir despesa: Exception: Despesa não encontrada ou sem "
                                        "permissão para excluí-la.");
    // Deleted elsewhere after the list was read.
    vt::sqlAsSuperuser("delete from despesas where id = $1", {aluguel});
    // The question comes before the delete is tried, so it has to be answered with a yes for the
    // error to appear at all.
    Dialogs::answerNext(1);
    vt::wait(page->confirmarExclusao(carregada));
    EXPECT_EQ(vt::ScreenTest::message(), erro);
    // Another company's, which the access rules hide: an error, and the row stays.
    QJsonObject oculta = carregada;
    // The row is a copy of the loaded one with only its id exchanged, which makes the page ask for
    // the deletion of an expense it was never given.
    oculta.insert(QStringLiteral("id"), q(alheia));
    Dialogs::answerNext(1);
    vt::wait(page->confirmarExclusao(oculta));
    EXPECT_EQ(vt::ScreenTest::message(), erro);
    // Read as the superuser, who sees the rows of both companies. Read as the first company's
    // user, the row would be hidden, and a count of 0 would prove nothing.
    EXPECT_EQ(valor("select count(*)::text from despesas where id = $1", {alheia}), "1");
}

TEST_F(DespesasTela, NarrowWindowFoldsTheFilters)
{
    // The two widths on either side of the limit: 699 is still compact and 700 is already wide.
    for (int largura : {699, 700}) {
        page = showPage(std::make_unique<DespesasPage>(), largura, 720);
        EXPECT_EQ(page->compacta(), largura < 700);
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("filtrosDespesasMobile"))->isVisible(), largura < 700);
        // Compact: "Rápida" on the button, the totals a 72-px strip of four 142-px cards that scrolls sideways.
        EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("despesaRapida"))->text(),
                  largura < 700 ? QStringLiteral("Rápida") : QStringLiteral("Despesa rápida"));
        // The strip exists in both layouts, so it is looked up outside the branch below.
        auto* faixa = page->findChild<QScrollArea*>(QStringLiteral("faixaTotaisDespesas"));
        ASSERT_NE(faixa, nullptr);
        const QList<QFrame*> cartoes = faixa->widget()->findChildren<QFrame*>(QStringLiteral("cartaoTotal"));
        ASSERT_EQ(cartoes.size(), 4);
        if (largura < 700) {
            EXPECT_EQ(faixa->height(), 72);
            for (QFrame* c : cartoes)
                EXPECT_EQ(c->width(), 142);
            EXPECT_EQ(cartoes[0]->y(), cartoes[3]->y()); // one line
            // Narrower than the four cards, the strip scrolls sideways instead of wrapping them.
            page->resize(420, 720);
            // The resize only takes effect on the cards once the layout has been processed, so the
            // positions are read after that.
            QApplication::processEvents();
            EXPECT_EQ(cartoes[0]->y(), cartoes[3]->y());
            // Four cards of 142 px need at least 568 px, more than a window of 420 px can show.
            // The content must then be wider than its viewport, while the cards keep their width
            // and their single line.
            EXPECT_GT(faixa->widget()->width(), faixa->viewport()->width());
            EXPECT_EQ(cartoes[3]->width(), 142);
        } else {
            // In the wide layout the cards grow to share the row instead of keeping a fixed width,
            // and nothing is left to scroll.
            EXPECT_GT(cartoes[0]->width(), 142);
            EXPECT_LE(faixa->widget()->width(), faixa->viewport()->width());
        }
        screenshot(page.get(), QStringLiteral("despesas_%1").arg(largura));
        // The old page is destroyed before the next one is built, so lookups and pictures concern
        // one page at a time.
        page.reset();
    }
}

class ReceberTela : public vt::PageScreenTest<ContasReceberPage>
{
protected:
    static void SetUpTestSuite() { vt::initScreenTestClient(); }
};

TEST_F(ReceberTela, AReceiptIsRecordedOnceAndBothLayoutsShowTheOpenTotal)
{
    const std::string cliente =
        valor("insert into clientes (empresa_id, nome) values ($1, 'MARIA') returning id::text", {company.id});
    const std::string conta =
        valor("insert into contas (empresa_id, nome) values ($1, 'BANCO') returning id::text", {company.id});
    // 200 in total with 50 already received leaves 150 open, the figure that the page and the
    // receipt dialog have to agree on.
    const std::string cr = valor("insert into contas_receber (empresa_id, cliente_id, descricao, vencimento, "
                                 "valor_total, valor_recebido) values ($1, $2, 'SERVICO', '2030-05-10', 200, 50) "
                                 "returning id::text",
                                 {company.id, cliente});
    // Were this cancelled amount of 80 counted, the open total would read 230 instead of 150.
    valor("insert into contas_receber (empresa_id, cliente_id, descricao, vencimento, valor_total, status) "
          "values ($1, $2, 'CANCELADA', '2030-05-11', 80, 'CANCELADO') returning id::text",
          {company.id, cliente});
    for (int largura : {699, 700}) {
        page = showPage(std::make_unique<ContasReceberPage>(), largura, 720);
        EXPECT_EQ(page->compacta(), largura < 700);
        EXPECT_DOUBLE_EQ(page->totalAberto(), 150); // the cancelled row left out
        // Compact: the period's limits fold under "Filtrar por período", closed at first, one under the other.
        auto* dobra = page->findChild<QPushButton*>(QStringLiteral("abrirPeriodoReceber"));
        auto* de = page->findChild<QPushButton*>(QStringLiteral("filtroDeReceber"));
        auto* ate = page->findChild<QPushButton*>(QStringLiteral("filtroAteReceber"));
        ASSERT_TRUE(dobra && de && ate);
        // The fold button and the two limits exist at both widths; what changes is which of them
        // can be seen before any click.
        EXPECT_EQ(dobra->isVisible(), largura < 700);
        EXPECT_EQ(de->isVisible(), largura >= 700);
        if (largura < 700) {
            EXPECT_EQ(dobra->text(), QStringLiteral("Filtrar por período"));
            dobra->click();
            QApplication::processEvents();
            EXPECT_TRUE(de->isVisible());
            // The positions are translated into the page's coordinates, because y() alone is
            // relative to each button's own parent. A larger value lies further down.
            EXPECT_GT(ate->mapTo(page.get(), QPoint()).y(), de->mapTo(page.get(), QPoint()).y());
        }
        screenshot(page.get(), QStringLiteral("contas_receber_%1").arg(largura));
        // Only the narrow page is dropped. The wide one is kept for the receipt that follows.
        if (largura == 699)
            page.reset();
    }
    page->abrirRecebimento(page->contasFiltradas().at(0));
    QDialog* dlg = dialogo(QStringLiteral("recebimentoDialog"));
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->findChild<QLineEdit*>(QStringLiteral("valorRecebido"))->text(), "150,00");
    // 80 is less than the 150 open, so this is a partial receipt: no question is asked and the
    // record stays open.
    dlg->findChild<QLineEdit*>(QStringLiteral("valorRecebido"))->setText(QStringLiteral("80"));
    auto* contas = dlg->findChild<QComboBox*>(QStringLiteral("contaRecebimento"));
    contas->setCurrentIndex(contas->findData(q(conta)));
    screenshot(dlg, QStringLiteral("recebimento"));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("confirmarRecebimento")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Recebimento registrado com sucesso."; }));
    // 50 received before plus 80 makes 130 of 200, hence PARCIAL.
    EXPECT_EQ(valor("select valor_recebido || ' ' || status from contas_receber where id = $1", {cr}),
              "130.00 PARCIAL");
    // The amount booked is this receipt alone. The 50 already on the record when it was inserted
    // must not appear under the chosen account.
    EXPECT_EQ(valor("select count(*) || ' ' || sum(valor) from lancamentos_financeiros where origem_id = $1 "
                    "and status = 'RECEBIDO' and conta_id = $2",
                    {cr, conta}),
              "1 80.00");
}

// A receipt above the open balance is asked about the same way, also when it is within the total; agreeing
// receives the open balance only. The receivable's account switched off since is proposed no more, and is booked
// only once picked.
TEST_F(ReceberTela, AReceiptAboveTheOpenBalanceIsAskedAndReceivesOnlyTheBalance)
{
    const std::string cliente =
        valor("insert into clientes (empresa_id, nome) values ($1, 'MARIA') returning id::text", {company.id});
    valor("insert into contas (empresa_id, nome) values ($1, 'BANCO') returning id::text", {company.id});
    const std::string antiga = valor(
        "insert into contas (empresa_id, nome, ativo) values ($1, 'COFRE', false) returning id::text", {company.id});
    // Tied to the inactive COFRE from the start, so that proposing BANCO below is a decision of
    // the dialog and not just the only choice left.
    const std::string cr = valor("insert into contas_receber (empresa_id, cliente_id, descricao, vencimento, "
                                 "valor_total, valor_recebido, conta_id) values ($1, $2, 'SERVICO', '2030-05-10', "
                                 "200, 50, $3) returning id::text",
                                 {company.id, cliente, antiga});
    page = showPage(std::make_unique<ContasReceberPage>(), 1000, 720);
    page->abrirRecebimento(page->contasFiltradas().at(0));
    QDialog* dlg = dialogo(QStringLiteral("recebimentoDialog"));
    ASSERT_NE(dlg, nullptr);
    auto* contas = dlg->findChild<QComboBox*>(QStringLiteral("contaRecebimento"));
    EXPECT_EQ(contas->currentText(), "BANCO");
    // Picked by hand, which is the one way for the inactive account to be booked; the last check
    // of this test looks for the receipt there.
    contas->setCurrentIndex(contas->findText("COFRE (conta inativa)"));
    auto* receber = dlg->findChild<QPushButton*>(QStringLiteral("confirmarRecebimento"));
    // Above the total of 200,00, and above the 150,00 open though within the total.
    for (const auto& [digitado, escrito] : {std::pair{"1.500,00", "R$ 1.500,00"}, std::pair{"180,00", "R$ 180,00"}}) {
        SCOPED_TRACE(digitado);
        dlg->findChild<QLineEdit*>(QStringLiteral("valorRecebido"))->setText(QString::fromUtf8(digitado));
        Dialogs::clearAnswers();
        Dialogs::answerNext(0);
        QTest::mouseClick(receber, Qt::LeftButton);
        // value(0) gives an empty string when nothing was asked, so a missing question fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(Dialogs::askedTextsForTests().value(0),
                  QStringLiteral("O valor recebido (%1) é maior que o saldo aberto (R$ 150,00). Lançar R$ "
                                 "150,00 e quitar o saldo?")
                      .arg(QString::fromUtf8(escrito)));
        // As in the payment test, a receipt sent in spite of the answer would have time to arrive
        // before the row is read.
        QTest::qWait(100);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(valor("select valor_recebido || ' ' || status from contas_receber where id = $1", {cr}),
                  "50.00 PENDENTE");
    }
    // 180,00 is still in the field, so the agreement has to cut it down to the 150 that is open.
    Dialogs::answerNext(1);
    QTest::mouseClick(receber, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vt::ScreenTest::message() == "Recebimento registrado com sucesso."; }));
    EXPECT_EQ(valor("select valor_recebido || ' ' || status from contas_receber where id = $1", {cr}),
              "200.00 RECEBIDO");
    // operacao_id limits the count to receipts recorded as an operation, which leaves the 50 from
    // the insert out. One row of 150.00 under COFRE shows both the reduced amount and the account
    // picked by hand.
    EXPECT_EQ(valor("select count(*) || ' ' || sum(valor) from conta_receber_recebimentos where conta_receber_id = $1 "
                    "and operacao_id is not null and conta_id = $2",
                    {cr, antiga}),
              "1 150.00");
}

class ResumoTela : public vt::PageScreenTest<FinanceiroPage>
{
protected:
    static void SetUpTestSuite() { vt::initScreenTestClient(); }
};

TEST_F(ResumoTela, APaymentAndAReceiptShowOnceUnderTheirAccountAtEveryWidth)
{
    // The clock is fixed before the page exists, because the period shown at first is the current
    // year. With the real date, the records of 2025 would fall outside it.
    setNow(QDateTime(QDate(2025, 6, 15), QTime(10, 0)));
    const std::string caixa =
        valor("insert into contas (empresa_id, nome) values ($1, 'CAIXA') returning id::text", {company.id});
    const std::string despesa = valor("insert into despesas (empresa_id, descricao, valor_total, vencimento) values "
                                      "($1, 'ALUGUEL', 100, '2025-03-05') returning id::text",
                                      {company.id});
    const std::string receber = valor("insert into contas_receber (empresa_id, descricao, vencimento, valor_total, "
                                      "valor_recebido) values ($1, 'SERVICO AVULSO', '2025-04-10', 90, 0) "
                                      "returning id::text",
                                      {company.id});
    const std::string admin = company.admin.authUserId;
    // The payment goes through the database function as the company's administrator, and not by a
    // direct insert, so the ledger gets its entry the way a real payment does. 60 of 100 is paid,
    // which leaves 40 open.
    ASSERT_TRUE(vt::sqlAsUser(admin,
                              "select public.registrar_pagamento_despesa(gen_random_uuid(), $1::uuid, 60, "
                              "'2025-03-10', $2::uuid)",
                              {despesa, caixa})
                    .ok);
    // The whole 90 is received, so nothing stays open on this record and it contributes a single
    // entry.
    ASSERT_TRUE(vt::sqlAsUser(admin,
                              "select public.registrar_recebimento_conta_receber($1::uuid, 90, '2025-04-02', "
                              "$2::uuid)",
                              {receber, caixa})
                    .ok);
    valor("insert into vendas_balcao (empresa_id, valor_total, data_venda) values ($1, 35, '2025-06-02 22:30-03') "
          "returning id::text",
          {company.id});

    // Starts above any real number of cards, so the first comparison passes. From then on, a
    // narrower page may not hold more cards per line than the wider one before it.
    int porLinha = 99;
    for (int largura : {1000, 800, 600}) {
        page = showPage(std::make_unique<FinanceiroPage>(), largura, 760);
        EXPECT_LE(page->cartoesPorLinha(), porLinha);
        porLinha = page->cartoesPorLinha();
        screenshot(page.get(), QStringLiteral("resumo_%1").arg(largura));
        // The last and narrowest page stays alive for the checks that follow.
        if (largura != 600)
            page.reset();
    }
    // This year: the payment, the open rest, the receipt and the sale, each once.
    ASSERT_EQ(page->filtrados().size(), 4);
    // In: the receipt of 90 and the sale of 35 make 125. Out: the 60 paid. To pay: the 40 left of
    // the rent.
    const FinanceiroRegras::TotaisResumo t = page->totais();
    EXPECT_DOUBLE_EQ(t.entradas, 125);
    EXPECT_DOUBLE_EQ(t.saidas, 60);
    EXPECT_DOUBLE_EQ(t.aPagar, 40);
    // Under the account: the payment once, the receipt once.
    page->campoBusca()->setText(QStringLiteral("caixa"));
    // The search leaves the entries of the CAIXA account. One row for each status shows that the
    // payment and the receipt are not listed both from their own record and from the ledger.
    for (const char* status : {"PAGO", "RECEBIDO"}) {
        page->setStatus(QString::fromLatin1(status));
        EXPECT_EQ(page->filtrados().size(), 1) << status;
    }
    // The status and the search are both undone, so that the count of the next step depends on the
    // period alone.
    page->setStatus(QStringLiteral("TODOS"));
    page->campoBusca()->clear();

    // A start picked in the calendar makes the period custom: from April on, the payment leaves.
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("resumoDe")), Qt::LeftButton);
    QDialog* seletor = dialogo(QStringLiteral("seletorData"));
    ASSERT_NE(seletor, nullptr);
    seletor->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2025, 4, 1));
    seletor->accept();
    // The payment of 10 March and the open rest due on 5 March leave, while the receipt of 2 April
    // and the sale of 2 June stay. The change arrives after the dialog closes, so it is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return page->filtrados().size() == 2; }, "periodo personalizado"));
    // The period box was never touched: picking a start date moves it to the custom period by
    // itself.
    EXPECT_EQ(page->findChild<QComboBox*>(QStringLiteral("filtroPeriodoResumo"))->currentData().toString(),
              QStringLiteral("PERSONALIZADO"));
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("resumoDe"))->text(), QStringLiteral("De 01/04/2025"));
}

// The ledger is read by the page's period: its first and last day in the company's zone (São Paulo, while
// this program runs in UTC) are in, the days around them and another company's entries out; a quick sale
// whose entry lies just outside is not brought back by the merge.
TEST_F(ResumoTela, ThePeriodReadHoldsTheCompanysEntriesOfThePeriodOnly)
{
    // Sets 2025 as the current year, which the dates below are built around.
    setNow(QDateTime(QDate(2025, 6, 15), QTime(10, 0)));
    const vt::TestCompany outra = vt::createCompany();
    // The first and last day of the year, the days just outside them, and one of another company
    // that lies well inside the period, so that only the company can exclude it.
    for (const auto& [empresa, descricao, vencimento] :
         {std::tuple{company.id, "PRIMEIRO", "2025-01-01"}, std::tuple{company.id, "ULTIMO", "2025-12-31"},
          std::tuple{company.id, "ANTES", "2024-12-31"}, std::tuple{company.id, "DEPOIS", "2026-01-01"},
          std::tuple{outra.id, "OUTRA", "2025-06-01"}})
        valor("insert into despesas (empresa_id, descricao, valor_total, vencimento) values ($1, $2, 10, $3) "
              "returning id::text",
              {empresa, descricao, vencimento});
    // The hours are chosen so that UTC gives another date in two cases: 2025-12-31 23:50-03 is
    // already 2026 in UTC but must be in, and 2024-12-31 23:50-03 is already 2025 in UTC but must
    // be out.
    for (const auto& [empresa, quando] :
         {std::pair{company.id, "2025-01-01 00:10-03"}, std::pair{company.id, "2025-12-31 23:50-03"},
          std::pair{company.id, "2024-12-31 23:50-03"}, std::pair{company.id, "2026-01-01 00:10-03"},
          std::pair{outra.id, "2025-06-01 12:00-03"}})
        valor("insert into vendas_balcao (empresa_id, valor_total, data_venda) values ($1, 20, $2) returning id::text",
              {empresa, quando});

    // The other company's expense and sale, both in the period, are in its ledger (2025-06-01).
    ASSERT_EQ(valor("select count(*)::text from lancamentos_financeiros where empresa_id = $1 "
                    "and data_lancamento = '2025-06-01'",
                    {outra.id}),
              "2");
    page = showPage(std::make_unique<FinanceiroPage>(), 1000, 760);
    // Reads lancamentos(), that is, what was fetched, and not what the filter lets through, so a
    // row fetched without need is noticed. Sorting makes the comparison independent of the order
    // in which rows arrive.
    const auto lidos = [&] {
        QStringList out;
        for (const auto& v : page->lancamentos()) {
            const QJsonObject e = v.toObject();
            out << e.value(QStringLiteral("data_lancamento")).toString() + QLatin1Char(' ') +
                       e.value(QStringLiteral("origem")).toString();
        }
        out.sort();
        return out;
    };
    EXPECT_EQ(lidos(), (QStringList{"2025-01-01 DESPESA", "2025-01-01 VENDA_RAPIDA", "2025-12-31 DESPESA",
                                    "2025-12-31 VENDA_RAPIDA"}));
    EXPECT_EQ(page->filtrados().size(), 4);

    // "Todos" holds more than was read: it reads again, everything of this company.
    QSignalSpy carregou(page.get(), &FinanceiroPage::carregamentoConcluido);
    // The rows outside 2025 were not fetched before, so a filter alone could not show them. The
    // spy is connected first in order to catch the new load.
    page->aplicarPeriodo(QStringLiteral("TODOS"));
    ASSERT_TRUE(waitUntil([&] { return carregou.count() > 0; }, "leitura de todos"));
    // The four rows outside the year are added, making eight. Nothing dated 2025-06-01 appears, so
    // even the widest period stays within the company.
    EXPECT_EQ(lidos(), (QStringList{"2024-12-31 DESPESA", "2024-12-31 VENDA_RAPIDA", "2025-01-01 DESPESA",
                                    "2025-01-01 VENDA_RAPIDA", "2025-12-31 DESPESA", "2025-12-31 VENDA_RAPIDA",
                                    "2026-01-01 DESPESA", "2026-01-01 VENDA_RAPIDA"}));
    // A month inside what was read is only filtered.
    page->aplicarPeriodo(QStringLiteral("MES_ATUAL"));
    // Checked right after the call: no new load has begun, because June 2025 lies within what was
    // already read. The count of 0 is right, since the company's own entries fall only in January
    // and December.
    EXPECT_FALSE(page->carregando());
    EXPECT_EQ(page->filtrados().size(), 0);
}

// A row's field as text: strings as they stand; numbers written as each screen asks; anything else empty.
TEST(TextoCampo, WritesNumbersInTheAskedFormat)
{
    using FinanceiroUi::FormatoNumero;
    // One field for each kind of JSON value that matters: text, whole number, fraction, null and
    // boolean. A missing field is tried below under a name that is not in the row.
    const QJsonObject linha{{QStringLiteral("nome"), QStringLiteral("Conta 1")},
                            {QStringLiteral("inteiro"), 12},
                            {QStringLiteral("fracao"), 0.1},
                            {QStringLiteral("nulo"), QJsonValue()},
                            {QStringLiteral("sim"), true}};
    // Strings ignore the format, and Nenhum turns numbers into empty text. Curto writes 12 as
    // "12.0" and 0.1 as "0.1", while Exato writes "12" and all 17 significant digits of 0.1, which
    // has no exact binary form. Booleans, null and absent fields are empty even when a number
    // format is asked for.
    const std::tuple<const char*, FormatoNumero, QString> casos[] = {
        {"nome", FormatoNumero::Nenhum, QStringLiteral("Conta 1")},
        {"nome", FormatoNumero::Exato, QStringLiteral("Conta 1")},
        {"inteiro", FormatoNumero::Nenhum, QString()},
        {"inteiro", FormatoNumero::Curto, QStringLiteral("12.0")},
        {"inteiro", FormatoNumero::Exato, QStringLiteral("12")},
        {"fracao", FormatoNumero::Curto, QStringLiteral("0.1")},
        {"fracao", FormatoNumero::Exato, QStringLiteral("0.10000000000000001")},
        {"nulo", FormatoNumero::Curto, QString()},
        {"sim", FormatoNumero::Exato, QString()},
        {"ausente", FormatoNumero::Curto, QString()},
    };
    // The field name and the format's number are added to a failure, because the same field
    // appears in several cases.
    for (const auto& [campo, formato, esperado] : casos)
        EXPECT_EQ(FinanceiroUi::textoCampo(linha, campo, formato), esperado) << campo << int(formato);
}

} // namespace
