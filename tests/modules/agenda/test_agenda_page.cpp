// The agenda screen against the test backend: a month cell to a saved tile, a typed address saved while the
// address search fails, the scope that fails closed, the offline copy, a reminder whose opener fails, the
// service order pre-filled from an appointment, and (with VANTIRO_SCREENSHOT_DIR) every view as a user sees it.
#include "dialog_look.h"
#include "erros_que_somem.h"
#include "screen_test.h"
#include "sql_value.h"

#include "agenda/agenda_calendario.h"
#include "agenda/agenda_page.h"
#include "agenda/agendamento_form_dialog.h"
#include "agenda/busca_endereco.h"
#include "agenda/cliente_agenda_dialog.h"
#include "app_modules.h"
#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/fuso_empresa.h"
#include "core/offline_service.h"
#include "core/tutorial_service.h"
#include "platform/url_launcher.h"
#include "platform_ui/message_bar.h"
#include "widgets/page_toolbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt::q;
using vt::screenshot;
using vt::waitUntil;

// The company-user record answers, the platform-operator lookup fails: the scope check fails.
class IdentidadeQueFalha final : public IdentitySource
{
public:
    // The record is taken by value and moved in; each lookup then hands out a copy, so the source
    // can be asked more than once.
    explicit IdentidadeQueFalha(QJsonObject registro) : m_registro(std::move(registro)) {}
    // Keeps the id of the real session, so the signed-in user stays the same while the lookups
    // around it are replaced.
    QString currentUserId() override { return BackendIdentitySource().currentUserId(); }
    // Answers with the same record whatever id is asked for.
    QCoro::Task<std::optional<QJsonObject>> buscarEmpresaUsuario(QString) override { co_return m_registro; }
    QCoro::Task<std::optional<QJsonObject>> buscarPlataformaUsuario(QString) override
    {
        throw std::runtime_error("sem conexao");
        // Not reached, but a co_return makes this function a coroutine. The exception is then kept
        // in the task and raised where the task is awaited, instead of escaping from the call
        // itself.
        co_return std::nullopt;
    }

private:
    QJsonObject m_registro;
};

// Gives each test a company with an admin and one technician, a customer and a service. Tests
// usually insert their rows first and call abrir afterwards, so that the page's first load already
// finds them.
class AgendaScreen : public vt::PageScreenTest<AgendaPage>
{
protected:
    static void SetUpTestSuite()
    {
        registerAppModules(); // the order made from an appointment opens on the orders' screen
        vt::initOfflineScreenTest();
    }

    // The technician holds agenda without agenda_todos, which is what limits him to his own
    // appointments in the tests about scope.
    vt::CompanyOptions companyOptions() const override
    {
        return {.employees = {{.permissoes = {"agenda"}, .nome = "TECNICO PROPRIO"}}};
    }

    void SetUp() override
    {
        // OfflineService is a shared instance, so an offline state left by an earlier test would
        // otherwise carry over into this one.
        OfflineService::instance().markServerAvailable();
        // Has to come before the inserts below, which need company.id.
        vt::PageScreenTest<AgendaPage>::SetUp();
        // Later checks are worked out from these values: the form joins street, number and
        // district, the reminder uses the phone's digits, and its message uses the name.
        cliente =
            vt::sqlValue("insert into clientes (empresa_id, nome, telefone, logradouro, numero, bairro, cidade, email)"
                         " values ($1, 'MARIA DAS DORES', '(19) 99876-5432', 'RUA DAS FLORES', '123', 'CENTRO',"
                         " 'CAMPINAS', 'maria@exemplo.com.br') returning id::text",
                         {company.id});
        servico = vt::sqlValue(
            "insert into servicos (empresa_id, nome) values ($1, 'INSTALACAO DE AR') returning id::text", {company.id});
        // Both tutorials are marked as done before a form is opened, so they do not get in the way
        // of the steps of a test.
        TutorialService::complete(QStringLiteral("novo_agendamento"));
        TutorialService::complete(QStringLiteral("nova_ordem_servico"));
        // The first opener refuses and the second records the address and accepts. Nothing leaves
        // the test, and abertos shows what would have been opened.
        UrlLauncher::setForTests([](const QUrl&) { return false; },
                                 [this](const QUrl& u) {
                                     abertos.append(u);
                                     return true;
                                 });
        // Made once and kept for the following tests, since both pointers are static. A message
        // from an earlier test can therefore still be the last one, which is why some tests clear
        // it first.
        if (!barra) {
            janela = new QWidget;
            barra = new MessageBar(janela);
        }
    }

    void TearDown() override
    {
        // The identity source and the openers are global. One opener captures this fixture, so it
        // has to be removed before the fixture goes away.
        AuthService::setIdentitySourceForTests(nullptr);
        UrlLauncher::setForTests({}, {});
        vt::PageScreenTest<AgendaPage>::TearDown();
    }

    // Date and times go in as text. An end earlier than the start stands for a visit that passes
    // midnight, as with 23:00 and 01:00.
    std::string agendamento(const std::string& tecnico, const char* data, const char* inicio, const char* fim)
    {
        return vt::sqlValue("insert into agendamentos (empresa_id, cliente_id, tecnico_id, servico_id, data_agendada, "
                            "hora_inicio, hora_fim, descricao) values ($1, $2, $3, $4, $5, $6, $7, 'LIMPEZA DO SPLIT')"
                            " returning id::text",
                            {company.id, cliente, tecnico, servico, data, inicio, fim});
    }

    // A reminder due a minute ago that also goes to the customer by WhatsApp.
    std::string lembreteDoCliente(const std::string& ag)
    {
        return vt::sqlValue("insert into agendamento_lembretes (empresa_id, agendamento_id, lembrar_em,"
                            " lembrar_cliente, canal_cliente) values ($1, $2, now() - interval '1 minute', true,"
                            " 'WHATSAPP') returning id::text",
                            {company.id, ag});
    }

    void abrir(int largura = 1100, int altura = 760)
    {
        page = showPage(std::make_unique<AgendaPage>(), largura, altura);
    }

    // Runs the action that opens the form and returns the form once the page has announced it.
    // After a failed wait the result is null, so a caller can assert on it.
    AgendamentoFormDialog* formulario(const std::function<void()>& abrirForm)
    {
        QPointer<AgendamentoFormDialog> form;
        // Connected before the action runs, because the signal may be emitted while the action is
        // still executing.
        auto conn = QObject::connect(page.get(), &AgendaPage::formularioAberto,
                                     [&form](AgendamentoFormDialog* f) { form = f; });
        abrirForm();
        EXPECT_TRUE(waitUntil([&] { return !form.isNull(); }));
        // The slot writes to a local variable by reference, so the connection must not outlive
        // this call.
        QObject::disconnect(conn);
        return form;
    }

    // Creates the order from the appointment; its form, once it is shown, and the orders page it opened on.
    QDialog* ordemDoAgendamento(AgendamentoFormDialog* form, QPointer<QWidget>& ordens)
    {
        // This connection stays after the return, which is why it fills a variable of the caller
        // and not a local one.
        QObject::connect(page.get(), &AgendaPage::ordemServicoAberta, [&ordens](QWidget* w) { ordens = w; });
        form->abrirOrdemServico();
        // With no orders page there is no form to look for. The null result lets the caller's
        // assertion stop the test.
        if (!waitUntil([&] { return !ordens.isNull(); }))
            return nullptr;
        // Comparing the class by name avoids including the orders module's header here.
        EXPECT_STREQ(ordens->metaObject()->className(), "OrdensServicoPage");
        QPointer<QDialog> osForm;
        // The form is looked up again on each poll, and the page pointer is checked as well,
        // because a QPointer turns null if its widget is destroyed during the wait.
        EXPECT_TRUE(waitUntil([&] {
            osForm = ordens ? ordens->findChild<QDialog*>(QStringLiteral("ordemServicoForm")) : nullptr;
            return osForm && osForm->isVisible();
        }));
        return osForm;
    }

    // Lists what the calendar holds, in its order. Comparing it with a one-element list therefore
    // also proves that no other appointment is shown.
    QStringList ids() const
    {
        QStringList r;
        for (const auto& e : page->calendario()->entradas())
            r.append(e.id);
        return r;
    }

    std::string cliente, servico;
    // Starts empty in each test, because googletest builds a new fixture object for each one.
    QList<QUrl> abertos;
    static inline QWidget* janela = nullptr;
    static inline MessageBar* barra = nullptr;
};

TEST_F(AgendaScreen, MonthCellOpensTheFormAndTheSavedAppointmentIsATile)
{
    abrir();
    page->setVisualizacao(AgendaLayout::Visao::Mes);
    const auto& res = page->calendario()->resultado();
    // Copied, not referenced, since its day is still compared after the tap, when the calendar may
    // have been laid out again.
    const AgendaLayout::Celula cel = res.celulas[16];
    // No appointment exists yet, so the tap meets an empty cell. The new form takes its date from
    // that cell and starts at 08:00.
    AgendamentoFormDialog* form = formulario([&] { page->calendario()->tocar(cel.rect.center() + QPointF(0, 20)); });
    ASSERT_TRUE(form);
    EXPECT_EQ(form->campo(QStringLiteral("data"))->text(), cel.dia.toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(form->campo(QStringLiteral("hora"))->text(), QStringLiteral("08:00"));

    // Nothing chosen: the checks speak under their fields and nothing is written.
    vt::wait(form->salvar());
    EXPECT_EQ(form->erro(QStringLiteral("cliente")), QStringLiteral("Selecione o cliente"));
    EXPECT_EQ(form->erro(QStringLiteral("tecnico")), QStringLiteral("Selecione o técnico"));
    // Above the longest duration the form accepts, 23h59.
    form->campo(QStringLiteral("duracao"))->setText(QStringLiteral("25h"));
    vt::wait(form->salvar());
    EXPECT_FALSE(form->erro(QStringLiteral("duracao")).isEmpty());

    // The address is proposed from the customer's record as street, number and district; the city
    // is left out.
    form->selecionarCliente(page->dados().cliente(q(cliente)));
    EXPECT_EQ(form->campo(QStringLiteral("endereco"))->text(), QStringLiteral("RUA DAS FLORES, 123, CENTRO"));
    QComboBox* tec = form->combo(QStringLiteral("tecnico"));
    tec->setCurrentIndex(tec->findData(q(company.employees[0].empresaUsuarioId)));
    // Qt emits activated when a user picks an item, not when setCurrentIndex is called, so the
    // signal is sent by hand to act as a user's choice.
    emit tec->activated(tec->currentIndex());
    // 1h30 is 90 minutes, which from the 08:00 start gives the 09:30 end checked below.
    form->campo(QStringLiteral("duracao"))->setText(QStringLiteral("1h30"));
    form->lembrete()->setChecked(true);
    form->descricao()->setPlainText(QStringLiteral("troca do capacitor"));
    // A new form already has the id its appointment will get. It is read before the save, because
    // the form may be gone afterwards.
    const QString id = form->agendamentoId();
    vt::wait(form->salvar());
    ASSERT_TRUE(waitUntil([] { return MessageBar::lastText() == QStringLiteral("Agendamento criado com sucesso."); }))
        << MessageBar::lastText().toStdString();
    // The list is filled by a reload that follows the save, so the new id may arrive later than
    // the message.
    ASSERT_TRUE(waitUntil([&] { return ids().contains(id); }));
    // The end time and the minutes both come from the typed 1h30, and the description is stored in
    // capitals.
    EXPECT_EQ(
        vt::sqlValue(
            "select hora_inicio::text || '-' || hora_fim::text || ' ' || duracao_minutos::text || ' ' || descricao"
            " from agendamentos where id = $1",
            {id.toStdString()}),
        "08:00:00-09:30:00 90 TROCA DO CAPACITOR");
    EXPECT_EQ(
        vt::sqlValue("select count(*)::text from agendamento_lembretes where agendamento_id = $1", {id.toStdString()}),
        "1");
    bool tile = false;
    // A block refers to its entry by index, so the appointment's id is reached through the list of
    // entries.
    for (const auto& b : page->calendario()->resultado().blocos)
        tile = tile || page->calendario()->entradas()[b.entrada].id == id;
    EXPECT_TRUE(tile);
}

// Each error of the appointment form goes as soon as its field is valid (a customer or technician chosen, a date,
// time or duration that reads), not at the next save nor while a wrong time is typed; the others stay.
TEST_F(AgendaScreen, AFieldsErrorGoesOnceTheFieldIsValid)
{
    abrir();
    // The helper for this table works with plain widgets. The cast holds because the rows of the
    // table open the same kind of form.
    auto agendamento = [](QWidget* w) { return static_cast<AgendamentoFormDialog*>(w); };
    // A row gives the error label, its text, a step that makes the field wrong and one that
    // corrects it. Customer and technician start out empty and so need no first step. The time has
    // one more entry, "2599", a text that is still no time.
    const std::vector<vt::CampoComErro> tabela = {
        {"agendamento", "clienteErro", "Selecione o cliente", [](QWidget*) {},
         [&](QWidget* w) { agendamento(w)->selecionarCliente(page->dados().cliente(q(cliente))); }},
        {"agendamento", "tecnicoErro", "Selecione o técnico", [](QWidget*) {},
         vt::escolher("tecnico", [&] { return q(company.admin.empresaUsuarioId); })},
        {"agendamento", "dataErro", "Data invalida", vt::digitar("data", "31022030"),
         vt::digitar("data", "15/03/2030")},
        {"agendamento", "horaErro", "Use HH:MM", vt::digitar("hora", "25:00"), vt::digitar("hora", "09:30"),
         vt::digitar("hora", "2599")},
        {"agendamento", "duracaoErro", "Duração inválida: use minutos (90) ou horas (1h30), de 1 minuto a 23h59.",
         vt::digitar("duracao", "25h"), vt::digitar("duracao", "90")},
    };
    // The three callbacks open a new form, try to save it and close it, so one row's errors do not
    // reach the next row.
    vt::errosSomemAoCorrigir(
        tabela, [&](const std::string&) { return formulario([&] { page->abrirFormulario(std::nullopt); }); },
        [&](const std::string&, QWidget* w) { vt::wait(agendamento(w)->salvar()); },
        [&](const std::string&, QWidget* w) { agendamento(w)->fecharDialogo(false); });
}

// "Data *" and "Hora início *" take typed text as every date and time field: written back in full once left,
// saved as read, and an unreadable or missing one named under its field with nothing saved.
TEST_F(AgendaScreen, TheDateAndStartTimeAreTyped)
{
    abrir();
    struct Caso
    {
        const char *data, *hora;         // as typed
        const char *dataLida, *horaLida; // the fields once left
        const char *erroData, *erroHora; // under the fields after "Salvar"
        const char* salvo;               // data_agendada and hora_inicio; empty when nothing is saved
    };
    // "930" is completed to 09:30 and "1/3/2030" to 01/03/2030. The 31st of February and 25:00
    // cannot be read, so they stay as typed for the user to correct.
    const Caso casos[] = {
        {"15032030", "930", "15/03/2030", "09:30", "", "", "2030-03-15 09:30:00"},
        {"1/3/2030", "14h30", "01/03/2030", "14:30", "", "", "2030-03-01 14:30:00"},
        {"31022030", "14:30", "31022030", "14:30", "Data invalida", "", ""},
        {"10/03/2030", "25:00", "10/03/2030", "25:00", "", "Use HH:MM", ""},
        {"", "", "", "", "Informe a data", "Informe", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.data) + " " + c.hora);
        AgendamentoFormDialog* form = formulario([&] { page->abrirFormulario(std::nullopt, QDateTime()); });
        ASSERT_TRUE(form);
        QLineEdit* data = form->campo(QStringLiteral("data"));
        QLineEdit* hora = form->campo(QStringLiteral("hora"));
        EXPECT_FALSE(data->isReadOnly());
        EXPECT_FALSE(hora->isReadOnly());
        // With the customer and the technician filled in, the date and the time are the fields
        // that can stop the save.
        form->selecionarCliente(page->dados().cliente(q(cliente)));
        QComboBox* tec = form->combo(QStringLiteral("tecnico"));
        tec->setCurrentIndex(tec->findData(q(company.admin.empresaUsuarioId)));
        emit tec->activated(tec->currentIndex());
        vt::digitarCampo(data, QString::fromUtf8(c.data));
        vt::digitarCampo(hora, QString::fromUtf8(c.hora));
        EXPECT_EQ(data->text(), QString::fromUtf8(c.dataLida));
        EXPECT_EQ(hora->text(), QString::fromUtf8(c.horaLida));
        // Kept for the query at the end of the pass, when the form has already closed.
        const QString id = form->agendamentoId();
        vt::wait(form->salvar());
        EXPECT_EQ(form->erro(QStringLiteral("data")), QString::fromUtf8(c.erroData));
        EXPECT_EQ(form->erro(QStringLiteral("hora")), QString::fromUtf8(c.erroHora));
        // An empty text starts with the terminating zero, so this is false in the cases where
        // nothing should be saved.
        if (*c.salvo) {
            ASSERT_TRUE(waitUntil([] {
                return MessageBar::lastText() == QStringLiteral("Agendamento criado com sucesso.");
            })) << MessageBar::lastText().toStdString();
            // Without this, the next successful case would find this one's message and stop
            // waiting before its own save had reported.
            MessageBar::show(QString());
        } else {
            form->fecharDialogo(false);
        }
        // The coalesce turns a missing row into an empty text, so one comparison serves the saved
        // cases and the refused ones.
        EXPECT_EQ(vt::sqlValue("select coalesce((select data_agendada::text || ' ' || hora_inicio::text from "
                               "agendamentos where id = $1), '')",
                               {id.toStdString()}),
                  c.salvo);
    }
}

TEST_F(AgendaScreen, ATypedAddressSavesWhileTheAddressSearchFails)
{
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-10", "23:00", "01:00");
    abrir();
    int buscas = 0;
    // Put in place before the form opens. The throw stands for the provider's failure, and the
    // co_return after it keeps the lambda a coroutine, so the error surfaces where the search is
    // awaited.
    page->addressService() = AddressAutocompleteService([&buscas](QString, QJsonValue) -> QCoro::Task<QJsonValue> {
        ++buscas;
        throw std::runtime_error("503 Busca de endereços não configurada no servidor. Digite o endereço.");
        co_return QJsonValue();
    });
    AgendamentoFormDialog* form = formulario([&] { page->abrirFormulario(page->dados().agendamento(q(ag))); });
    EXPECT_EQ(form->campo(QStringLiteral("duracao"))->text(), QStringLiteral("120")); // across midnight
    QLineEdit* end = form->campo(QStringLiteral("endereco"));
    end->clear();
    // Sent as key presses, because QLineEdit reports typed edits separately from a setText call
    // and the search is meant to follow the typing.
    QTest::keyClicks(end, QStringLiteral("rua nova 45"));
    // The first condition matters: before the search has begun, buscando is false too, and the
    // wait would end too early.
    ASSERT_TRUE(waitUntil([&] { return buscas > 0 && !form->buscaEndereco()->buscando(); }));
    EXPECT_TRUE(form->buscaEndereco()->sugestoes().isEmpty());
    vt::wait(form->salvar());
    ASSERT_TRUE(
        waitUntil([] { return MessageBar::lastText() == QStringLiteral("Agendamento atualizado com sucesso."); }));
    // The typed address is stored in capitals, and the untouched 120 minutes still lead from 23:00
    // to 01:00.
    EXPECT_EQ(
        vt::sqlValue("select endereco_atendimento || ' ' || hora_fim::text from agendamentos where id = $1", {ag}),
        "RUA NOVA 45 01:00:00");
}

// Escape during a save leaves the form, its fields shut, until the save has ended and said how it went.
TEST_F(AgendaScreen, EscapeDuringASaveWaitsForItsOutcome)
{
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-11", "09:00", "10:00");
    abrir();
    AgendamentoFormDialog* form = formulario([&] { page->abrirFormulario(page->dados().agendamento(q(ag))); });
    // The form may be destroyed once the save ends, so the last check goes through a pointer that
    // turns null in that case.
    QPointer<AgendamentoFormDialog> vivo(form);
    form->campo(QStringLiteral("duracao"))->setText(QStringLiteral("90"));
    // The task starts running at the call and comes back at its first suspension, so the Escape
    // below arrives while the save is still under way.
    auto salvando = form->salvar();
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->campo(QStringLiteral("duracao"))->isEnabled());
    // The event loop runs until the save has finished, and the message and the closing are looked
    // for after that.
    vt::wait(std::move(salvando));
    EXPECT_TRUE(waitUntil([] {
        return MessageBar::lastText() == QStringLiteral("Agendamento atualizado com sucesso.");
    })) << MessageBar::lastText().toStdString();
    // Either outcome counts as closed: the dialog deleted already, or hidden and still waiting for
    // its deletion.
    EXPECT_TRUE(waitUntil([&] { return !vivo || !vivo->isVisible(); }));
    // 09:00 plus the typed 90 minutes gives 10:30, so the value entered before the Escape was the
    // one saved.
    EXPECT_EQ(vt::sqlValue("select hora_fim::text from agendamentos where id = $1", {ag}), "10:30:00");
}

// A suggestion picked in the customer's address fills the address parts from the provider's details.
TEST_F(AgendaScreen, PickedAddressSuggestionFillsTheCustomersAddress)
{
    abrir();
    // The answer holds four parts of the address and no state or postal code, as a provider may
    // leave some out.
    page->addressService() = AddressAutocompleteService([](QString, QJsonValue) -> QCoro::Task<QJsonValue> {
        co_return QJsonDocument::fromJson(R"({"details":{"street":"Rua das Flores","number":"45",)"
                                          R"("neighborhood":"Centro","city":"Campinas"}})")
            .object();
    });
    // The dialog lives on the stack and has the page as its parent. It is destroyed at the end of
    // the test, before the fixture lets go of the page.
    ClienteAgendaDialog dialog(page.get(), ClienteAgendaDialog::Modo::Editar, QJsonObject(), QJsonObject(), nullptr);
    dialog.show();
    // Built at run time, so the texts live on the heap and are counted like the ones a search brings.
    const QString numero = QString::number(45);
    AddressSuggestion sugestao{QStringLiteral("lugar-") + numero,
                               QStringLiteral("Rua das Flores, ") + numero + QStringLiteral(" - Centro, Campinas")};
    vt::wait(dialog.escolherEndereco(sugestao));
    // Drops the test's own hold on the texts once the pick has ended; the fields below must still
    // show what the details brought.
    sugestao = {};
    EXPECT_EQ(dialog.campo(QStringLiteral("logradouro"))->text(), QStringLiteral("RUA DAS FLORES"));
    EXPECT_EQ(dialog.campo(QStringLiteral("numero"))->text(), QStringLiteral("45"));
    EXPECT_EQ(dialog.campo(QStringLiteral("cidade"))->text(), QStringLiteral("CAMPINAS"));
}

TEST_F(AgendaScreen, FormButtonsStackWhenTheWindowNarrowsWhileItIsOpen)
{
    abrir(1100, 760);
    // The page inside a window that may narrow below the page's own minimum, as the main window's does.
    QWidget janelaApp;
    janelaApp.resize(1100, 760);
    page->setParent(&janelaApp);
    // Runs before janelaApp is destroyed, because it is declared after it. Otherwise the window
    // would delete the page as its child, although the fixture still owns it. It also covers an
    // early return from an assertion.
    const auto devolver = qScopeGuard([&] { page->setParent(nullptr); });
    janelaApp.show();
    // Changing a widget's parent hides it, so the page has to be shown again even though its new
    // window is visible.
    page->show();
    AgendamentoFormDialog* form = formulario([&] { page->abrirFormulario(std::nullopt); });
    auto* salvar = form->findChild<QWidget*>(QStringLiteral("salvarAgendamento"));
    auto* cancelar = form->findChild<QWidget*>(QStringLiteral("cancelarAgendamento"));
    ASSERT_TRUE(salvar && cancelar);
    // Pending layout work is processed first, since the geometry read before it would still be
    // that of the previous width.
    const auto emLinha = [&] {
        QApplication::processEvents();
        return salvar->geometry().top() == cancelar->geometry().top();
    };
    EXPECT_TRUE(emLinha());
    janelaApp.resize(560, 760);
    EXPECT_TRUE(waitUntil([&] { return !emLinha(); }));
    // When stacked, the save button stands above the cancel button.
    EXPECT_LT(salvar->geometry().top(), cancelar->geometry().top());
    // Widening again has to restore the single row, so the layout follows the width in both
    // directions.
    janelaApp.resize(900, 760);
    EXPECT_TRUE(waitUntil([&] { return emLinha(); }));
    form->close();
}

TEST_F(AgendaScreen, AFailedScopeCheckShowsOwnAppointmentsOnly)
{
    // Two appointments with different owners: a check that failed open would show both of them.
    const std::string doAdmin = agendamento(company.admin.empresaUsuarioId, "2026-03-10", "08:00", "09:00");
    agendamento(company.employees[0].empresaUsuarioId, "2026-03-10", "10:00", "11:00");
    // The record describes an active administrator of the company. The narrow scope seen below is
    // thus caused by the failed second lookup and not by the user's role.
    QJsonObject registro;
    registro.insert(QStringLiteral("id"), q(company.admin.empresaUsuarioId));
    registro.insert(QStringLiteral("empresa_id"), q(company.id));
    registro.insert(QStringLiteral("perfil"), QStringLiteral("ADMIN"));
    registro.insert(QStringLiteral("status"), QStringLiteral("ATIVO"));
    registro.insert(QStringLiteral("ativo"), true);
    // Installed before the page opens, because the page works out its scope while it loads.
    AuthService::setIdentitySourceForTests(std::make_unique<IdentidadeQueFalha>(registro));
    abrir();
    EXPECT_FALSE(page->verTodos());
    EXPECT_EQ(ids(), QStringList{q(doAdmin)});
    // The user is told about the limit, so a short list is not taken for the complete one.
    EXPECT_TRUE(MessageBar::lastText().contains(QStringLiteral("só os seus agendamentos")))
        << MessageBar::lastText().toStdString();

    // A plain technician sees only his own appointments and only their reminders count.
    AuthService::setIdentitySourceForTests(nullptr);
    const std::string proprio = agendamento(company.employees[0].empresaUsuarioId, "2026-03-11", "08:00", "09:00");
    // Adds a due reminder to each of the company's three appointments. The page must then count
    // two, leaving out the administrator's.
    vt::sqlAsSuperuser("insert into agendamento_lembretes (empresa_id, agendamento_id, lembrar_em) select empresa_id,"
                       " id, now() - interval '1 minute' from agendamentos where empresa_id = $1",
                       {company.id});
    signIn(company.employees[0]);
    // The same page loads again under the new user, so what it held for the administrator has to
    // be replaced.
    reload();
    EXPECT_EQ(ids().size(), 2); // the two of the technician, not the administrator's
    EXPECT_TRUE(ids().contains(q(proprio)));
    EXPECT_FALSE(ids().contains(q(doAdmin)));
    EXPECT_EQ(page->lembretesPendentes().size(), 2);
}

TEST_F(AgendaScreen, OfflineLoadShowsTheStoredCopy)
{
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-10", "08:00", "09:00");
    abrir();
    // The load made online is what stores the copy, so it must have worked before the connection
    // is cut.
    ASSERT_EQ(ids(), QStringList{q(ag)});
    connectClient(false);
    reload();
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Agenda carregada do modo offline."));
    EXPECT_EQ(ids(), QStringList{q(ag)});
    // The customer's name is resolved as well, so the copy holds more than the appointments
    // themselves.
    EXPECT_EQ(page->dados().nomeCliente(q(cliente)), QStringLiteral("MARIA DAS DORES"));
}

TEST_F(AgendaScreen, ReminderAnnouncedAndASendWhoseOpenerFailsStaysUnsent)
{
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-14", "09:00", "10:00");
    const std::string lem = lembreteDoCliente(ag);
    abrir();
    // The announcement is recognised by its action, which is set when the page finds a due
    // reminder.
    ASSERT_TRUE(waitUntil([] { return MessageBar::lastActionText() == QStringLiteral("ABRIR"); }));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Voce possui 1 lembrete(s) pendente(s)."));
    // A copy of the list's first element, used for the calls below even after the page has
    // refreshed its list. With an empty list, value would give an empty object instead of failing.
    const QJsonObject lembrete = page->lembretesPendentes().value(0);
    // Both openers refuse here, so there is no way left to deliver the message.
    UrlLauncher::setForTests([](const QUrl&) { return false; }, [](const QUrl&) { return false; });
    vt::wait(page->enviarLembreteCliente(lembrete));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Nao foi possivel abrir o aplicativo de envio."));
    // A null timestamp reads as "nao enviado", so the reminder can be sent again later, which the
    // second half of the test does.
    EXPECT_EQ(
        vt::sqlValue(
            "select coalesce(cliente_enviado_em::text, 'nao enviado') from agendamento_lembretes where id = $1", {lem}),
        "nao enviado");

    QList<QUrl> urls;
    // Now the first opener refuses and the second accepts, so the send goes through on the
    // fallback.
    UrlLauncher::setForTests([](const QUrl&) { return false; },
                             [&urls](const QUrl& u) {
                                 urls.append(u);
                                 return true;
                             });
    vt::wait(page->enviarLembreteCliente(lembrete));
    ASSERT_EQ(urls.size(), 1);
    // The stored (19) 99876-5432 is reduced to its digits, with the country code 55 put in front.
    EXPECT_TRUE(urls[0].toString().contains(QStringLiteral("5519998765432")));
    // The row keeps the exact text sent. Names stored in capitals are written with initials,
    // leaving "das" and "de" in lower case, and the date goes from 2026-03-14 to 14/03/2026.
    EXPECT_EQ(vt::sqlValue("select mensagem_cliente from agendamento_lembretes where id = $1", {lem}),
              "Ola, Maria das Dores! Lembramos que seu atendimento de Instalacao de Ar esta agendado para 14/03/2026 "
              "as 09:00.");
    // Postponing moves the reminder out of the due ones, so it leaves the pending list.
    vt::wait(page->adiarLembrete(lembrete));
    EXPECT_TRUE(page->lembretesPendentes().isEmpty());
}

// What the access rules filter out answers a success with nothing written: the screen says it failed.
TEST_F(AgendaScreen, WritesTheAccessRulesHideAreReportedAsFailures)
{
    const std::string doAdmin = agendamento(company.admin.empresaUsuarioId, "2026-03-14", "09:00", "10:00");
    const std::string lem = vt::sqlValue("insert into agendamento_lembretes (empresa_id, agendamento_id, lembrar_em)"
                                         " values ($1, $2, now() - interval '1 minute') returning id::text",
                                         {company.id, doAdmin});
    signIn(company.employees[0]); // a plain technician: the administrator's rows are not his
    abrir();
    // Built by hand with nothing but the id, because the page did not load this row for the
    // technician.
    QJsonObject ag;
    ag.insert(QStringLiteral("id"), q(doAdmin));
    vt::wait(page->excluirAgendamento(ag));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Erro ao excluir agendamento: Exception: Agendamento não "
                                                     "encontrado ou sem permissão para excluí-lo."));
    // The message alone would not show that the row survived, so the table is read as well.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from agendamentos where id = $1", {doAdmin}), "1");

    QJsonObject lembrete;
    lembrete.insert(QStringLiteral("id"), q(lem));
    struct Caso
    {
        const char* nome;
        std::function<QCoro::Task<void>()> acao;
    };
    // The actions are stored as functions so that each one starts inside the loop, when its turn
    // comes, and not while the table is built.
    const Caso casos[] = {
        {"lido", [&] { return page->concluirLembrete(lembrete); }},
        {"adiado", [&] { return page->adiarLembrete(lembrete); }},
    };
    for (const Caso& c : casos) {
        vt::wait(c.acao());
        EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Erro ao atualizar lembrete: Exception: Lembrete não "
                                                         "encontrado ou sem permissão para alterá-lo."))
            << c.nome;
    }
    // Neither of the two refused actions changed the state of the reminder.
    EXPECT_EQ(vt::sqlValue("select status_interno from agendamento_lembretes where id = $1", {lem}), "PENDENTE");

    // A customer removed while its data were open: the edit wrote nothing and says so.
    const std::string cli = vt::sqlValue(
        "insert into clientes (empresa_id, nome) values ($1, 'CLIENTE REMOVIDO') returning id::text", {company.id});
    ClienteAgendaDialog dialog(
        page.get(), ClienteAgendaDialog::Modo::Editar,
        QJsonObject{{QStringLiteral("id"), q(cli)}, {QStringLiteral("nome"), QStringLiteral("CLIENTE REMOVIDO")}},
        QJsonObject(), nullptr);
    dialog.show();
    // Runs behind the open dialog, which still holds the customer's old data. The returning clause
    // gives sqlValue a value to read.
    vt::sqlValue("delete from clientes where id = $1 returning id::text", {cli});
    vt::wait(dialog.salvar());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Erro ao salvar cliente: Exception: Cliente não encontrado ou "
                                                     "sem permissão para alterá-lo."));
    // Stays false, so code that reads it after the dialog closes does not take the edit as done.
    EXPECT_FALSE(dialog.salvo());
}

// Two users send one reminder: the one who marks it second is told and messages nobody.
TEST_F(AgendaScreen, AReminderAlreadySentByAnotherUserIsNotSentAgain)
{
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-14", "09:00", "10:00");
    const std::string lem = lembreteDoCliente(ag);
    abrir();
    ASSERT_EQ(page->lembretesPendentes().size(), 1);
    // Taken before the other user's send, so it still describes an unsent reminder, as his
    // colleague's screen would.
    const QJsonObject lembrete = page->lembretesPendentes().value(0);
    // Plays the other user: the row is marked in the database while this page knows nothing of it.
    vt::sqlAsSuperuser("update agendamento_lembretes set cliente_enviado_em = now(), mensagem_cliente = 'PRIMEIRO' "
                       "where id = $1",
                       {lem});
    vt::wait(page->enviarLembreteCliente(lembrete));
    // No address was opened, which means the claim on the row is checked before the message goes
    // out. In the opposite order the customer would hear twice.
    EXPECT_TRUE(abertos.isEmpty());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Este lembrete já foi enviado ao cliente por outro usuário."));
    // The first sender's text is still there, so the late attempt did not overwrite the record of
    // what was sent.
    EXPECT_EQ(vt::sqlValue("select mensagem_cliente from agendamento_lembretes where id = $1", {lem}), "PRIMEIRO");
}

TEST_F(AgendaScreen, ServiceOrderOpensPreFilledFromTheAppointment)
{
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-10", "08:00", "09:00");
    // The appointment has no address of its own and a status written in mixed case, and the order
    // must open all the same.
    vt::sqlAsSuperuser("update agendamentos set endereco_atendimento = null, status = 'Finalizado' where id = $1",
                       {ag});
    abrir();
    AgendamentoFormDialog* form = formulario([&] { page->abrirFormulario(page->dados().agendamento(q(ag))); });
    QPointer<QWidget> ordens;
    QPointer<QDialog> osForm = ordemDoAgendamento(form, ordens);
    ASSERT_TRUE(osForm);
    // The appointment's description becomes the reported defect, and the name of its service fills
    // the equipment field.
    EXPECT_EQ(osForm->findChild<QPlainTextEdit*>(QStringLiteral("campo_defeito_relatado"))->toPlainText(),
              QStringLiteral("LIMPEZA DO SPLIT"));
    EXPECT_EQ(osForm->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->text(),
              QStringLiteral("INSTALACAO DE AR"));
    // The flag stays up while the order's window is open and drops after it closes, so the test
    // waits for that instead of reading it at once.
    EXPECT_TRUE(page->criandoOrdem());
    osForm->reject();
    ordens->window()->close();
    ASSERT_TRUE(waitUntil([&] { return !page->criandoOrdem(); }));
}

// The timeline opens scrolled to the current time on the company's clock, with the hour before it in view; another
// week opens at its start, and coming back to this one scrolls to now again.
TEST_F(AgendaScreen, TimelineOpensAtTheCurrentTime)
{
    abrir(900, 700);
    page->setVisualizacao(AgendaLayout::Visao::LinhaDoTempo);
    AgendaCalendario* cal = page->calendario();
    QScrollBar* barra = cal->horizontalScrollBar();
    ASSERT_GT(barra->maximum(), 0); // a week of hours is wider than the window
    // Asks the layout for the position of this moment in the week on show, using the company's
    // clock and not that of the machine.
    const std::optional<double> agora =
        AgendaLayout::posicaoDoMomento(cal->resultado(), cal->parametros(), FusoEmpresa::agora());
    ASSERT_TRUE(agora.has_value());
    // One slot to the left of now, held within the scroll bar's range. Early on the first day the
    // difference would be negative and becomes 0; late in the week it stops at the maximum.
    const int esperado = std::clamp(static_cast<int>(*agora - AgendaLayout::kLarguraSlotLinha), 0, barra->maximum());
    EXPECT_EQ(barra->value(), esperado);
    // With the line after it, this states what the user needs: the current moment lies between the
    // left and the right edge of the view.
    EXPECT_LE(barra->value(), *agora);
    EXPECT_GE(barra->value() + cal->viewport()->width(), *agora);

    page->moverPeriodo(1);
    // The current moment is not in the next week, so there is nothing to scroll to and the view
    // starts at its beginning.
    EXPECT_EQ(barra->value(), 0);
    page->moverPeriodo(-1);
    EXPECT_EQ(barra->value(), esperado);
}

TEST_F(AgendaScreen, SettingsSaveTheWorkWeek)
{
    abrir();
    QPointer<QDialog> dialog;
    // Connected before the dialog is asked for, so its announcement is not missed.
    QObject::connect(page.get(), &AgendaPage::configuracaoAberta, [&dialog](QDialog* d) { dialog = d; });
    page->abrirConfiguracaoAgenda();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isNull(); }));
    dialog->findChild<QPushButton*>(QStringLiteral("dia6"))->click(); // Saturday off
    dialog->findChild<QPushButton*>(QStringLiteral("salvarConfiguracao"))->click();
    ASSERT_TRUE(waitUntil([] { return MessageBar::lastText() == QStringLiteral("Configuração da agenda salva."); }));
    // Saving the settings also switches the page to the work-week view.
    EXPECT_EQ(page->visualizacao(), AgendaLayout::Visao::SemanaUtil);
    // One click removed day 6. The start hour was not touched, so 06:00 is what the dialog
    // proposed.
    EXPECT_EQ(vt::sqlValue("select dias_trabalho::text || ' ' || hora_inicio::text from agenda_configuracoes"
                           " where empresa_id = $1",
                           {company.id}),
              "{1,2,3,4,5} 06:00:00");
    // Five working days give five cells.
    EXPECT_EQ(page->calendario()->resultado().celulas.size(), 5);
}

// The top row as the other screens have it: on one line where it fits, its controls below the month where the
// window is narrow; every control there in both, the month's name whole and the window never widened.
TEST_F(AgendaScreen, TopRowKeepsEveryControlWideAndNarrow)
{
    // Each width gets a page of its own, with the expected arrangement beside it: one row at 1200
    // pixels, stacked at 420.
    for (const auto& [largura, empilhada] : {std::pair{1200, false}, std::pair{420, true}}) {
        SCOPED_TRACE(largura);
        abrir(largura, 760);
        auto* topo = page->findChild<PageToolbar*>();
        ASSERT_TRUE(topo);
        EXPECT_EQ(topo->empilhada(), empilhada);
        auto* novo = topo->findChild<QWidget*>(QStringLiteral("novoAgendamento"));
        // The lower edge of one button in the toolbar's own coordinates. A control whose top lies
        // above this edge shares the first line with it, even if their heights differ.
        const int fimDaPrimeiraLinha = novo->mapTo(topo, QPoint(0, novo->height())).y();
        for (const char* nome :
             {"novoAgendamento", "botaoLembretes", "configurarAgenda", "hoje", "periodoAnterior", "proximoPeriodo",
              "tituloAgenda", "seletorVisao", "tutorialAgenda", "atualizarAgenda"}) {
            auto* w = topo->findChild<QWidget*>(QLatin1String(nome));
            ASSERT_TRUE(w) << nome;
            EXPECT_TRUE(w->isVisible()) << nome;
            // The right edge is measured in the page's coordinates, so a control pushed out of the
            // window fails here even though Qt calls it visible.
            EXPECT_LE(w->mapTo(page.get(), QPoint(w->width(), 0)).x(), largura) << nome;
            if (!empilhada) { // one line
                EXPECT_LT(w->mapTo(topo, QPoint(0, 0)).y(), fimDaPrimeiraLinha) << nome;
            }
        }
        // A larger minimum would force the window wider than the user made it.
        EXPECT_LE(page->minimumSizeHint().width(), largura);
        auto* titulo = topo->findChild<QLabel*>(QStringLiteral("tituloAgenda"));
        EXPECT_EQ(titulo->text(), page->titulo());
        // A label narrower than its size hint would have its text cut.
        EXPECT_GE(titulo->width(), titulo->sizeHint().width());
        const QDate antes = page->dataExibida();
        topo->findChild<QToolButton*>(QStringLiteral("proximoPeriodo"))->click();
        EXPECT_GT(page->dataExibida(), antes);
        auto* seletor = topo->findChild<QComboBox*>(QStringLiteral("seletorVisao"));
        seletor->setCurrentIndex(2);
        // Sent by hand, because setCurrentIndex does not emit the signal that stands for a user's
        // choice.
        emit seletor->activated(2);
        EXPECT_EQ(page->visualizacao(), AgendaLayout::Visao::Mes);
        EXPECT_EQ(titulo->text(), page->titulo());
        // Destroys this page before the next width opens its own.
        page.reset();
    }
}

// Escape during the settings' save waits for its outcome, and a day touched meanwhile is not what the calendar
// takes: it shows what was stored.
TEST_F(AgendaScreen, SettingsDialogStaysOpenWhileSavingAndShowsWhatWasStored)
{
    abrir();
    MessageBar::show(QString()); // an earlier test's save said the same
    QPointer<QDialog> dialog;
    // The pointer turns null if the dialog is deleted after closing, which the last check allows
    // for.
    QObject::connect(page.get(), &AgendaPage::configuracaoAberta, [&dialog](QDialog* d) { dialog = d; });
    page->abrirConfiguracaoAgenda();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isNull(); }));
    dialog->findChild<QPushButton*>(QStringLiteral("dia6"))->click();
    // The click starts the save and returns, so the Escape and the next day's click arrive while
    // it is still running.
    dialog->findChild<QPushButton*>(QStringLiteral("salvarConfiguracao"))->click();
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    // Touches Friday after the values were taken for the save. The stored days must still contain
    // 5, and so must the calendar's.
    dialog->findChild<QPushButton*>(QStringLiteral("dia5"))->click();
    ASSERT_TRUE(waitUntil([] { return MessageBar::lastText() == QStringLiteral("Configuração da agenda salva."); }));
    EXPECT_EQ(vt::sqlValue("select dias_trabalho::text from agenda_configuracoes where empresa_id = $1", {company.id}),
              "{1,2,3,4,5}");
    // Read from the page, which has to match the database and not the buttons as they stood when
    // the save ended.
    EXPECT_EQ(page->diasTrabalho(), (QSet<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
}

// Every dialog of the agenda in the application's look: the title inside, the ribbon at its corner with the title
// row clear of it, the theme's buttons (with VANTIRO_SCREENSHOT_DIR, each as a user sees it).
TEST_F(AgendaScreen, DialogsHaveTheApplicationLook)
{
    // Keeps the application's look in force for as long as it lives, so it is held for the whole
    // test.
    const vt::AppLookOn tema;
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-10", "08:00", "09:00");
    vt::sqlAsSuperuser("insert into agendamento_lembretes (empresa_id, agendamento_id, lembrar_em, lembrar_cliente)"
                       " values ($1, $2, now() - interval '1 minute', true)",
                       {company.id, ag});
    abrir();
    AgendamentoFormDialog* form = formulario([&] { page->abrirFormulario(page->dados().agendamento(q(ag))); });
    // A case names the dialog, its title, its buttons with their styles, and the action that opens
    // it. The first action is empty because the form is already open, and several of the others
    // are opened from that form.
    const std::vector<vt::DialogCase> casos = {
        {"formAgendamento",
         "Editar agendamento",
         {{"cancelarAgendamento", "outlined"}, {"criarOrdemServico", "outlined"}, {"salvarAgendamento", "primary"}},
         [] {}},
        {"buscarCliente", "Buscar Cliente", {}, [&] { form->buscarCliente(); }},
        {"novoCliente",
         "Novo Cliente",
         {{"cancelarCliente", "outlined"}, {"salvarCliente", "primary"}},
         [&] { form->novoCliente(); }},
        {"dadosCliente",
         "Dados do cliente",
         {{"cancelarCliente", "outlined"}, {"salvarCliente", "primary"}},
         [&] { form->editarCliente(); }},
        {"seletorData",
         "Selecionar data",
         {{"Cancelar", "outlined"}, {"OK", "primary"}},
         [&] { form->campo(QStringLiteral("data"))->actions().value(0)->trigger(); }},
        {"centralLembretes",
         "Lembretes pendentes",
         {{"fecharLembretes", "primary"}},
         [&] { page->abrirCentralLembretes(); }},
        {"configuracaoAgenda",
         "Personalizar agenda",
         {{"cancelarConfiguracao", "outlined"}, {"salvarConfiguracao", "primary"}},
         [&] { page->abrirConfiguracaoAgenda(); }},
    };
    vt::expectDialogsLook(casos, QStringLiteral("agenda_dialogo_"), form);
    // The time picker opens at the field's time ("08:00" here) and is looked at once it is shown.
    bool visto = false;
    // Polls for the time picker from a timer started before the trigger. This way it is found even
    // if the trigger does not return until the picker closes.
    QTimer olho;
    olho.setInterval(20);
    QObject::connect(&olho, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "seletorHora") {
                // Stopped before the checks, which may let events run; another tick would then
                // examine the same dialog twice.
                olho.stop();
                vt::expectThemedLook(d, QStringLiteral("Hora início"), {{"Cancelar", "outlined"}, {"OK", "primary"}});
                EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("hora"))->text(), QStringLiteral("08:00"));
                screenshot(d, QStringLiteral("agenda_dialogo_seletorHora"));
                visto = true;
                // Closes the picker without taking a time, so the form keeps its 08:00.
                d->reject();
            }
    });
    olho.start();
    form->campo(QStringLiteral("hora"))->actions().value(0)->trigger();
    EXPECT_TRUE(waitUntil([&] { return visto; }));
    // The order made from an appointment opens in a window of its own, which carries the ribbon too.
    QPointer<QWidget> ordens;
    QPointer<QDialog> osForm = ordemDoAgendamento(form, ordens);
    ASSERT_TRUE(osForm);
    QWidget* janela = ordens->window();
    EXPECT_TRUE(janela->property("environmentRibbon").toBool());
    // Looks among the window's direct children, so a ribbon belonging to a dialog deeper down is
    // not counted as the window's own.
    EXPECT_NE(janela->findChild<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    vt::expectThemedLook(osForm, QStringLiteral("Nova ordem de serviço"),
                         {{"cancelarForm", "outlined"}, {"salvarGerarRecibo", "outlined"}, {"salvarOs", "primary"}});
    osForm->reject();
    QTest::qWait(50);
    screenshot(janela, QStringLiteral("agenda_dialogo_novaOrdemServico"));
    janela->close();
    // The test ends after the page has noticed that the order's window closed, so that work is not
    // left pending when the fixture is torn down.
    ASSERT_TRUE(waitUntil([&] { return !page->criandoOrdem(); }));
}

// VANTIRO_SCREENSHOT_DIR=<folder>: every view wide and narrow, the form, the reminders centre and the settings.
TEST_F(AgendaScreen, Screenshots)
{
    if (qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "VANTIRO_SCREENSHOT_DIR not set";
    const vt::AppLookOn tema;
    const QDate hoje = FusoEmpresa::hoje();
    // Monday of the current week: dayOfWeek runs from 1 to 7, so on a Wednesday (3) this goes back
    // two days.
    const QDate seg = hoje.addDays(1 - hoje.dayOfWeek());
    // The first two ranges overlap and the last one passes midnight, so the pictures include tiles
    // side by side and one that runs into the next day.
    const char* horas[][2] = {{"08:00", "09:30"}, {"08:30", "10:00"}, {"10:00", "11:00"},
                              {"14:00", "15:00"}, {"16:00", "17:30"}, {"23:00", "01:00"}};
    // Three appointments on each of six days, 18 in total. The middle one of each day goes to the
    // technician and the others to the admin.
    for (int d = 0; d < 6; ++d)
        for (int i = 0; i < 3; ++i) {
            // The sum shifts the times from day to day: day 0 takes ranges 0 to 2, and day 5 takes
            // range 5 and then wraps round to 0 and 1.
            const auto& h = horas[(d + i) % 6];
            const std::string id =
                agendamento(i % 2 ? company.employees[0].empresaUsuarioId : company.admin.empresaUsuarioId,
                            seg.addDays(d).toString(Qt::ISODate).toStdString().c_str(), h[0], h[1]);
            // The sum d + i runs from 0 to 7. This picks 1 and 5 and the next condition picks 2
            // and 7, so no appointment is given both states.
            if ((d + i) % 4 == 1)
                vt::sqlAsSuperuser("update agendamentos set status = 'CONCLUIDO' where id = $1", {id});
            if ((d + i) % 5 == 2)
                vt::sqlAsSuperuser("update agendamentos set status = 'FALTA_PAGAMENTO' where id = $1", {id});
        }
    vt::sqlAsSuperuser("insert into agendamento_lembretes (empresa_id, agendamento_id, lembrar_em, lembrar_cliente)"
                       " select empresa_id, id, now() - interval '1 minute', true from agendamentos"
                       " where empresa_id = $1 limit 3",
                       {company.id});
    for (const auto& [largura, sufixo] : {std::pair{1200, "larga"}, std::pair{420, "estreita"}}) {
        abrir(largura, 820);
        const std::pair<AgendaLayout::Visao, const char*> visoes[] = {{AgendaLayout::Visao::Dia, "dia"},
                                                                      {AgendaLayout::Visao::Semana, "semana"},
                                                                      {AgendaLayout::Visao::Mes, "mes"},
                                                                      {AgendaLayout::Visao::Agenda, "agenda"},
                                                                      {AgendaLayout::Visao::LinhaDoTempo, "linha"}};
        for (const auto& [v, nome] : visoes) {
            page->setVisualizacao(v);
            // Leaves the view a moment to lay itself out and paint before the picture is taken.
            QTest::qWait(50);
            screenshot(page.get(), QStringLiteral("agenda_%1_%2").arg(QLatin1String(nome), QLatin1String(sufixo)));
        }
        AgendamentoFormDialog* form =
            formulario([&] { page->abrirFormulario(page->dados().agendamentos().at(0).toObject()); });
        form->lembrete()->setChecked(true);
        QTest::qWait(50);
        screenshot(form, QStringLiteral("form_%1").arg(QLatin1String(sufixo)));
        form->fecharDialogo(false);
        QPointer<QDialog> central;
        // The slot fills a local of this pass. The page is destroyed at the end of the pass, while
        // that local still exists, so the connection does not outlive it.
        QObject::connect(page.get(), &AgendaPage::centralAberta, [&central](QDialog* d) { central = d; });
        page->abrirCentralLembretes();
        ASSERT_TRUE(waitUntil([&] { return !central.isNull(); }));
        QTest::qWait(50);
        screenshot(central, QStringLiteral("lembretes_%1").arg(QLatin1String(sufixo)));
        central->reject();
        QPointer<QDialog> config;
        QObject::connect(page.get(), &AgendaPage::configuracaoAberta, [&config](QDialog* d) { config = d; });
        page->abrirConfiguracaoAgenda();
        ASSERT_TRUE(waitUntil([&] { return !config.isNull(); }));
        QTest::qWait(50);
        screenshot(config, QStringLiteral("configuracao_%1").arg(QLatin1String(sufixo)));
        config->reject();
        page.reset();
    }
}

} // namespace

namespace {

// The appointment's form as the agenda opens it for a tap on its tile.
AgendamentoFormDialog* formularioDe(AgendaPage* page, const QString& id)
{
    QPointer<AgendamentoFormDialog> form;
    // Connected before the form is requested and cut again below, because the slot refers to a
    // local variable.
    auto conn = QObject::connect(page, &AgendaPage::formularioAberto, [&form](AgendamentoFormDialog* f) { form = f; });
    page->abrirFormulario(page->dados().agendamento(id));
    EXPECT_TRUE(waitUntil([&] { return !form.isNull(); }));
    QObject::disconnect(conn);
    return form;
}

} // namespace

// The reminder switch shows the appointment's own reminder: online, offline after an online load, and after
// an offline start (unknown: off, and a save that leaves it untouched keeps the reminder).
TEST_F(AgendaScreen, ReminderSwitchOnlineOfflineAndAfterAnOfflineStart)
{
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-14", "09:00", "10:00");
    // 08:00 at UTC-3 is one hour before the 09:00 appointment, in line with the 60 minutes stored
    // beside it.
    vt::sqlAsSuperuser("insert into agendamento_lembretes (empresa_id, agendamento_id, lembrar_em,"
                       " antecedencia_minutos) values ($1, $2, '2026-03-14 08:00-03', 60)",
                       {company.id, ag});
    abrir();
    // ligado is the position of the switch; desconhecido says that the form could not learn
    // whether a reminder exists.
    struct Caso
    {
        const char* nome;
        bool ligado;
        bool desconhecido;
    };
    // Leaves the form open and returns it for the next step. It uses EXPECT and a null check,
    // because a fatal googletest assertion cannot be used in a function that returns a value.
    const auto conferir = [&](const Caso& c) -> AgendamentoFormDialog* {
        AgendamentoFormDialog* form = formularioDe(page.get(), q(ag));
        EXPECT_TRUE(form) << c.nome;
        if (!form)
            return nullptr;
        EXPECT_EQ(form->lembrete()->isChecked(), c.ligado) << c.nome;
        EXPECT_EQ(form->lembreteDesconhecido(), c.desconhecido) << c.nome;
        return form;
    };
    AgendamentoFormDialog* form = conferir({"online", true, false});
    ASSERT_TRUE(form);
    form->fecharDialogo(false);
    connectClient(false);
    // The same page, so the reminder learned during the online load is still known.
    reload();
    form = conferir({"offline", true, false});
    ASSERT_TRUE(form);
    form->fecharDialogo(false);

    // Destroying the page drops what it had in memory, so the next one depends on the stored copy
    // alone.
    page.reset();
    abrir(); // a fresh screen, still offline: its copy has no reminders
    ASSERT_EQ(MessageBar::lastText(), QStringLiteral("Agenda carregada do modo offline."));
    // The switch is off in this case, but marked as unknown. Without that mark, a save could not
    // tell it from a reminder the user had switched off.
    form = conferir({"inicio offline", false, true});
    ASSERT_TRUE(form);
    // The connection is back before the save, so the save reaches the server while the form still
    // does not know about the reminder.
    connectClient(true);
    form->descricao()->setPlainText(QStringLiteral("outra descricao"));
    vt::wait(form->salvar());
    EXPECT_EQ(vt::sqlValue("select descricao from agendamentos where id = $1", {ag}), "OUTRA DESCRICAO");
    // The description changed and the reminder stayed, although the switch was off when the form
    // was saved.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from agendamento_lembretes where agendamento_id = $1", {ag}), "1");
}

// A stored copy that cannot be read is no copy: the screen leaves its spinner, says so and loads again.
TEST_F(AgendaScreen, AnUnreadableStoredCopyLeavesTheScreenUsable)
{
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-10", "08:00", "09:00");
    abrir();
    ASSERT_EQ(ids(), QStringList{q(ag)});
    // Counts the copies that were overwritten. At zero the test would prove nothing, so it is
    // asserted below.
    int estragadas = 0;
    for (const QString& nome : QSqlDatabase::connectionNames())
        if (nome.startsWith(QStringLiteral("offline:"))) {
            // Passing false takes the connection as it is, without opening one that is closed.
            QSqlQuery sql(QSqlDatabase::database(nome, false));
            ASSERT_TRUE(sql.exec(
                QStringLiteral("UPDATE cache_dados SET conteudo = 'ENC_V1:ilegivel' WHERE chave LIKE '%:agenda'")));
            estragadas += sql.numRowsAffected();
        }
    ASSERT_GT(estragadas, 0);
    connectClient(false);
    reload();
    // An error escaping from the read of the copy would leave the page loading for good, so the
    // end of the loading state is checked first.
    EXPECT_FALSE(page->carregando());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Sem conexao e sem agenda salva neste aparelho."));
    connectClient(true);
    // The unreadable copy does not stand in the way of a load from the server.
    reload();
    EXPECT_EQ(ids(), QStringList{q(ag)});
}

// The reminders are refreshed while another module is in front, and a refresh under way when one is marked
// read does not bring it back.
TEST_F(AgendaScreen, RemindersRefreshWhileHiddenAndAMarkedOneStaysRead)
{
    abrir();
    page->hide();
    // Created after the page has loaded and been hidden, so the refresh is the way the page gets
    // to know the reminder.
    const std::string ag = agendamento(company.admin.empresaUsuarioId, "2026-03-14", "09:00", "10:00");
    vt::sqlAsSuperuser("insert into agendamento_lembretes (empresa_id, agendamento_id, lembrar_em)"
                       " values ($1, $2, now() - interval '1 minute')",
                       {company.id, ag});
    vt::wait(page->atualizarSomenteLembretes());
    ASSERT_EQ(page->lembretesPendentes().size(), 1);
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Voce possui 1 lembrete(s) pendente(s)."));

    // Started but not awaited: its request is under way while the reminder is being marked, so its
    // answer may still list the reminder as pending.
    auto atrasada = page->atualizarSomenteLembretes();
    vt::wait(page->concluirLembrete(page->lembretesPendentes().value(0)));
    // The late refresh finishes after the marking. The list below has to stay empty whichever
    // state that answer carried.
    vt::wait(std::move(atrasada));
    EXPECT_TRUE(page->lembretesPendentes().isEmpty());
    EXPECT_EQ(vt::sqlValue("select status_interno from agendamento_lembretes where agendamento_id = $1", {ag}), "LIDO");
}
