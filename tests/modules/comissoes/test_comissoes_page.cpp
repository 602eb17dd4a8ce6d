// The commission page against the test backend: what is refused before calling, a result with its documents,
// and its booking as one expense (the button off afterwards, a retry of the same result booking nothing new).
#include "dialog_look.h"
#include "screen_test.h"
#include "sql_value.h"

#include "comissoes/comissoes_page.h"
#include "comissoes/despesa_comissao_dialog.h"
#include "core/tutorial_service.h"
#include "platform_ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Drives the commission page as a user would and reads the booked expenses back with SQL. SetUp
// seeds one finished order of 200, paid by a card whose fee is 3.5% plus 0.50, and the amounts the
// tests expect follow from that row. A booking goes through the same steps throughout: calculate,
// press the button, catch the dialog from the page's signal, save. The page answers later, so the
// tests wait on a signal or a state before they check.
class ComissoesScreen : public vt::PageScreenTest<ComissoesPage>
{
protected:
    // SetUp takes employees[0] as the technician, so the list needs at least one entry; the name
    // given here reappears in the expense's description.
    vt::CompanyOptions companyOptions() const override
    {
        return {.employees = {{.perfil = "TECNICO", .nome = "TECNICO UM"}}};
    }

    // The base SetUp goes first because company is read right after it. The page is created last,
    // once the login and the rows it queries exist.
    void SetUp() override
    {
        vt::PageScreenTest<ComissoesPage>::SetUp();
        signIn(company.admin);
        TutorialService::complete(QStringLiteral("comissoes"));
        tecnico = company.employees[0].empresaUsuarioId;
        const std::string forma =
            vt::sqlValue("insert into public.formas_pagamento (empresa_id, nome, "
                         "taxa_percentual, taxa_fixa) values ($1, 'CARTAO', 3.5, 0.5) returning id",
                         {company.id});
        const std::string cliente = vt::sqlValue(
            "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE A') returning id", {company.id});
        // Opened on 2 May and executed on 10 May, so both dates fall inside the period calcular
        // sets.
        vt::sqlAsSuperuser("insert into public.ordens_servico (empresa_id, cliente_id, tecnico_id, status, "
                           "data_abertura, data_execucao, valor_final, forma_pagamento_id) values ($1, $2, $3, "
                           "'CONCLUIDA', '2026-05-02', '2026-05-10', 200, $4)",
                           {company.id, cliente, tecnico, forma});
        page = showPage(std::make_unique<ComissoesPage>(), 1000, 900);
    }

    // Leaves the base and the net-of-fee box as they are, so a test that needs them changed does
    // it before calling. The period is fixed to May 2026, the month of the seeded order.
    void calcular(const QString& percentual)
    {
        page->setFuncionario(vt::q(tecnico));
        page->campoPercentual()->setText(percentual);
        page->setPeriodo(QDate(2026, 5, 1), QDate(2026, 5, 31));
        // A spy records only what is emitted after it is built, so it must exist before the
        // calculation starts.
        QSignalSpy pronto(page.get(), &ComissoesPage::calculoConcluido);
        page->calcular();
        vt::waitUntil([&] { return pronto.count() > 0; }, "calculo");
    }

    // Gives count and sum as one text, such as "1 19.25". A sum over no rows is null in SQL;
    // coalesce makes it 0, so a company without expenses reads "0 0".
    std::string despesas() const
    {
        return vt::sqlValue("select count(*)::text || ' ' || coalesce(sum(valor_total), 0)::text from "
                            "public.despesas where empresa_id = $1",
                            {company.id});
    }

    std::string tecnico;
};

TEST_F(ComissoesScreen, EmployeeComesFirstThenThePercentage)
{
    // With both inputs missing, the employee's message wins. A grouped number and a plain 0 get
    // the same message as an empty field.
    const std::pair<bool, const char*> casos[] = {{false, ""}, {true, ""}, {true, "1.234,5"}, {true, "0"}};
    for (const auto& [comFuncionario, percentual] : casos) {
        page->setFuncionario(comFuncionario ? vt::q(tecnico) : QString());
        page->campoPercentual()->setText(QString::fromUtf8(percentual));
        vt::wait(page->calcular());
        EXPECT_EQ(message(), comFuncionario ? QStringLiteral("Informe o percentual de comissão.")
                                            : QStringLiteral("Selecione o funcionário."))
            << percentual;
        EXPECT_FALSE(page->resultado());
    }
}

TEST_F(ComissoesScreen, AResultIsBookedOnceAndTheButtonStaysOffUntilTheNextCalculation)
{
    const vt::AppLookOn tema;
    page->campoLiquido()->setChecked(true);
    calcular(QStringLiteral("10"));
    ASSERT_TRUE(page->resultado());
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("linhaDocumento")).size(), 1);
    // The fee is 7.00 (3.5% of 200) plus 0.50, which leaves 192.50; 10% of that is 19.25.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("valorComissao"))->text(), QStringLiteral("Comissão: R$ 19,25"));
    ASSERT_TRUE(page->botaoGerar()->isEnabled());

    // Changing the controls afterwards neither recalculates nor changes what the result books.
    page->setBase(QStringLiteral("SERVICOS"));
    page->campoLiquido()->setChecked(false);
    // A QPointer turns null by itself when its dialog is destroyed, so it never dangles.
    QPointer<DespesaComissaoDialog> dialog;
    QObject::connect(page.get(), &ComissoesPage::dialogoDespesaAberto, [&](DespesaComissaoDialog* d) { dialog = d; });
    page->botaoGerar()->click();
    ASSERT_TRUE(vt::waitUntil([&] { return !dialog.isNull(); }, "dialogo"));
    EXPECT_EQ(dialog->campoDescricao()->text(), QStringLiteral("Comissão TECNICO UM — 01/05/2026 a 31/05/2026"));
    // Still the total base and net of the fee, although the controls now say otherwise: the text
    // follows the stored result.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("observacao"))->text(),
              QStringLiteral("Comissão de 10% sobre total das vendas, líquido da taxa de cartão. Período 01/05/2026 a "
                             "31/05/2026."));
    vt::expectThemedDialog(dialog, QStringLiteral("Gerar despesa da comissão"), {"Cancelar", "Gerar despesa"});
    vt::screenshot(dialog, QStringLiteral("comissoes_dialogo"));
    for (const int largura : {1000, 600}) {
        page->resize(largura, 900);
        // Runs the event loop for a moment so the new size is laid out before the picture is
        // taken.
        QTest::qWait(50);
        vt::screenshot(page.get(), QStringLiteral("comissoes_resultado_") + QString::number(largura));
    }
    QSignalSpy gerada(page.get(), &ComissoesPage::despesaGerada);
    dialog->botaoSalvar()->click();
    ASSERT_TRUE(vt::waitUntil([&] { return gerada.count() > 0; }, "despesa gerada"));
    EXPECT_EQ(message(), QStringLiteral("Despesa da comissão gerada em Financeiro > Despesas."));
    EXPECT_EQ(despesas(), "1 19.25");
    EXPECT_FALSE(page->botaoGerar()->isEnabled());
    // Called directly because click() on a disabled button does nothing and would not reach the
    // method itself.
    vt::wait(page->gerarDespesa()); // a second press does nothing
    EXPECT_EQ(despesas(), "1 19.25");

    page->setBase(QStringLiteral("TOTAL"));
    // The net box is still off, so no fee is deducted: 5.5% of 200 is 11.00.
    calcular(QStringLiteral("5,5"));
    EXPECT_TRUE(page->botaoGerar()->isEnabled());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("valorComissao"))->text(), QStringLiteral("Comissão: R$ 11,00"));
}

// Booked, calculated again and booked again: the second booking asks first, and only the user's yes books it.
TEST_F(ComissoesScreen, BookingTheSamePeriodAgainAsksAndDoublesOnlyWhenConfirmed)
{
    QPointer<DespesaComissaoDialog> dialog;
    QObject::connect(page.get(), &ComissoesPage::dialogoDespesaAberto, [&](DespesaComissaoDialog* d) { dialog = d; });
    QSignalSpy gerada(page.get(), &ComissoesPage::despesaGerada);
    // Only opens the dialog; saving is left to the caller. The pointer is cleared first, or the
    // wait could end at once on the dialog of an earlier booking.
    const auto reservar = [&] {
        dialog = nullptr;
        page->botaoGerar()->click();
        ASSERT_TRUE(vt::waitUntil([&] { return !dialog.isNull(); }, "dialogo"));
    };
    // The net box was not ticked here, so the commission is 10% of the full 200, or 20.00.
    calcular(QStringLiteral("10"));
    reservar();
    dialog->botaoSalvar()->click();
    ASSERT_TRUE(vt::waitUntil([&] { return gerada.count() == 1; }, "primeira despesa"));
    EXPECT_EQ(despesas(), "1 20.00");

    // A booking turns the button off, so a fresh calculation is needed before the same period can
    // be booked again.
    calcular(QStringLiteral("10"));
    ASSERT_TRUE(page->botaoGerar()->isEnabled());
    // The refusal goes first: it must leave the single expense of 20.00, and the yes that follows
    // then brings the total to 40.00.
    for (const bool confirma : {false, true}) {
        SCOPED_TRACE(confirma ? "confirmada" : "recusada");
        reservar();
        // Old answers are dropped before the new one is queued, so the coming question gets this
        // pass's answer: 1 for yes, 0 for no.
        Dialogs::clearAnswers();
        Dialogs::answerNext(confirma ? 1 : 0);
        // Counted before the click, so that a longer list means a new question and not one from an
        // earlier pass.
        const int perguntas = int(Dialogs::askedForTests().size());
        dialog->botaoSalvar()->click();
        ASSERT_TRUE(vt::waitUntil([&] { return int(Dialogs::askedForTests().size()) > perguntas; }, "pergunta"));
        EXPECT_EQ(Dialogs::askedForTests().last(), QStringLiteral("Comissão já lançada"));
        // The two outcomes end differently: a yes gives a second despesaGerada, while a no is over
        // once the dialog stops saving.
        ASSERT_TRUE(vt::waitUntil([&] { return confirma ? gerada.count() == 2 : !dialog->salvando(); }, "resposta"));
        EXPECT_EQ(despesas(), confirma ? "2 40.00" : "1 20.00");
        if (!confirma) {
            EXPECT_TRUE(dialog->isVisible()); // still open for the user to cancel or confirm later
            dialog->reject();
        }
    }
}

// The amount shown is what is booked: a sale counted after the calculation makes the booking fail with the
// backend's sentence, and nothing is written.
TEST_F(ComissoesScreen, ABookingAfterTheDocumentsChangedIsRefused)
{
    calcular(QStringLiteral("10"));
    // Written straight to the database, so the page still shows 20.00 while the period now holds
    // 500, whose 10% would be 50.00.
    vt::sqlAsSuperuser("insert into public.ordens_servico (empresa_id, cliente_id, tecnico_id, status, "
                       "data_abertura, valor_final) select $1, c.id, $2, 'CONCLUIDA', '2026-05-20', 300 "
                       "from public.clientes c where c.empresa_id = $1",
                       {company.id, tecnico});
    QPointer<DespesaComissaoDialog> dialog;
    QObject::connect(page.get(), &ComissoesPage::dialogoDespesaAberto, [&](DespesaComissaoDialog* d) { dialog = d; });
    page->botaoGerar()->click();
    ASSERT_TRUE(vt::waitUntil([&] { return !dialog.isNull(); }, "dialogo"));
    dialog->botaoSalvar()->click();
    // Waits for both the message and the end of the save, since the dialog is dismissed below.
    ASSERT_TRUE(vt::waitUntil([&] { return !message().isEmpty() && !dialog->salvando(); }, "erro"));
    EXPECT_EQ(message(),
              QStringLiteral("Erro ao gerar a despesa: A comissão mudou desde o cálculo; calcule novamente."));
    EXPECT_EQ(despesas(), "0 0");
    dialog->reject();
}

// The seeded order is in May, so July is empty. The calculation still completes and signals; an
// empty period is a result, not an error.
TEST_F(ComissoesScreen, AnEmptyPeriodShowsTheNoDocumentsCardAndNoBooking)
{
    page->setFuncionario(vt::q(tecnico));
    page->campoPercentual()->setText(QStringLiteral("10"));
    page->setPeriodo(QDate(2026, 7, 1), QDate(2026, 7, 31));
    QSignalSpy pronto(page.get(), &ComissoesPage::calculoConcluido);
    page->calcular();
    ASSERT_TRUE(vt::waitUntil([&] { return pronto.count() > 0; }, "calculo"));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("semDocumentos")));
    EXPECT_FALSE(page->botaoGerar()->isEnabled());
}

} // namespace
