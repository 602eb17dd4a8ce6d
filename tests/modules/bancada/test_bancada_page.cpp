// The bench orders screen against the test backend: the intake dialog, each step's dialog and what it
// writes, the step menu, the life cycle kept by the database, and loads that fail or overlap.
#include "dialog_look.h"
#include "erros_que_somem.h"
#include "screen_test.h"
#include "sql_value.h"

#include "bancada_fixture.h"

#include "bancada/bancada_entrada_dialog.h"
#include "bancada/bancada_etapas.h"
#include "bancada/bancada_lista.h"
#include "bancada/os_bancada_page.h"
#include "core/tutorial_service.h"
#include "platform/clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

using vt::q;
using vt::screenshot;

// Types like a user; QTest's key table knows only ASCII, so accented letters go as bare text events.
void digitar(QWidget* w, const QString& texto)
{
    for (const QChar c : texto) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, c.toLatin1());
            continue;
        }
        // A key event with code 0 that carries only the text: the field inserts the character from
        // the text, and no key code is needed. sendEvent delivers it at once, so the order of the
        // typed letters is kept.
        QKeyEvent tecla(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &tecla);
    }
}

// The columns a step may write, as one text ("-" for null).
// The steps' instants on the company's clock.
const char* const kEtapas =
    "select concat_ws('|', status, "
    "coalesce((data_sem_conserto at time zone public.fuso_horario_local())::text, '-'), "
    "coalesce((data_orcamento_enviado at time zone public.fuso_horario_local())::text, '-'), "
    "coalesce(valor_orcamento::text, '-'), "
    "coalesce((data_resposta_cliente at time zone public.fuso_horario_local())::text, '-'), "
    "coalesce((data_avisado_pronto at time zone public.fuso_horario_local())::text, '-'), "
    "coalesce((data_devolvido at time zone public.fuso_horario_local())::text, '-'), coalesce(valor_final::text, '-')) "
    "from public.ordens_servico_bancada where id = $1";

// Fixture for the page tests. A test usually inserts its orders with ordem, shows the page with
// abrir, then works through etapa, which opens an order's menu and returns the step's dialog, and
// finally reads the row back from the database. `dialogo` holds the latest dialog the page
// announced.
class BancadaPage : public vt::PageScreenTest<OsBancadaPage>
{
protected:
    vt::CompanyOptions companyOptions() const override
    {
        // The extra employee is employees[0]; its name is what the technician filter and the cards
        // must show.
        return {.employees = {{.perfil = "TECNICO", .nome = "ANA TECNICA"}}};
    }

    void SetUp() override
    {
        // The base class goes first, because the company it prepares is needed for the customer
        // below. The fixed clock is what lets the tests compare a step's instant as exact text,
        // 2024-05-10 14:03:22.
        vt::PageScreenTest<OsBancadaPage>::SetUp();
        TutorialService::complete(QStringLiteral("os_bancada"));
        // 14:03:22 in the company's zone, whatever the computer's.
        setNow(QDateTime(QDate(2024, 5, 10), QTime(14, 3, 22), QTimeZone("America/Sao_Paulo")));
        cliente = vt::sqlValue(
            "insert into public.clientes (empresa_id, nome) values ($1, 'JOÃO DA SILVA') returning id::text",
            {company.id});
    }

    // An order as the intake leaves it, then brought to `status` along the allowed steps; `valor_final` 50.
    std::string ordem(const std::string& equipamento, const std::string& status = "RECEBIDO",
                      const std::string& tecnico = "")
    {
        // An empty `tecnico` becomes null through nullif, since an empty text cannot be cast to
        // uuid. The customer is always filled in; a test that needs an order without one clears
        // the column itself.
        const std::string id =
            vt::sqlValue("insert into public.ordens_servico_bancada (empresa_id, equipamento, cliente_id, "
                         "tecnico_id) values ($1, $2, $3, nullif($4, '')::uuid) returning id::text",
                         {company.id, equipamento, cliente, tecnico});
        // Written after the insert because the intake discards a final amount, and before the
        // status moves, while the order is still open. The 50 shows later whether a step rewrote
        // valor_final or left it alone.
        vt::sqlAsSuperuser("update public.ordens_servico_bancada set valor_final = 50 where id = $1", {id});
        bancada_teste::levarAoStatus(id, status);
        return id;
    }

    // Orders that must be on the first list are inserted before this call. 900 by 760 is the size
    // the page is shown at.
    void abrir()
    {
        page = showPage(std::make_unique<OsBancadaPage>(), 900, 760);
        // The page is also the context object, so the connection ends with it. `dialogo` is a
        // QPointer and turns null when the dialog is destroyed, so a waiting test never reads a
        // dead pointer.
        QObject::connect(page.get(), &OsBancadaPage::dialogoAberto, page.get(), [this](QDialog* d) { dialogo = d; });
    }

    // The order's position in the filtered list, or -1 when the filters hide it or it was not
    // loaded. menuDe uses it as the row of the list model, so the two must keep the same order.
    int linhaDe(const std::string& id) const
    {
        const auto ordens = page->ordensFiltradas();
        for (int i = 0; i < ordens.size(); ++i)
            if (ordens[i].value(QStringLiteral("id")).toString() == q(id))
                return i;
        return -1;
    }

    // Clicks the order's card; the step menu it opened, or null.
    QMenu* menuDe(const std::string& id)
    {
        const int row = linhaDe(id);
        EXPECT_GE(row, 0);
        QListView* lista = page->lista();
        const QModelIndex idx = lista->model()->index(row, 0);
        // Scrolls before asking for the rectangle, as visualRect is relative to the viewport and a
        // click on a card outside it would hit nothing.
        lista->scrollTo(idx);
        // The menu button is an area of the card given by the delegate, not a widget, so the click
        // goes to the viewport at the centre of that area.
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {},
                          BancadaCardDelegate::areaMenu(lista->visualRect(idx)).center());
        // Looks for a visible menu, since a menu closed earlier may still be a child of the page.
        // None visible means the card offers no steps, and the result is null.
        for (QMenu* menu : page->findChildren<QMenu*>(QStringLiteral("menuEtapas")))
            if (menu->isVisible())
                return menu;
        return nullptr;
    }

    static QStringList textos(QMenu* menu)
    {
        QStringList t;
        for (QAction* a : menu->actions())
            t << a->text();
        return t;
    }

    // Chooses the step in the order's menu; the dialog it opened.
    QDialog* etapa(const std::string& id, const QString& rotulo)
    {
        // Cleared first, otherwise the wait below could be satisfied by the dialog of an earlier
        // step.
        dialogo = nullptr;
        QMenu* menu = menuDe(id);
        if (!menu) {
            ADD_FAILURE() << "sem menu";
            return nullptr;
        }
        // The step is found by its exact label. trigger() does not close a popup by itself, so the
        // menu is closed by hand. With a label that is not in the menu nothing opens, and the wait
        // below reports it.
        for (QAction* a : menu->actions())
            if (a->text() == rotulo) {
                a->trigger();
                menu->close();
            }
        // Only records a failure, so the result may be null and callers check it before use.
        EXPECT_TRUE(vt::waitUntil([&] { return dialogo && dialogo->isVisible(); }, "dialogo da etapa"));
        return dialogo;
    }

    // Finds a child by object name and type. A null dialog or a missing child is recorded as a
    // failure naming the object and gives null, so the log tells which widget was not there.
    template <typename T> T* em(QDialog* d, const char* nome)
    {
        T* w = d ? d->findChild<T*>(QLatin1String(nome)) : nullptr;
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }

    void clicar(QDialog* d, const char* nome) { QTest::mouseClick(em<QAbstractButton>(d, nome), Qt::LeftButton); }

    // The dialog closed and, when it wrote, the page reloaded after the write.
    void esperarFechar(QDialog* d, QSignalSpy& recargas, bool escreveu = true)
    {
        // The dialog may be hidden or already destroyed once it closes, and the QPointer makes
        // both count. `recargas` must be created before the click that writes, or a quick reload
        // would go unseen and the wait would fail.
        QPointer<QDialog> p(d);
        ASSERT_TRUE(vt::waitUntil([&] { return !p || !p->isVisible(); }, "dialogo fechar"));
        if (escreveu) {
            ASSERT_TRUE(vt::waitUntil([&] { return recargas.count() > 0; }, "recarga depois da escrita"));
        }
    }

    std::string cliente;
    QPointer<QDialog> dialogo;
};

TEST_F(BancadaPage, IntakeWithOnlyTheEquipmentLeavesEveryOtherColumnNull)
{
    // Created before the page, so that the page and its dialog are built with the look that
    // expectThemedLook checks.
    const vt::AppLookOn tema;
    abrir();
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("novaOsBancada")), Qt::LeftButton);
    ASSERT_TRUE(vt::waitUntil([&] { return dialogo && dialogo->isVisible(); }, "entrada"));
    QDialog* d = dialogo;
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Novo equipamento na bancada"));
    vt::expectThemedLook(d, QStringLiteral("Novo equipamento na bancada"),
                         {{"cancelarEntrada", "outlined"}, {"registrarEntrada", "primary"}});
    EXPECT_EQ(d->width(), 480);
    EXPECT_EQ(em<QComboBox>(d, "clienteEntrada")->currentText(), QStringLiteral("Sem cliente cadastrado"));
    EXPECT_EQ(em<QComboBox>(d, "tecnicoEntrada")->currentText(), QStringLiteral("Não atribuído"));
    EXPECT_EQ(em<QComboBox>(d, "clienteEntrada")->itemText(1), QStringLiteral("JOÃO DA SILVA"));
    screenshot(d, QStringLiteral("bancada_entrada"));
    // Typed in lower case with a space at each end: the field turns it to upper case while typing
    // but keeps the spaces, and only the stored value is trimmed, to NOTEBOOK AÇÃO.
    digitar(em<QLineEdit>(d, "equipamentoEntrada"), QStringLiteral(" notebook ação "));
    EXPECT_EQ(em<QLineEdit>(d, "equipamentoEntrada")->text(), QStringLiteral(" NOTEBOOK AÇÃO "));
    QSignalSpy recargas(page.get(), &OsBancadaPage::carregamentoConcluido);
    clicar(d, "registrarEntrada");
    esperarFechar(d, recargas);
    EXPECT_EQ(message(), QStringLiteral("Equipamento recebido com sucesso."));
    // concat_ws skips nulls, so each optional column is turned into "-" to keep its place. A row
    // of dashes proves that "no customer" and "not assigned" are stored as null and that untouched
    // fields are not stored as empty text.
    EXPECT_EQ(
        vt::sqlValue("select concat_ws('|', numero_os, equipamento, status, coalesce(cliente_id::text, '-'), "
                     "coalesce(tecnico_id::text, '-'), coalesce(marca, '-'), coalesce(modelo, '-'), "
                     "coalesce(numero_serie, '-'), coalesce(defeito_relatado, '-'), "
                     "coalesce(preco_diagnostico::text, '-')) from public.ordens_servico_bancada where empresa_id = $1",
                     {company.id}),
        "1|NOTEBOOK AÇÃO|RECEBIDO|-|-|-|-|-|-|-");
    ASSERT_EQ(page->ordensFiltradas().size(), 1);
}

TEST_F(BancadaPage, IntakeRefusesBlankEquipmentAndUnreadablePriceAndStoresTheTypedPrice)
{
    abrir();
    struct Caso
    {
        const char* equipamento;
        const char* preco;
        const char* erroEquipamento;
        const char* erroPreco;
        const char* guardado; // preco_diagnostico, or null when nothing is stored
    };
    // The refusals tell an unreadable price ("abc") from a readable but negative one ("-5"). In
    // accepted prices the dot groups thousands and the comma marks cents, so "1.234,56" is stored
    // as 1234.56.
    const Caso casos[] = {
        {"   ", "", "Informe o equipamento", "", nullptr},
        {"TV", "abc", "", "Valor inválido. Use o formato 1.234,56.", nullptr},
        {"TV", "-5", "", "O valor não pode ser negativo.", nullptr},
        {"TV", "80,00", "", "", "80.00"},
        {"TV", "1.234,56", "", "", "1234.56"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.equipamento) + " / " + c.preco);
        // Empties the company's orders before each case, so the count of 0 after a refusal and the
        // single row read after a success speak only of this case.
        vt::sqlAsSuperuser("delete from public.ordens_servico_bancada where empresa_id = $1", {company.id});
        dialogo = nullptr;
        page->abrirNovaOs();
        ASSERT_TRUE(vt::waitUntil([&] { return dialogo && dialogo->isVisible(); }, "entrada"));
        QDialog* d = dialogo;
        // The combo boxes carry the ids as item data, so the entry is picked by id and not by its
        // position or name.
        em<QComboBox>(d, "clienteEntrada")->setCurrentIndex(em<QComboBox>(d, "clienteEntrada")->findData(q(cliente)));
        auto* tecnico = em<QComboBox>(d, "tecnicoEntrada");
        tecnico->setCurrentIndex(tecnico->findData(q(company.admin.empresaUsuarioId)));
        digitar(em<QLineEdit>(d, "equipamentoEntrada"), QString::fromUtf8(c.equipamento));
        digitar(em<QLineEdit>(d, "precoEntrada"), QString::fromUtf8(c.preco));
        QSignalSpy recargas(page.get(), &OsBancadaPage::carregamentoConcluido);
        clicar(d, "registrarEntrada");
        if (!c.guardado) {
            // A refusal sends no signal to wait for, so a short pause gives a wrong close or write
            // the time to show up.
            QTest::qWait(50);
            EXPECT_TRUE(d->isVisible());
            // Both error labels are compared in every refused case, so an error on one field must
            // leave the other's label empty.
            EXPECT_EQ(em<QLabel>(d, "equipamentoEntradaErro")->text(), QString::fromUtf8(c.erroEquipamento));
            EXPECT_EQ(em<QLabel>(d, "precoEntradaErro")->text(), QString::fromUtf8(c.erroPreco));
            EXPECT_EQ(vt::sqlValue("select count(*)::text from public.ordens_servico_bancada where empresa_id = $1",
                                   {company.id}),
                      "0");
            if (std::string(c.equipamento) == "   ")
                screenshot(d, QStringLiteral("bancada_entrada_recusada"));
            // A refused dialog stays open; it is cancelled here so that the next case starts with
            // its own.
            clicar(d, "cancelarEntrada");
            continue;
        }
        esperarFechar(d, recargas);
        EXPECT_EQ(vt::sqlValue("select concat_ws('|', preco_diagnostico, cliente_id, tecnico_id) from "
                               "public.ordens_servico_bancada where empresa_id = $1",
                               {company.id}),
                  std::string(c.guardado) + "|" + cliente + "|" + company.admin.empresaUsuarioId);
    }
}

TEST_F(BancadaPage, EachStepWritesExactlyItsColumns)
{
    struct Caso
    {
        const char* nome;
        const char* de;
        const char* rotulo;
        const char* valor;   // typed into the amount field after clearing it, or null
        const char* acao;    // the button pressed: confirmar, voltar, sim, nao, semConserto
        const char* colunas; // what kEtapas reads afterwards
    };
    // The expected texts follow the order of kEtapas. "150,5" from RECEBIDO gives the quote date
    // and 150.50, with valor_final still 50.00. Returning with a repair turns 50.00 into the typed
    // 80.00, while returning without one discards the typed 99 and keeps 50.00. Cancelling changes
    // the status and writes no date.
    const Caso casos[] = {
        {"sem conserto", "RECEBIDO", "Marcar sem conserto", nullptr, "confirmarEtapa",
         "SEM_CONSERTO|2024-05-10 14:03:22|-|-|-|-|-|50.00"},
        {"orcamento 150,5", "RECEBIDO", "Enviar orçamento", "150,5", "confirmarEtapa",
         "ORCAMENTO_ENVIADO|-|2024-05-10 14:03:22|150.50|-|-|-|50.00"},
        {"orcamento 1.234,56", "APROVADO", "Enviar orçamento", "1.234,56", "confirmarEtapa",
         "ORCAMENTO_ENVIADO|-|2024-05-10 14:03:22|1234.56|-|-|-|50.00"},
        {"orcamento vazio", "RECEBIDO", "Enviar orçamento", "", "confirmarEtapa",
         "ORCAMENTO_ENVIADO|-|2024-05-10 14:03:22|-|-|-|-|50.00"},
        {"resposta sim", "ORCAMENTO_ENVIADO", "Registrar resposta do cliente", nullptr, "simResposta",
         "APROVADO|-|-|-|2024-05-10 14:03:22|-|-|50.00"},
        {"resposta nao", "ORCAMENTO_ENVIADO", "Registrar resposta do cliente", nullptr, "naoResposta",
         "RECUSADO|-|-|-|2024-05-10 14:03:22|-|-|50.00"},
        {"pronto", "RECUSADO", "Avisar que está pronto", nullptr, "confirmarEtapa",
         "PRONTO_AVISADO|-|-|-|-|2024-05-10 14:03:22|-|50.00"},
        {"devolver com conserto", "PRONTO_AVISADO", "Devolver equipamento", "80,00", "confirmarEtapa",
         "DEVOLVIDO_COM_CONSERTO|-|-|-|-|-|2024-05-10 14:03:22|80.00"},
        {"devolver sem conserto", "SEM_CONSERTO", "Devolver equipamento", "99", "semConserto",
         "DEVOLVIDO_SEM_CONSERTO|-|-|-|-|-|2024-05-10 14:03:22|50.00"},
        {"cancelar", "RECEBIDO", "Cancelar OS", nullptr, "confirmarEtapa", "CANCELADA|-|-|-|-|-|-|50.00"},
        {"voltar", "RECEBIDO", "Cancelar OS", nullptr, "voltarEtapa", "RECEBIDO|-|-|-|-|-|-|50.00"},
    };
    // ids[i] belongs to casos[i]. Each case has its own order, so no step builds on what another
    // wrote, and all exist before the page loads.
    std::vector<std::string> ids;
    for (const Caso& c : casos)
        ids.push_back(ordem(std::string("EQUIPAMENTO ") + c.nome, c.de));
    // Quotes are sent from a clean amount; the answers' rows keep no quote date.
    vt::sqlAsSuperuser("update public.ordens_servico_bancada set data_orcamento_enviado = null, valor_orcamento = "
                       "null where empresa_id = $1",
                       {company.id});
    abrir();
    for (size_t i = 0; i < std::size(casos); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.nome);
        const std::string antes = vt::sqlValue(kEtapas, {ids[i]});
        QDialog* d = etapa(ids[i], QString::fromUtf8(c.rotulo));
        ASSERT_NE(d, nullptr);
        // A null `valor` leaves the dialog as it opened; an empty one clears the field and types
        // nothing, which must store a null quote and not zero.
        if (c.valor) {
            auto* campo = em<QLineEdit>(d, "valorEtapa");
            campo->clear();
            digitar(campo, QString::fromUtf8(c.valor));
        }
        QSignalSpy recargas(page.get(), &OsBancadaPage::carregamentoConcluido);
        // This button does not finish the step: it switches the dialog to a return without repair,
        // which hides the amount, and the confirmation still has to be pressed.
        if (std::string(c.acao) == "semConserto") {
            clicar(d, "semConserto");
            EXPECT_FALSE(em<QLineEdit>(d, "valorEtapa")->isVisible());
            clicar(d, "confirmarEtapa");
        } else {
            clicar(d, c.acao);
        }
        // Going back writes nothing, so there is no reload to wait for in that case.
        esperarFechar(d, recargas, std::string(c.acao) != "voltarEtapa");
        // The whole set of step columns is compared, so a step that also touched another step's
        // date or amount fails here.
        EXPECT_EQ(vt::sqlValue(kEtapas, {ids[i]}), c.colunas) << "antes: " << antes;
    }
}

TEST_F(BancadaPage, StepDialogsShowTheirTextsAndRefuseAnUnreadableAmount)
{
    // ORCAMENTO_ENVIADO is the status whose menu offers all six steps, because the customer's
    // answer is listed only there. One order is enough, since each dialog is left with Escape.
    const std::string id = ordem("IMPRESSORA", "ORCAMENTO_ENVIADO");
    vt::sqlAsSuperuser("update public.ordens_servico_bancada set valor_orcamento = 150.5 where id = $1", {id});
    const vt::AppLookOn tema;
    abrir();
    struct Caso
    {
        const char* rotulo;
        const char* titulo;
        const char* imagem;
        const char* recusar;
        const char* confirmar;
    };
    const Caso casos[] = {
        {"Marcar sem conserto", "Sem conserto", "bancada_etapa_sem_conserto", "voltarEtapa", "confirmarEtapa"},
        {"Enviar orçamento", "Enviar orçamento", "bancada_etapa_orcamento", "voltarEtapa", "confirmarEtapa"},
        {"Registrar resposta do cliente", "Resposta do cliente", "bancada_etapa_resposta", "naoResposta",
         "simResposta"},
        {"Avisar que está pronto", "Avisar que está pronto", "bancada_etapa_pronto", "voltarEtapa", "confirmarEtapa"},
        {"Devolver equipamento", "Devolver equipamento", "bancada_etapa_devolver", "voltarEtapa", "confirmarEtapa"},
        {"Cancelar OS", "Cancelar OS", "bancada_etapa_cancelar", "voltarEtapa", "confirmarEtapa"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.rotulo);
        QDialog* d = etapa(id, QString::fromUtf8(c.rotulo));
        ASSERT_NE(d, nullptr);
        // The button that goes ahead is the primary one and the other is outlined. In the answer
        // dialog these are yes and no, so there "no" is a real answer and not a way back.
        vt::expectThemedLook(d, QString::fromUtf8(c.titulo), {{c.recusar, "outlined"}, {c.confirmar, "primary"}});
        screenshot(d, QString::fromUtf8(c.imagem));
        if (std::string(c.rotulo) == "Enviar orçamento") {
            auto* campo = em<QLineEdit>(d, "valorEtapa");
            EXPECT_EQ(campo->text(), QStringLiteral("150,50")); // the stored quote, as people write it
            campo->clear();
            digitar(campo, QStringLiteral("abc"));
            clicar(d, "confirmarEtapa");
            QTest::qWait(50);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(em<QLabel>(d, "valorEtapaErro")->text(),
                      QStringLiteral("Valor inválido. Use o formato 1.234,56."));
            screenshot(d, QStringLiteral("bancada_etapa_orcamento_recusado"));
        }
        // Escape writes nothing.
        QTest::keyClick(d, Qt::Key_Escape);
        QPointer<QDialog> p(d);
        // Waits until the dialog is destroyed, not just hidden, before the next menu is opened.
        ASSERT_TRUE(vt::waitUntil([&] { return !p; }, "escape"));
    }
    // After six dialogs the row is as it was prepared: no step date was set, and the quote is
    // still 150.50 despite the "abc" typed over it.
    EXPECT_EQ(vt::sqlValue(kEtapas, {id}), "ORCAMENTO_ENVIADO|-|-|150.50|-|-|-|50.00");
}

// The amount's error of the quote and return steps goes as soon as the amount reads, not at the next press.
TEST_F(BancadaPage, AFieldsErrorGoesOnceTheFieldIsValid)
{
    const std::string id = ordem("IMPRESSORA", "ORCAMENTO_ENVIADO");
    abrir();
    const char* invalido = "Valor inválido. Use o formato 1.234,56.";
    // Each line names the step, the error label and its text, what to type to raise the error and
    // what to type to clear it. "1,2,3" is unreadable because of its second comma, while "80"
    // shows that an amount needs no cents.
    const std::vector<vt::CampoComErro> tabela = {
        {"Enviar orçamento", "valorEtapaErro", invalido, vt::digitar("valorEtapa", "abc"),
         vt::digitar("valorEtapa", "150,50")},
        {"Devolver equipamento", "valorEtapaErro", invalido, vt::digitar("valorEtapa", "1,2,3"),
         vt::digitar("valorEtapa", "80")},
    };
    // The three functions tell the shared check how to open a step's dialog by its label, how to
    // press confirm so the error appears, and how to leave with Escape. The cast is valid because
    // the widget handed back is the dialog that etapa returned.
    vt::errosSomemAoCorrigir(
        tabela, [&](const std::string& rotulo) -> QWidget* { return etapa(id, QString::fromStdString(rotulo)); },
        [&](const std::string&, QWidget* w) { clicar(static_cast<QDialog*>(w), "confirmarEtapa"); },
        [](const std::string&, QWidget* w) {
            QPointer<QWidget> aberto(w);
            QTest::keyClick(w, Qt::Key_Escape);
            EXPECT_TRUE(vt::waitUntil([&] { return !aberto || !aberto->isVisible(); }, "escape"));
        });
    // The order must still be waiting for its answer: correcting the amount clears the error but
    // does not carry out the step.
    EXPECT_EQ(vt::sqlValue("select status from public.ordens_servico_bancada where id = $1", {id}),
              "ORCAMENTO_ENVIADO");
}

TEST_F(BancadaPage, MenuFollowsTheStatusAndClosedCardsHaveNone)
{
    struct Caso
    {
        const char* status;
        QStringList menu; // empty: no menu at all
    };
    const QStringList comum = {QStringLiteral("Marcar sem conserto"), QStringLiteral("Enviar orçamento"),
                               QStringLiteral("Avisar que está pronto"), QStringLiteral("Devolver equipamento"),
                               QStringLiteral("Cancelar OS")};
    QStringList comResposta = comum;
    // The answer goes to index 2, right after "Enviar orçamento", so the test fixes its place in
    // the menu as well as its presence. It appears only while a quote is out, which matches the
    // database refusing an answer from the other statuses.
    comResposta.insert(2, QStringLiteral("Registrar resposta do cliente"));
    const Caso casos[] = {
        {"RECEBIDO", comum},       {"ORCAMENTO_ENVIADO", comResposta}, {"APROVADO", comum},
        {"PRONTO_AVISADO", comum}, {"DEVOLVIDO_COM_CONSERTO", {}},     {"DEVOLVIDO_SEM_CONSERTO", {}},
        {"CANCELADA", {}},
    };
    std::vector<std::string> ids;
    for (const Caso& c : casos)
        ids.push_back(ordem(std::string("EQUIP ") + c.status, c.status));
    abrir();
    for (size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].status);
        QMenu* menu = menuDe(ids[i]);
        // A closed order must open no menu at all, not an empty one, so null is the expected
        // result here.
        if (casos[i].menu.isEmpty()) {
            EXPECT_EQ(menu, nullptr);
            continue;
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(textos(menu), casos[i].menu);
        // Each step with its Material icon, as every row menu.
        for (QAction* a : menu->actions())
            EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        if (i == 1)
            screenshot(menu, QStringLiteral("bancada_menu_etapas"));
        // The popup must be gone before the next card is clicked, or that click would only dismiss
        // it. The pause lets the event loop finish the closing.
        menu->close();
        QTest::qWait(20);
    }
}

TEST_F(BancadaPage, ListShowsCardsChipsAndTechnicianFilter)
{
    const std::string ana = company.employees[0].empresaUsuarioId;
    // ordem gives every order the same customer, and three of the six go to ANA. Clearing the
    // customer of CELULAR afterwards leaves her with one order that a search by customer name
    // cannot find.
    ordem("NOTEBOOK DELL", "RECEBIDO", ana);
    ordem("TELEVISÃO 50", "ORCAMENTO_ENVIADO");
    ordem("CELULAR", "APROVADO", ana);
    ordem("MICRO-ONDAS", "PRONTO_AVISADO");
    ordem("IMPRESSORA", "DEVOLVIDO_COM_CONSERTO", ana);
    ordem("GELADEIRA", "CANCELADA");
    vt::sqlAsSuperuser("update public.ordens_servico_bancada set cliente_id = null where equipamento = 'CELULAR' "
                       "and empresa_id = $1",
                       {company.id});
    abrir();
    ASSERT_EQ(page->ordensFiltradas().size(), 6);
    screenshot(page.get(), QStringLiteral("bancada_lista"));
    const auto cards = page->ordensFiltradas();
    // Looks the card up by its equipment, so the test does not depend on how the list is sorted.
    const int celular = [&] {
        for (int i = 0; i < cards.size(); ++i)
            if (cards[i].value(QStringLiteral("equipamento")).toString() == QStringLiteral("CELULAR"))
                return i;
        return -1;
    }();
    ASSERT_GE(celular, 0);
    EXPECT_EQ(BancadaListaModel::linhaCliente(cards[celular]), QStringLiteral("Sem cliente • Técnico: ANA TECNICA"));
    // Only the fixed beginnings are compared: the "#" before the number and the 12 characters of
    // "Recebido em ", since the rest depends on the row.
    EXPECT_EQ(BancadaListaModel::titulo(cards[celular]).left(1), QStringLiteral("#"));
    EXPECT_EQ(BancadaListaModel::linhaRecebido(cards[celular]).left(12), QStringLiteral("Recebido em "));

    // Chip, then technician, then search: all together, and they survive a reload.
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("chip_APROVADO")), Qt::LeftButton);
    EXPECT_EQ(page->ordensFiltradas().size(), 1);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("chip_TODOS")), Qt::LeftButton);
    auto* tecnico = page->findChild<QComboBox*>(QStringLiteral("filtroTecnico"));
    ASSERT_NE(tecnico, nullptr);
    EXPECT_EQ(tecnico->itemText(0), QStringLiteral("Todos os técnicos"));
    const int indiceAna = tecnico->findText(QStringLiteral("ANA TECNICA"));
    ASSERT_GT(indiceAna, 0);
    tecnico->setCurrentIndex(indiceAna);
    // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the test
    // emits it to act as a real choice.
    emit tecnico->activated(indiceAna);
    // ANA's orders are NOTEBOOK DELL, CELULAR and IMPRESSORA. Searching "joão" then matches the
    // customer's name and leaves two, which shows that the search narrows the technician's list
    // and does not replace it.
    EXPECT_EQ(page->ordensFiltradas().size(), 3);
    digitar(page->findChild<QLineEdit*>(QStringLiteral("buscaBancada")), QStringLiteral("joão"));
    EXPECT_EQ(page->ordensFiltradas().size(), 2); // CELULAR has no customer
    screenshot(page.get(), QStringLiteral("bancada_lista_filtrada"));
    reload();
    // The reload brings fresh rows and a refilled technician box, yet the choice and the search
    // text must still apply, or the count would go back to six.
    EXPECT_EQ(page->ordensFiltradas().size(), 2);
    EXPECT_EQ(tecnico->currentText(), QStringLiteral("ANA TECNICA"));

    // The field is not cleared, so this text is added to the search already there; the result
    // matches no order, and the empty notice must take the list's place.
    digitar(page->findChild<QLineEdit*>(QStringLiteral("buscaBancada")), QStringLiteral("zzz"));
    EXPECT_TRUE(page->ordensFiltradas().isEmpty());
    auto* vazio = page->findChild<QLabel*>(QStringLiteral("semEquipamentos"));
    ASSERT_NE(vazio, nullptr);
    EXPECT_TRUE(vazio->isVisible());
    EXPECT_EQ(vazio->text(), QStringLiteral("Nenhum equipamento encontrado."));
}

TEST_F(BancadaPage, AStaleCardCannotUndoAClosedOrder)
{
    const std::string id = ordem("NOTEBOOK", "RECEBIDO");
    abrir();
    // Another computer cancels the order meanwhile.
    vt::sqlAsSuperuser("update public.ordens_servico_bancada set status = 'CANCELADA' where id = $1", {id});
    QDialog* d = etapa(id, QStringLiteral("Avisar que está pronto"));
    ASSERT_NE(d, nullptr);
    clicar(d, "confirmarEtapa");
    // The page cannot know beforehand that the step will fail: the write goes out and the
    // database's life cycle refuses it. The message is the page's prefix followed by the reason.
    ASSERT_TRUE(vt::waitUntil([&] { return message().startsWith(QStringLiteral("Erro ao atualizar OS: ")); },
                              "recusa da etapa"));
    EXPECT_EQ(message(), QStringLiteral("Erro ao atualizar OS: Esta OS de bancada já foi encerrada (devolvida ou "
                                        "cancelada) e não pode mais ser alterada."));
    EXPECT_EQ(vt::sqlValue("select status from public.ordens_servico_bancada where id = $1", {id}), "CANCELADA");
    // Nothing was reloaded: the card keeps what it showed.
    ASSERT_GE(linhaDe(id), 0);
    // The outdated card stays until the next load, as a refused step does not trigger one. The
    // database, read just before, keeps CANCELADA.
    EXPECT_EQ(page->ordensFiltradas()[linhaDe(id)].value(QStringLiteral("status")).toString(),
              QStringLiteral("RECEBIDO"));
}

TEST_F(BancadaPage, AFailedLoadKeepsTheListsAndTheNewestLoadWins)
{
    ordem("NOTEBOOK");
    abrir();
    ASSERT_EQ(page->ordensFiltradas().size(), 1);

    // Two loads at once: the second started sees the new order, and whichever answer comes last, the list is
    // the second's.
    QSignalSpy carregou(page.get(), &OsBancadaPage::carregamentoConcluido);
    page->carregarTudo();
    // Inserted between the two calls, so the second load is sure to include this order, while the
    // first may have read the table before it existed.
    ordem("TELEVISAO");
    page->carregarTudo();
    // Waits for at least one finished load and for the page to be idle, without asking for two
    // signals, as a load overtaken by a newer one need not announce itself.
    ASSERT_TRUE(vt::waitUntil([&] { return carregou.count() >= 1 && !page->carregando(); }, "duas cargas"));
    // Leaves time for a late answer of the first load; if it were applied, the list could drop
    // back to one order.
    QTest::qWait(300);
    EXPECT_EQ(page->ordensFiltradas().size(), 2);

    // Without a login the user's company cannot be found, so the load fails before bringing any
    // rows. The page must report it and keep both the two orders and the company id from the last
    // good load, not show an empty list.
    signOut();
    reload();
    EXPECT_EQ(message(),
              QStringLiteral("Erro ao carregar OS de bancada: Exception: Empresa do usuário não encontrada."));
    EXPECT_EQ(page->ordensFiltradas().size(), 2);
    EXPECT_EQ(page->empresaId(), q(company.id));
}

} // namespace
