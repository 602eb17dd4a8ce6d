/*
 * Builds the form for a new or existing employee, checks it and sends it to the backend. Whether
 * the constructor was given a row decides between creating and editing from then on. salvar runs
 * validar, marks the form busy through setSalvando, then either calls the criar-funcionario
 * function or updates empresa_usuarios. On failure the dialog stays open for another try; on
 * success it closes and the page reloads, and a newly created row whose profile is not ADMIN leads
 * on to the permissions dialog. The agenda colour lives in m_cor, and the swatches only display
 * it.
 */
#include "funcionario_form_dialog.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "equipe/core/equipe_regras.h"
#include "equipe_dialogos.h"
#include "funcionarios_page.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

using namespace EquipeDialogos;

// Static because the page needs the steps before a form exists: its toolbar holds a pointer to
// this function, and abrirFormulario shows the same steps before it opens a new form.
QList<AppTutorialStep> FuncionarioFormDialog::tutorial()
{
    return {
        {QStringLiteral("Dados e acesso"),
         QStringLiteral("Informe nome e e-mail. O e-mail é o login do funcionário; ele recebe uma senha temporária e "
                        "troca no primeiro acesso."),
         QStringLiteral("badge_outlined"),
         {}},
        {QStringLiteral("Perfil e status"),
         QStringLiteral("Defina o perfil (administrador ou funcionário) e deixe ativo. Administrador enxerga tudo; "
                        "funcionário só o que a permissão liberar."),
         QStringLiteral("admin_panel_settings_outlined"),
         {}},
        {QStringLiteral("Cor na agenda"),
         QStringLiteral("Escolha a cor que identifica os compromissos desse técnico na Agenda."),
         QStringLiteral("palette_outlined"),
         {}},
        {QStringLiteral("Permissões"),
         QStringLiteral("Depois de salvar, use o botão de permissões (cadeado) na lista para liberar módulo por "
                        "módulo — inclusive \"ver a agenda de todos\"."),
         QStringLiteral("lock_outline"), QStringLiteral("Permissões só valem para o perfil funcionário.")},
        {QStringLiteral("Salvar"),
         QStringLiteral("Revise e toque em Salvar. O funcionário já pode entrar com o e-mail e a senha temporária."),
         QStringLiteral("save_outlined"),
         {}},
    };
}

// The base class is built first, so the title still sees `funcionario` before m_row takes it by
// move. `page` is both the Qt parent and the target of messages and reloads; it is held in a
// QPointer because it can go away while a save waits.
FuncionarioFormDialog::FuncionarioFormDialog(FuncionariosPage* page, std::optional<QJsonObject> funcionario)
    : ThemedDialog(funcionario ? QStringLiteral("Editar Funcionário") : QStringLiteral("Novo Funcionário"), page),
      m_page(page), m_row(std::move(funcionario)), m_operacaoId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    using namespace EquipeRegras;
    setObjectName(QStringLiteral("funcionarioFormDialog"));
    setModal(true);
    resize(520, 720);
    // A new employee gets an empty object, so the same code fills the fields in both cases and
    // texto() gives empty text for them.
    const QJsonObject row = m_row.value_or(QJsonObject());
    const auto sessao = AuthService::sessaoAtual();
    // The own title, status and active flag are not the user's to change (the backend refuses it too).
    const bool proprio = editando() && sessao && texto(row, QStringLiteral("auth_user_id")) == sessao->userId();

    m_fechar = addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    m_fechar->setObjectName(QStringLiteral("fecharDialogo"));
    QVBoxLayout* v = nullptr;
    QWidget* corpo = corpoRolavel(this, &v, 12);

    m_nome = entrada(corpo, QStringLiteral("nome"));
    m_nomeCtl = new UpperCaseTextEditingController(m_nome, texto(row, QStringLiteral("nome")));
    v->addWidget(campo(corpo, QStringLiteral("Nome *"), m_nome, &m_nomeErro));
    m_email = entrada(corpo, QStringLiteral("email"));
    m_email->setText(texto(row, QStringLiteral("email")));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // The e-mail is the login: it stays as created.
    m_email->setReadOnly(editando());
    if (editando())
        m_email->setToolTip(QStringLiteral("O e-mail é o login do funcionário e não pode ser alterado."));
    v->addWidget(campo(corpo, QStringLiteral("E-mail *"), m_email, &m_emailErro));
    m_telefone = entrada(corpo, QStringLiteral("telefone"));
    m_telefone->setText(texto(row, QStringLiteral("telefone")));
    // What criar-funcionario takes: a longer text would come back as if it were missing.
    m_nome->setMaxLength(200);
    m_email->setMaxLength(254);
    m_telefone->setMaxLength(40);
    v->addWidget(campo(corpo, QStringLiteral("Telefone"), m_telefone, nullptr));
    // Only a creation has a password. On an edit m_senha and m_senhaErro stay null, which is why
    // the code below and validar test the pointer first.
    if (!editando())
        m_senha = campoSenha(corpo, v, QStringLiteral("senhaInicial"), QStringLiteral("Senha inicial *"), &m_senhaErro);

    auto* linha = new QHBoxLayout;
    m_cargo = new QComboBox(corpo);
    m_cargo->setObjectName(QStringLiteral("cargo"));
    m_cargo->setMinimumHeight(40);
    m_cargo->addItems(cargos());
    const QString cargoAtual = cargoDaLinha(row);
    if (!cargoAtual.isEmpty() && !cargos().contains(cargoAtual))
        m_cargo->addItem(cargoAtual); // a title from before the list stays as stored
    m_cargo->setPlaceholderText(QStringLiteral("Selecione o cargo"));
    // With no title known findText gives -1, so nothing is selected, the placeholder shows and
    // cargo() is empty until the user picks one. An older title has to be added above before this
    // search, or it would not be found.
    m_cargo->setCurrentIndex(m_cargo->findText(cargoAtual));
    m_cargo->setEnabled(!proprio);
    linha->addWidget(campo(corpo, QStringLiteral("Cargo *"), m_cargo, &m_cargoErro), 1, Qt::AlignTop);
    // Each error goes as soon as its field passes the save's check.
    PageParts::limparErroQuandoValido(m_nome, m_nomeErro, [](const QString& t) { return !t.trimmed().isEmpty(); });
    PageParts::limparErroQuandoValido(m_email, m_emailErro, [](const QString& t) { return !t.trimmed().isEmpty(); });
    // Any non-empty text would do in place of "x": erroSenha returns it for a blank password, so
    // the error stays until the trimmed password reaches kMinimoSenha characters.
    if (m_senha)
        PageParts::limparErroQuandoValido(m_senha, m_senhaErro, [](const QString& t) {
            return EquipeRegras::erroSenha(t, QStringLiteral("x")).isEmpty();
        });
    PageParts::limparErroQuandoValido(m_cargo, &QComboBox::currentIndexChanged, m_cargoErro,
                                      [this] { return !cargo().isEmpty(); });
    m_status = new QComboBox(corpo);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setMinimumHeight(40);
    m_status->addItems(statusLista());
    const QString status = texto(row, QStringLiteral("status"));
    // An empty status, as on a new form, opens as ATIVO. A status outside the list gives -1 from
    // findText, and std::max raises that to 0, the first entry, so the box does not open blank.
    m_status->setCurrentIndex(std::max(0, m_status->findText(status.isEmpty() ? QStringLiteral("ATIVO") : status)));
    m_status->setEnabled(!proprio);
    linha->addWidget(campo(corpo, QStringLiteral("Status *"), m_status, nullptr), 1, Qt::AlignTop);
    v->addLayout(linha);

    // Set before the swatches are built, because seletorCor ends by marking the one equal to
    // m_cor. A missing or malformed stored colour becomes the default blue here.
    m_cor = normalizarCorAgenda(row.value(QStringLiteral("cor_agenda")));
    v->addWidget(seletorCor(corpo));

    m_ativo = new QCheckBox(QStringLiteral("Ativo"), corpo);
    m_ativo->setObjectName(QStringLiteral("ativo"));
    // A new form and a row with a missing or null flag start ticked; otherwise the flag decides,
    // and a value that is not a boolean reads as false.
    m_ativo->setChecked(!row.contains(QStringLiteral("ativo")) || row.value(QStringLiteral("ativo")).isNull() ||
                        row.value(QStringLiteral("ativo")).toBool());
    m_ativo->setEnabled(!proprio);
    m_ativo->setStyleSheet(QStringLiteral("QCheckBox{border:1px solid %1;border-radius:10px;padding:10px;}")
                               .arg(Theme::fieldBorder.name()));
    v->addWidget(m_ativo);
    m_perfil = PageParts::label(QString(), 9.5, QFont::Normal, Theme::mutedText, corpo);
    m_perfil->setObjectName(QStringLiteral("perfilGerado"));
    v->addWidget(m_perfil);
    // Shows the profile that the chosen title leads to, such as TECNICO for "Técnico", or a dash
    // with no title. It is called once by hand because the initial selection was made before the
    // signal was connected.
    auto atualizarPerfil = [this] {
        m_perfil->setText(QStringLiteral("Perfil gerado automaticamente: ") +
                          (cargo().isEmpty() ? QStringLiteral("—") : perfilDoCargo(cargo())));
    };
    atualizarPerfil();
    connect(m_cargo, &QComboBox::currentIndexChanged, this, atualizarPerfil);
    v->addStretch();

    m_salvar = botoes(this, &m_cancelar, QStringLiteral("Salvar"), QStringLiteral("salvar"), QString());
    m_salvar->setMinimumWidth(120);

    // salvar starts at once and goes on after the lambda has dropped its task; m_salvando is what
    // stops a second click from starting another save.
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
}

QString FuncionarioFormDialog::cargo() const
{
    return m_cargo->currentIndex() < 0 ? QString() : m_cargo->currentText();
}

QWidget* FuncionarioFormDialog::seletorCor(QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(PageParts::label(QStringLiteral("Cor na agenda"), 9.5, QFont::DemiBold, Theme::mutedText, w));
    auto* h = new QHBoxLayout;
    h->setSpacing(8);
    // m_swatches gets one button per colour in the order of coresAgenda(), and atualizarCores
    // relies on that order to pair them by index.
    for (const QString& cor : EquipeRegras::coresAgenda()) {
        auto* b = new QPushButton(w);
        b->setObjectName(QStringLiteral("cor") + cor.mid(1));
        b->setFixedSize(32, 32);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(cor);
        connect(b, &QPushButton::clicked, this, [this, cor] { setCorAgenda(cor); });
        m_swatches.append(b);
        h->addWidget(b);
    }
    h->addStretch();
    v->addLayout(h);
    v->addWidget(PageParts::label(QStringLiteral("Verde, vermelho e laranja são reservados aos status da agenda."), 9,
                                  QFont::Normal, Theme::mutedText, w));
    atualizarCores();
    return w;
}

// Takes the colour as given, without normalising it; salvar is where a reserved one is refused.
void FuncionarioFormDialog::setCorAgenda(const QString& cor)
{
    m_cor = cor;
    atualizarCores();
}

void FuncionarioFormDialog::atualizarCores()
{
    const QStringList& cores = EquipeRegras::coresAgenda();
    for (int i = 0; i < m_swatches.size(); ++i) {
        // The comparison is on the exact text, so the upper-case form from normalizarCorAgenda
        // matters. A colour that is not among the swatches leaves them all unmarked but stays in
        // m_cor.
        const bool marcada = cores.at(i) == m_cor;
        m_swatches.at(i)->setIcon(marcada ? MaterialIcon::icon(QStringLiteral("check"), Qt::white, 18) : QIcon());
        m_swatches.at(i)->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;border-radius:16px;border:%2;}")
                .arg(cores.at(i), marcada ? QStringLiteral("2px solid black") : QStringLiteral("none")));
    }
}

bool FuncionarioFormDialog::validar()
{
    bool ok = true;
    // Each checked field goes through this helper even when valid, so an empty text replaces an
    // earlier error. `ok` can only go from true to false, and no check returns early, so all the
    // errors show together rather than one per attempt.
    auto erro = [&ok](QLabel* l, const QString& texto) {
        PageParts::setError(l, texto);
        if (!texto.isEmpty())
            ok = false;
    };
    erro(m_nomeErro, m_nomeCtl->text().trimmed().isEmpty() ? QStringLiteral("Informe o nome") : QString());
    erro(m_emailErro, m_email->text().trimmed().isEmpty() ? QStringLiteral("Informe o e-mail") : QString());
    if (m_senha)
        erro(m_senhaErro, EquipeRegras::erroSenha(m_senha->text(), QStringLiteral("Informe a senha inicial")));
    erro(m_cargoErro, cargo().isEmpty() ? QStringLiteral("Selecione o cargo") : QString());
    return ok;
}

void FuncionarioFormDialog::setSalvando(bool on)
{
    m_salvando = on;
    m_salvar->setBusy(on, {}, {m_fechar, m_cancelar});
}

QCoro::Task<void> FuncionarioFormDialog::salvar()
{
    // Taken before the first co_await: the dialog can be destroyed while the request runs, and
    // then its members must not be touched. The code after each wait tests `self` or `page` first.
    QPointer<FuncionarioFormDialog> self(this);
    if (m_salvando)
        co_return;
    if (!validar()) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (!m_page || m_page->empresaId().isEmpty())
        co_return;
    // A stored reserved colour was already turned into the default when the form opened, so a
    // reserved m_cor here was set through setCorAgenda.
    if (EquipeRegras::corAgendaReservada(m_cor)) {
        m_page->mostrarMensagem(
            QStringLiteral("Escolha outra cor. Verde, vermelho e laranja são reservados aos status da agenda."));
        co_return;
    }
    setSalvando(true);
    // A copy in the coroutine's own frame, still readable when the dialog, and m_page with it, is
    // gone.
    QPointer<FuncionariosPage> page = m_page;
    std::optional<QJsonObject> criado;
    try {
        auto& client = sb::SupabaseClient::instance();
        if (!editando()) {
            QJsonObject body;
            body.insert(QStringLiteral("nome"), m_nomeCtl->text().trimmed());
            body.insert(QStringLiteral("email"), m_email->text().trimmed());
            body.insert(QStringLiteral("senha"), m_senha->text().trimmed());
            body.insert(QStringLiteral("telefone"), m_telefone->text().trimmed());
            body.insert(QStringLiteral("cargo"), cargo());
            body.insert(QStringLiteral("status"), m_status->currentText());
            body.insert(QStringLiteral("cor_agenda"), m_cor);
            body.insert(QStringLiteral("operacao_id"), m_operacaoId);
            const QJsonValue r = co_await client.functions().invoke(QStringLiteral("criar-funcionario"), body);
            const QJsonObject o = r.toObject();
            // A reply that came back normally can still carry an `error` text; throwing it here
            // sends it through the same catch as a failed request.
            if (o.value(QStringLiteral("error")).isString())
                throw std::runtime_error(o.value(QStringLiteral("error")).toString().toStdString());
            // Without this object the creation still counts as done, but the permissions step at
            // the end is skipped.
            if (o.value(QStringLiteral("funcionario")).isObject())
                criado = o.value(QStringLiteral("funcionario")).toObject();
        } else {
            QJsonObject v;
            v.insert(QStringLiteral("nome"), m_nomeCtl->text().trimmed());
            v.insert(QStringLiteral("email"), m_email->text().trimmed());
            const QString tel = m_telefone->text().trimmed();
            // A cleared telephone is stored as null on an edit, not as empty text.
            v.insert(QStringLiteral("telefone"), tel.isEmpty() ? QJsonValue() : QJsonValue(tel));
            v.insert(QStringLiteral("cargo"), cargo());
            // Recomputed from the title at each save, so changing "Vendedor" to "Financeiro" also
            // moves the profile from COMERCIAL to FINANCEIRO.
            v.insert(QStringLiteral("perfil"), EquipeRegras::perfilDoCargo(cargo()));
            v.insert(QStringLiteral("status"), m_status->currentText());
            v.insert(QStringLiteral("ativo"), m_ativo->isChecked());
            v.insert(QStringLiteral("cor_agenda"), m_cor);
            const QJsonArray r = co_await client.from(QStringLiteral("empresa_usuarios"))
                                     .update(v)
                                     .eq(QStringLiteral("id"), EquipeRegras::texto(*m_row, QStringLiteral("id")))
                                     .select(QStringLiteral("id"))
                                     .execute();
            if (r.isEmpty())
                throw std::runtime_error("Exception: Funcionário não encontrado.");
        }
    } catch (const std::exception& e) {
        if (page)
            page->mostrarMensagem(QStringLiteral("Erro ao salvar funcionário: ") + textoDoErro(e));
        // Frees the form with its values intact; a creation tried again sends the same
        // m_operacaoId.
        if (self)
            setSalvando(false);
        co_return;
    }
    if (!self)
        co_return;
    // Read while the dialog is known to exist. The page opens it with WA_DeleteOnClose, so after
    // accept() only the locals `novo`, `criado` and `page` are used.
    const bool novo = !editando();
    m_criado = criado;
    setSalvando(false);
    accept();
    if (!page)
        co_return;
    page->mostrarMensagem(novo ? QStringLiteral("Funcionário cadastrado com sucesso.")
                               : QStringLiteral("Funcionário atualizado com sucesso."));
    co_await page->carregar();
    // `page` is tested again because the reload suspended the coroutine. An administrator skips
    // this part; a row with no profile text does not.
    if (novo && criado && page && EquipeRegras::texto(*criado, QStringLiteral("perfil")) != QLatin1String("ADMIN")) {
        // Built before the co_await statement: GCC 12 mishandles braced lists inside one.
        const QList<AppTutorialStep> passos = {
            {QStringLiteral("Marque os módulos liberados"),
             QStringLiteral("Marque cada módulo que esse funcionário poderá acessar (Agenda, Ordens de Serviço, "
                            "Produtos, Venda Rápida etc). Sem nenhuma permissão marcada, ele entra no app mas não "
                            "enxerga nada."),
             QStringLiteral("checklist"),
             {}},
            {QStringLiteral("Salve as permissões"),
             QStringLiteral(
                 "Toque em \"Salvar permissões\" para concluir o cadastro. Você pode voltar a ajustar isso a "
                 "qualquer momento pelo menu de opções do funcionário, na lupa/menu ao lado do nome."),
             QStringLiteral("save_outlined"),
             {}}};
        co_await showAppTutorial(page, passos, QStringLiteral("Defina as permissões"),
                                 QStringLiteral("permissoes_novo_funcionario"));
        // The tutorial is another wait, hence another test. The permissions open for the row the
        // backend returned, not for what was typed.
        if (page)
            co_await page->abrirPermissoes(*criado);
    }
}
