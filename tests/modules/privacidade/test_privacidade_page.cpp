// The privacy centre against the test backend: a request filed by an employee and answered by the
// administrator, a document accepted once, a deletion scheduled and cancelled from the risk card, the card's
// layout at 619 and 620 px, a legal document shown by its viewer, and the centre's dialogs in the application's
// look.
#include "dialog_look.h"
#include "erros_que_somem.h"
#include "screen_test.h"

#include "core/tutorial_service.h"
#include "pages/documento_legal_page.h"
#include "platform_ui/dialogs.h"
#include "privacidade/privacidade_dialogos.h"
#include "privacidade/privacidade_page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextEdit>

namespace {

// Drives the privacy page, its dialogs and the legal document viewer as a user would, and checks
// what they show and, in some tests, the rows left in the database. The fixture sets up a company;
// entrar signs a user in, abrir shows a page and waits for its load, dialogo runs a page action
// and returns the dialog announced by dialogoAberto, and recarregou waits for a message and the
// end of the reload. The order is entrar, abrir, then dialogo. A test that changes user destroys
// the old page before the next sign-in.
class PrivacidadeScreen : public vt::ScreenTest
{
protected:
    // The employee's profile is not an administrator's, so company.employees[0] sees the
    // employee's side of the page and company.admin the other side.
    vt::CompanyOptions companyOptions() const override
    {
        return {.employees = {{.perfil = "TECNICO", .nome = "CARLOS TECNICO"}}};
    }

    void entrar(const vt::TestUser& u)
    {
        signIn(u);
        // Marks this tutorial as done before a page is built, so that it is not still pending when
        // the page opens.
        TutorialService::complete(QStringLiteral("privacidade_lgpd"));
    }

    std::unique_ptr<PrivacidadePage> abrir(int largura = 900)
    {
        auto p = std::make_unique<PrivacidadePage>();
        p->resize(largura, 1100);
        p->show();
        // The spy counts only signals emitted after this line, so the load has to end after show()
        // has returned. A page that finished loading inside its constructor or show() would leave
        // the wait below unmet.
        QSignalSpy carregou(p.get(), &PrivacidadePage::carregamentoConcluido);
        vt::waitUntil([&] { return carregou.count() > 0; }, "central carregada");
        return p;
    }

    // Runs an action of the page and hands over the dialog it opens.
    template <typename D, typename F> QPointer<D> dialogo(PrivacidadePage* p, F&& abrirDialogo)
    {
        // A QPointer does not own the dialog and turns null when the dialog is destroyed, so
        // callers can hold it without deleting it.
        QPointer<D> d;
        // Connected before the action runs, so a dialog announced during the call is not missed.
        // The cast gives null for another dialog class, and the wait then goes on until a D
        // appears.
        auto conn = QObject::connect(p, &PrivacidadePage::dialogoAberto, [&d](QDialog* x) { d = qobject_cast<D*>(x); });
        abrirDialogo();
        vt::waitUntil([&] { return !d.isNull(); }, "dialogo aberto");
        // The lambda writes to the local d, so the connection must end before this function
        // returns; a later dialog would otherwise write to a variable that is gone.
        QObject::disconnect(conn);
        return d;
    }

    void recarregou(PrivacidadePage* p, const QString& msg)
    {
        // Both conditions stand in one wait because the message may appear while the lists are
        // still being fetched, and callers read those lists next. The temporary byte array behind
        // constData() lives until the whole call ends.
        vt::waitUntil([&] { return message() == msg && !p->carregando(); }, msg.toUtf8().constData());
        EXPECT_EQ(message(), msg);
    }
};

TEST_F(PrivacidadeScreen, ARequestFiledByAnEmployeeIsAnsweredByTheAdministrator)
{
    entrar(company.employees[0]);
    auto page = abrir();
    EXPECT_FALSE(page->isAdmin());
    auto nova = dialogo<NovaSolicitacaoDialog>(page.get(), [&] { page->novaSolicitacao(); });
    nova->setTipo(QStringLiteral("CORRECAO"));
    // Thirteen characters as typed but nine once the outer spaces are dropped, so the minimum of
    // ten is applied to the trimmed text. The dialog stays open after the refusal and is filled in
    // again below.
    nova->descricao()->setPlainText(QStringLiteral("  123456789  "));
    vt::wait(nova->enviar());
    EXPECT_EQ(nova->erro(), QStringLiteral("Informe pelo menos 10 caracteres."));
    nova->descricao()->setPlainText(QStringLiteral("  Meu telefone mudou.  "));
    vt::wait(nova->enviar());
    recarregou(page.get(), QStringLiteral("Solicitação registrada."));
    ASSERT_EQ(page->solicitacoes().size(), 1);
    const QJsonObject pedido = page->solicitacoes().first().toObject();
    EXPECT_EQ(pedido.value("descricao").toString(), QStringLiteral("Meu telefone mudou."));
    // The requester has no answer dialog.
    bool abriu = false;
    // The flag is captured by reference, which holds because the page is destroyed further down,
    // before the flag goes out of scope. Waiting for gerenciarSolicitacao to finish is what gives
    // the unchanged flag a meaning: by then a dialog would have been announced.
    QObject::connect(page.get(), &PrivacidadePage::dialogoAberto, [&abriu] { abriu = true; });
    vt::wait(page->gerenciarSolicitacao(pedido));
    EXPECT_FALSE(abriu);
    vt::screenshot(page.get(), QStringLiteral("privacidade_funcionario"));
    page.reset();

    entrar(company.admin);
    auto admin = abrir();
    ASSERT_TRUE(admin->isAdmin());
    EXPECT_EQ(admin->findChild<QLabel*>(QStringLiteral("solicitacoesTitulo"))->text(),
              QStringLiteral("Solicitações da empresa"));
    ASSERT_EQ(admin->solicitacoes().size(), 1);
    // The same call that opened nothing for the employee opens the answer dialog for the
    // administrator.
    auto resp = dialogo<RespostaDialog>(admin.get(),
                                        [&] { admin->gerenciarSolicitacao(admin->solicitacoes().first().toObject()); });
    resp->setStatus(QStringLiteral("CONCLUIDA"));
    resp->resposta()->setPlainText(QStringLiteral("Telefone atualizado no cadastro."));
    vt::screenshot(resp, QStringLiteral("privacidade_resposta"));
    vt::wait(resp->salvar());
    // The loading flag is tested first, so the list is read only when no load is running.
    vt::waitUntil(
        [&] { return !admin->carregando() && admin->solicitacoes().first().toObject().value("status") == "CONCLUIDA"; },
        "resposta salva");
    // Read straight from the table, past the page. The dialog was given only a status and a text,
    // so the answer's time and the responsible user must have been filled in by the save itself.
    // The casts to text let the values be compared as strings.
    const auto linha = vt::sqlAsSuperuser("select status, resposta, (respondida_em is not null)::text as quando,"
                                          " responsavel_auth_user_id::text as resp from solicitacoes_titulares"
                                          " where empresa_id = $1",
                                          {company.id})[0];
    EXPECT_EQ(linha["resposta"], "Telefone atualizado no cadastro.");
    EXPECT_EQ(linha["quando"], "true");
    EXPECT_EQ(linha["resp"], company.admin.authUserId);
    vt::screenshot(admin.get(), QStringLiteral("privacidade_admin"));
    admin.reset();

    // The requester reads the answer on the request's card.
    entrar(company.employees[0]);
    auto titular = abrir();
    auto* resposta = titular->findChild<QLabel*>(QStringLiteral("resposta"));
    ASSERT_TRUE(resposta);
    EXPECT_EQ(resposta->text(), QStringLiteral("Resposta: Telefone atualizado no cadastro."));
    titular.reset();

    entrar(company.admin);
    admin = abrir();

    // A request removed while its answer was open: nothing is written and the dialog says so.
    auto outra = dialogo<RespostaDialog>(
        admin.get(), [&] { admin->gerenciarSolicitacao(admin->solicitacoes().first().toObject()); });
    // The row goes away behind the page's back, while the dialog still holds its copy of the
    // request. Saving must then report the missing row and keep the dialog open, which is why the
    // test closes it by hand.
    vt::sqlAsSuperuser("delete from solicitacoes_titulares where empresa_id = $1", {company.id});
    outra->setStatus(QStringLiteral("RECUSADA"));
    vt::wait(outra->salvar());
    EXPECT_EQ(message(), QStringLiteral("Não foi possível salvar a resposta: Solicitação não encontrada."));
    EXPECT_TRUE(outra->isVisible());
    outra->reject();
}

// The request's error goes once ten characters are typed, not while the text is still too short.
TEST_F(PrivacidadeScreen, AFieldsErrorGoesOnceTheFieldIsValid)
{
    entrar(company.employees[0]);
    auto page = abrir();
    // The first text has 5 characters and is too short. The last has nine spaces and an x: ten
    // characters as typed, one when trimmed, so a check on the raw length would wrongly accept it.
    const std::vector<vt::CampoComErro> tabela = {
        {"solicitacao", "descricaoErro", "Informe pelo menos 10 caracteres.",
         vt::digitarTexto("descricaoSolicitacao", "curto"),
         vt::digitarTexto("descricaoSolicitacao", "Quero corrigir o meu telefone."),
         vt::digitarTexto("descricaoSolicitacao", "         x")},
    };
    // The helper gets three callbacks, to open, submit and close the dialog. The static casts in
    // the last two are valid because the first one returns a NovaSolicitacaoDialog for every row.
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string&) -> QWidget* {
            return dialogo<NovaSolicitacaoDialog>(page.get(), [&] { page->novaSolicitacao(); }).data();
        },
        [](const std::string&, QWidget* w) { vt::wait(static_cast<NovaSolicitacaoDialog*>(w)->enviar()); },
        [](const std::string&, QWidget* w) { static_cast<NovaSolicitacaoDialog*>(w)->reject(); });
}

TEST_F(PrivacidadeScreen, ADocumentIsAcceptedOnce)
{
    entrar(company.employees[0]);
    auto page = abrir();
    ASSERT_GE(page->documentos().size(), 2);
    const QJsonObject termos = page->documentos().first().toObject();
    EXPECT_EQ(termos.value("tipo").toString(), QStringLiteral("TERMOS_USO"));
    auto dlg = dialogo<DocumentoDialog>(page.get(), [&] { page->abrirDocumento(termos); });
    // The stored Markdown is laid out, not shown raw.
    const QString markdown = termos.value("conteudo").toString();
    // The stored text must hold a heading and bold marks, or the checks below would pass with
    // nothing to convert.
    ASSERT_TRUE(markdown.startsWith(QStringLiteral("# ")) && markdown.contains(QStringLiteral("**")));
    const QString texto = dlg->conteudo()->toPlainText();
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Termos de Uso do Morvek"))) << texto.left(80).toStdString();
    EXPECT_EQ(texto.indexOf(QStringLiteral("**")), -1);
    // Looks for a # at the start of the text, after a line feed or after U+2029, Qt's paragraph
    // separator. A # in the middle of a line is allowed.
    EXPECT_FALSE(texto.contains(QRegularExpression(QStringLiteral("(^|\\n|\\x{2029})#"))));
    vt::screenshot(dlg, QStringLiteral("privacidade_documento"));
    ASSERT_TRUE(dlg->botaoAceitar());
    dlg->botaoAceitar()->click();
    dlg->botaoAceitar()->click(); // the second press while the first runs stores nothing more
    recarregou(page.get(), QStringLiteral("Aceite registrado com sucesso."));
    EXPECT_TRUE(page->aceitos().contains(termos.value("id").toString()));
    // Counts the user's acceptances of any document, so a second row from the repeated press would
    // give 2.
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from aceites_documentos_legais where auth_user_id = $1",
                                 {company.employees[0].authUserId})[0]["n"],
              "1");
    // Opened again after the acceptance, the same document offers no accept button.
    auto outra = dialogo<DocumentoDialog>(page.get(), [&] { page->abrirDocumento(termos); });
    EXPECT_EQ(outra->botaoAceitar(), nullptr);
    outra->reject();
}

TEST_F(PrivacidadeScreen, DeletionScheduledAndCancelledFromTheRiskCard)
{
    entrar(company.employees[0]);
    auto page = abrir();
    EXPECT_EQ(page->cartaoRisco()->botao()->text(), QStringLiteral("Solicitar exclusão"));
    auto conf = dialogo<ConfirmarExclusaoDialog>(page.get(), [&] { page->solicitarExclusao(); });
    EXPECT_NE(conf->texto().indexOf(QStringLiteral("seu login")), -1);
    // This is the phrase for closing a company, so it must not enable the button for an employee's
    // own account. The next text has the right phrase in lower case with outer spaces, and those
    // differences are ignored.
    conf->campo()->setText(QStringLiteral("EXCLUIR EMPRESA"));
    EXPECT_FALSE(conf->botaoProgramar()->isEnabled());
    conf->campo()->setText(QStringLiteral("  excluir conta "));
    ASSERT_TRUE(conf->botaoProgramar()->isEnabled());
    vt::screenshot(conf, QStringLiteral("privacidade_confirmar_exclusao"));
    conf->botaoProgramar()->click();
    // The message contains a date, so only its start and end are compared. That also rules out
    // recarregou, which needs the exact text, and the reload gets its own wait below.
    vt::waitUntil([&] { return message().startsWith(QStringLiteral("Exclusão programada para ")); },
                  "exclusao programada");
    EXPECT_TRUE(message().endsWith(QStringLiteral(". Enviamos a confirmação por e-mail."))) << message().toStdString();
    vt::waitUntil([&] { return !page->carregando(); }, "recarga");
    ASSERT_TRUE(page->exclusaoPendente());
    EXPECT_EQ(page->cartaoRisco()->botao()->text(), QStringLiteral("Cancelar pedido"));
    EXPECT_TRUE(page->cartaoRisco()->linha()->text().startsWith(QStringLiteral("Exclusão programada para ")));
    vt::screenshot(page.get(), QStringLiteral("privacidade_exclusao_programada"));

    // The reply is set before the call because cancelarExclusao asks its question while it runs,
    // and the wait on it could not end with the question unanswered. The ASSERT above guards the
    // dereference of the pending request.
    Dialogs::answerNext(1);
    vt::wait(page->cancelarExclusao(*page->exclusaoPendente()));
    recarregou(page.get(), QStringLiteral("Solicitação de exclusão cancelada."));
    EXPECT_FALSE(page->exclusaoPendente());
    EXPECT_EQ(page->cartaoRisco()->botao()->text(), QStringLiteral("Solicitar exclusão"));
}

TEST_F(PrivacidadeScreen, RiskCardStacksBelow620InsideTheCard)
{
    entrar(company.admin);
    auto page = abrir();
    EXPECT_EQ(page->cartaoRisco()->findChild<QLabel*>(QStringLiteral("riscoTitulo"))->text(),
              QStringLiteral("Encerrar empresa e excluir dados"));
    // A card of its own, outside the page, can be given an exact width. It is set up as the
    // administrator's, with no deletion pending.
    CartaoRisco cartao;
    cartao.mostrar(true, std::nullopt);
    cartao.show();
    for (const auto& [interna, linha] : {std::pair{619, false}, std::pair{620, true}}) {
        // The limit applies to the inner width, so the space taken by the borders is added back.
        // For example, a card 500 wide with 460 inside has 40 around it, and an inner width of 619
        // needs 659.
        cartao.resize(interna + cartao.width() - cartao.larguraInterna(), 160);
        // Lets the layout react to the new size before it is measured. The ASSERT that follows
        // stops the test if the card did not reach the width, as the verdict would then belong to
        // another one.
        QApplication::processEvents();
        ASSERT_EQ(cartao.larguraInterna(), interna);
        EXPECT_EQ(cartao.emLinha(), linha) << interna;
        vt::screenshot(&cartao, QStringLiteral("cartao_risco_%1").arg(interna));
    }
}

TEST_F(PrivacidadeScreen, LegalDocumentViewerShowsTheTermsOrSaysItCannot)
{
    DocumentoLegalPage termos(QStringLiteral("Termos de Uso"), QStringLiteral("docs/legal/TERMOS_USO.md"));
    termos.resize(1000, 800);
    termos.show();
    vt::waitUntil([&] { return termos.carregado(); }, "documento carregado");
    const QString texto = termos.texto()->toPlainText();
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Termos de Uso do Morvek"))) << texto.left(80).toStdString();
    EXPECT_EQ(texto.indexOf(QStringLiteral("**")), -1);
    // List items appear with a bullet and two spaces in place of the Markdown dash.
    EXPECT_NE(texto.indexOf(QStringLiteral("•  ")), -1);
    // The whole text stands in the card; only the page scrolls.
    vt::waitUntil([&] { return termos.texto()->height() > 1000; }, "texto na altura do documento");
    // Gives the event loop time to paint the grown text before the picture is taken.
    QTest::qWait(100);
    vt::screenshot(&termos, QStringLiteral("documento_termos"));

    DocumentoLegalPage falta(QStringLiteral("Termos de Uso"), QStringLiteral("docs/legal/NAO_EXISTE.md"));
    falta.show();
    // The label is looked up right after show(), so it has to exist from the start and only become
    // visible when the load fails. The page must be shown too, since isVisible() is false for a
    // child of a hidden window.
    auto* erro = falta.findChild<QLabel*>(QStringLiteral("documentoIndisponivel"));
    vt::waitUntil([&] { return erro->isVisible(); }, "erro visivel");
    EXPECT_EQ(erro->text(), QStringLiteral("Não foi possível carregar este documento."));
}

// Every dialog of the centre shows its title inside, the environment ribbon and the theme's buttons.
TEST_F(PrivacidadeScreen, DialogsAreThemedUnderTheRibbon)
{
    // The dialogs are built directly from these objects, with no page or sign-in. The request's
    // protocol number ends up in the answer dialog's title.
    const QJsonObject documento{{"titulo", "Termos de Uso"}, {"conteudo", "1. Aceite\nAo usar o aplicativo..."}};
    const QJsonObject pedido{{"protocolo", "LGPD-2026-000123"}, {"descricao", "Quero corrigir meu telefone."}};
    const QStringList exclusao{QStringLiteral("Voltar"), QStringLiteral("Programar exclusão")};
    // Each row gives a name, a factory, the expected title and the expected buttons. The boolean
    // picks the variant: an accepted document loses its accept button, and true makes the deletion
    // dialog close the company instead of the account.
    vt::expectThemedDialogs(QStringLiteral("privacidade_tema_"),
                            {{"documento",
                              [&](QWidget* p) { return new DocumentoDialog(documento, false, p); },
                              QStringLiteral("Termos de Uso"),
                              {QStringLiteral("Fechar"), QStringLiteral("Li e aceito")}},
                             {"documento_aceito",
                              [&](QWidget* p) { return new DocumentoDialog(documento, true, p); },
                              QStringLiteral("Termos de Uso"),
                              {QStringLiteral("Fechar")}},
                             {"nova_solicitacao",
                              [](QWidget* p) { return new NovaSolicitacaoDialog(p); },
                              QStringLiteral("Nova solicitação de privacidade"),
                              {QStringLiteral("Cancelar"), QStringLiteral("Enviar")}},
                             {"resposta",
                              [&](QWidget* p) { return new RespostaDialog(pedido, p); },
                              QStringLiteral("Solicitação LGPD-2026-000123"),
                              {QStringLiteral("Cancelar"), QStringLiteral("Salvar")}},
                             {"encerrar_empresa", [](QWidget* p) { return new ConfirmarExclusaoDialog(true, p); },
                              QStringLiteral("Encerrar empresa"), exclusao},
                             {"excluir_conta", [](QWidget* p) { return new ConfirmarExclusaoDialog(false, p); },
                              QStringLiteral("Excluir minha conta"), exclusao}});
}

} // namespace
