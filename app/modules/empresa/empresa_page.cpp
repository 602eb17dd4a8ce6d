/*
 * Shows and edits the data of the logged-in user's company. The constructor builds the form and
 * starts carregar, which fills the fields and keeps a copy of their values; alterada compares the
 * form with that copy, and a successful salvarAlteracoes renews it. The logo follows its own path:
 * uploadLogo stores the file and writes its address to the row at once, without the save button.
 * The network methods are coroutines that the page may not survive, so each holds a QPointer to it
 * and tests that after waiting, before touching members.
 */
#include "empresa_page.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/empresa_alterada.h"
#include "empresa/core/logo_empresa.h"
#include "platform/clock.h"
#include "platform/network_image.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/message_bar.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/primeiro_erro.h"
#include "widgets/responsive_form_row.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Columns in the order the save writes them (after razao_social, tipo_pessoa and modo_os).
const QStringList& colunasTexto()
{
    // Each name is at once the database column, the key in m_campos and the field's object name.
    // carregar and valoresDoFormulario use the looked-up field without a null test, so a column
    // added here also needs its novoCampo call in the form.
    static const QStringList l = {QStringLiteral("razao_social"),
                                  QStringLiteral("nome_fantasia"),
                                  QStringLiteral("cpf_cnpj"),
                                  QStringLiteral("responsavel_nome"),
                                  QStringLiteral("responsavel_cpf"),
                                  QStringLiteral("telefone"),
                                  QStringLiteral("email"),
                                  QStringLiteral("cep"),
                                  QStringLiteral("logradouro"),
                                  QStringLiteral("numero"),
                                  QStringLiteral("bairro"),
                                  QStringLiteral("cidade"),
                                  QStringLiteral("uf"),
                                  QStringLiteral("complemento")};
    return l;
}

// Blank text is stored as null, so emptying a field clears its column instead of saving an empty
// string.
QJsonValue valorOuNull(const QString& texto)
{
    const QString t = texto.trimmed();
    return t.isEmpty() ? QJsonValue() : QJsonValue(t);
}

// A number is turned into text, so a "numero" of 120 reads "120"; null, a missing column and other
// JSON types read as empty.
QString textoDe(const QJsonObject& row, const QString& coluna)
{
    const QJsonValue v = row.value(coluna);
    return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : QString();
}

QList<AppTutorialStep> tutorial()
{
    return {
        {QStringLiteral("Por que preencher"),
         QStringLiteral("Estes dados aparecem nos recibos, ordens de serviço, orçamentos e contratos que você "
                        "compartilha com o cliente. Preencha com capricho."),
         QStringLiteral("business_outlined"),
         {}},
        {QStringLiteral("Identificação e contato"),
         QStringLiteral("Razão social, nome fantasia, CNPJ/CPF, telefone e e-mail. O nome fantasia é o que mais "
                        "aparece nos documentos."),
         QStringLiteral("badge_outlined"),
         {}},
        {QStringLiteral("Logo e endereço"),
         QStringLiteral("A logo entra no topo dos documentos (configure em Personalização de Documentos). O endereço "
                        "aparece no rodapé."),
         QStringLiteral("photo_camera_outlined"),
         {}},
        {QStringLiteral("Salvar"),
         QStringLiteral("Revise e toque em Salvar. As mudanças valem para os próximos documentos gerados."),
         QStringLiteral("save_outlined"),
         {}},
    };
}

// Stacks a caption over the field and, when erro is given, a hidden error label below it that the
// caller receives through the pointer.
QWidget* rotulado(const QString& rotulo, QWidget* campo, QWidget* parent, QLabel** erro = nullptr)
{
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(PageParts::label(rotulo, 9.5, QFont::DemiBold, Theme::mutedText, w));
    v->addWidget(campo);
    if (erro) {
        *erro = PageParts::label(QString(), 9, QFont::Normal, Theme::error, w);
        (*erro)->setObjectName(campo->objectName() + QStringLiteral("Erro"));
        (*erro)->hide();
        v->addWidget(*erro);
    }
    return w;
}

} // namespace

EmpresaPage::EmpresaPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("empresaPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_estado = new QStackedWidget(this);
    // The order of insertion matters: carregar switches by index, 0 for the loading page and 1 for
    // the form.
    m_estado->addWidget(PageParts::loadingPage(m_estado));
    auto* pagina = new QWidget(m_estado);
    QVBoxLayout* l = nullptr;
    PageParts::scrollingBody(pagina, &l);
    l->addWidget(montarForm(pagina));
    l->addStretch();
    m_estado->addWidget(pagina);
    root->addWidget(m_estado);
    // Comes last because the load writes into the widgets built above. The task is not awaited: it
    // runs up to its first wait here and goes on from the event loop.
    carregar();
}

// Creates the field and enters it in m_campos, the only way the load and the save find it; the
// same column must not be created twice, or the later field takes the entry.
QLineEdit* EmpresaPage::novoCampo(const QString& coluna, bool maiusculas, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(coluna);
    e->setMinimumHeight(40);
    if (maiusculas)
        new UpperCaseTextEditingController(e);
    m_campos.insert(coluna, e);
    return e;
}

// The calls follow the order on screen, each adding its part to the same card layout.
QWidget* EmpresaPage::montarForm(QWidget* parent)
{
    QVBoxLayout* v = nullptr;
    auto* card = PageParts::card(parent, &v, 980);
    v->setSpacing(12);
    montarCabecalho(card, v);
    montarLogo(card, v);
    montarIdentificacao(card, v);
    montarContatoEndereco(card, v);
    montarBotoes(card, v);
    return card;
}

void EmpresaPage::montarCabecalho(QWidget* card, QVBoxLayout* v)
{
    auto* cab = new PageToolbar(this,
                                {.nome = QStringLiteral("Empresa"),
                                 .dicaAjuda = QStringLiteral("Tutorial da empresa"),
                                 .passos = &tutorial,
                                 .tituloTutorial = QStringLiteral("Dados da empresa"),
                                 .chaveTutorial = QStringLiteral("dados_empresa")},
                                card);
    cab->setPrincipal(PageParts::label(QStringLiteral("Dados da Empresa"), 16, QFont::Bold, QColor(), card));
    v->addWidget(cab);
}

void EmpresaPage::montarLogo(QWidget* card, QVBoxLayout* v)
{
    auto* logo = new QHBoxLayout;
    m_logoLabel = new QLabel(card);
    m_logoLabel->setObjectName(QStringLiteral("logoPreview"));
    m_logoLabel->setFixedSize(72, 72);
    logo->addWidget(m_logoLabel);
    m_alterarLogo = new QPushButton(MaterialIcon::icon(QStringLiteral("cloud_upload_outlined")),
                                    QStringLiteral("Alterar logo"), card);
    m_alterarLogo->setObjectName(QStringLiteral("alterarLogo"));
    connect(m_alterarLogo, &QPushButton::clicked, this, [this] { uploadLogo(); });
    logo->addWidget(m_alterarLogo);
    logo->addStretch();
    v->addLayout(logo);
    // Draws the placeholder until the load brings a logo; m_logoLabel must already exist, since
    // mostrarLogo writes to it.
    mostrarLogo(QPixmap());

    auto* dica = new QFrame(card);
    dica->setObjectName(QStringLiteral("dicaLogo"));
    // The selector by object name keeps the background and border on this frame, without passing
    // them to the labels inside.
    dica->setStyleSheet(QStringLiteral("#dicaLogo{background:#EFF6FF;border:1px solid #BFDBFE;border-radius:12px;}"));
    auto* dh = new QHBoxLayout(dica);
    auto* info = new QLabel(dica);
    info->setPixmap(MaterialIcon::icon(QStringLiteral("lightbulb_outline"), QColor(0x1D, 0x4E, 0xD8), 20).pixmap(20));
    dh->addWidget(info, 0, Qt::AlignTop);
    auto* dicaTexto = PageParts::label(
        QStringLiteral("Formatos aceitos: PNG, JPG, JPEG e WEBP.\nRecomendado: logo horizontal de 1200 x 600 px "
                       "(proporção 2:1), preferencialmente PNG com fundo transparente e arquivo de até 2 MB."),
        9.5, QFont::Normal, QColor(0x1E, 0x3A, 0x8A), dica);
    dicaTexto->setWordWrap(true);
    dh->addWidget(dicaTexto, 1);
    v->addWidget(dica);
}

void EmpresaPage::montarIdentificacao(QWidget* card, QVBoxLayout* v)
{
    m_tipoPessoa = new QComboBox(card);
    m_tipoPessoa->setObjectName(QStringLiteral("tipoPessoa"));
    m_tipoPessoa->setMinimumHeight(40);
    // The visible text is only a label; the second argument is the code that tipoPessoa() returns
    // and the row stores. carregar finds the entry by that code, so labels can change freely and
    // codes cannot.
    m_tipoPessoa->addItem(QStringLiteral("Física"), QStringLiteral("FISICA"));
    m_tipoPessoa->addItem(QStringLiteral("Jurídica"), QStringLiteral("JURIDICA"));
    // The same default that carregar uses for an unknown type: index 1, "JURIDICA". Inserting an
    // item before it means changing both places.
    m_tipoPessoa->setCurrentIndex(1);
    v->addWidget(rotulado(QStringLiteral("Tipo pessoa"), m_tipoPessoa, card));
    m_modoOs = new QComboBox(card);
    m_modoOs->setObjectName(QStringLiteral("modoOs"));
    m_modoOs->setMinimumHeight(40);
    m_modoOs->addItem(QStringLiteral("Somente visita técnica (campo)"), QStringLiteral("CAMPO"));
    m_modoOs->addItem(QStringLiteral("Somente bancada (equipamento fica na loja)"), QStringLiteral("BANCADA"));
    m_modoOs->addItem(QStringLiteral("Os dois"), QStringLiteral("AMBOS"));
    // The longest choice must not hold the card wider than a narrow window: the lists elide instead.
    for (QComboBox* c : {m_tipoPessoa, m_modoOs}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(12);
    }
    v->addWidget(rotulado(QStringLiteral("Como sua empresa atende?"), m_modoOs, card));

    // The only required field, and the only one given an error label. rotulado sets m_razaoErro,
    // so this has to run before the line that connects the label to the field.
    v->addWidget(rotulado(QStringLiteral("Razão social *"), novoCampo(QStringLiteral("razao_social"), true, card), card,
                          &m_razaoErro));
    PageParts::limparErroQuandoValido(m_campos.value(QStringLiteral("razao_social")), m_razaoErro,
                                      [](const QString& t) { return !t.trimmed().isEmpty(); });
    v->addWidget(
        rotulado(QStringLiteral("Nome fantasia"), novoCampo(QStringLiteral("nome_fantasia"), true, card), card));
    v->addWidget(rotulado(QStringLiteral("CPF / CNPJ"), novoCampo(QStringLiteral("cpf_cnpj"), true, card), card));
}

void EmpresaPage::montarContatoEndereco(QWidget* card, QVBoxLayout* v)
{
    // Builds a row of two captioned fields; the flags m1 and m2 say which of them turn typing into
    // capitals. The e-mail passes false and keeps its case.
    auto par = [&](const QString& r1, const QString& c1, bool m1, const QString& r2, const QString& c2, bool m2) {
        return new ResponsiveFormRow(
            {rotulado(r1, novoCampo(c1, m1, card), card), rotulado(r2, novoCampo(c2, m2, card), card)}, 170, {1, 1}, 12,
            card);
    };
    v->addWidget(par(QStringLiteral("Responsável"), QStringLiteral("responsavel_nome"), true,
                     QStringLiteral("CPF responsável"), QStringLiteral("responsavel_cpf"), true));
    v->addWidget(par(QStringLiteral("Telefone"), QStringLiteral("telefone"), true, QStringLiteral("E-mail"),
                     QStringLiteral("email"), false));
    v->addWidget(new ResponsiveFormRow(
        {rotulado(QStringLiteral("CEP"), novoCampo(QStringLiteral("cep"), false, card), card),
         rotulado(QStringLiteral("Logradouro"), novoCampo(QStringLiteral("logradouro"), true, card), card),
         rotulado(QStringLiteral("Número"), novoCampo(QStringLiteral("numero"), true, card), card)},
        120, {2, 4, 2}, 12, card));
    v->addWidget(new ResponsiveFormRow(
        {rotulado(QStringLiteral("Bairro"), novoCampo(QStringLiteral("bairro"), true, card), card),
         rotulado(QStringLiteral("Cidade"), novoCampo(QStringLiteral("cidade"), true, card), card),
         rotulado(QStringLiteral("UF"), novoCampo(QStringLiteral("uf"), true, card), card)},
        110, {4, 4, 2}, 12, card));
    v->addWidget(rotulado(QStringLiteral("Complemento"), novoCampo(QStringLiteral("complemento"), true, card), card));
}

void EmpresaPage::montarBotoes(QWidget* card, QVBoxLayout* v)
{
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    m_salvar = new BusyButton(QStringLiteral("Salvar"), card);
    m_salvar->setObjectName(QStringLiteral("salvarEmpresa"));
    Theme::markPrimary(m_salvar);
    m_salvar->setMinimumWidth(140);
    // The lambda drops the returned task; the outcome is told by the salvo signal and the message
    // bar.
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
    botoes->addWidget(m_salvar);
    v->addLayout(botoes);
}

QString EmpresaPage::tipoPessoa() const
{
    return m_tipoPessoa->currentData().toString();
}

QString EmpresaPage::modoOs() const
{
    return m_modoOs->currentData().toString();
}

// Paints the round preview, or the placeholder icon for a null pixmap, and keeps the picture in
// m_logo.
void EmpresaPage::mostrarLogo(const QPixmap& logo)
{
    m_logo = logo;
    const int lado = 72;
    // Twice as many pixels with a device ratio of 2 keeps the preview sharp on dense screens: the
    // pixmap has 144 x 144 pixels, while the painter below still works in 72 x 72 units.
    QPixmap pm(QSize(lado, lado) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circulo;
    circulo.addEllipse(QRectF(0, 0, lado, lado));
    p.fillPath(circulo, QColor(0xE2, 0xE8, 0xF0));
    if (!logo.isNull()) {
        // Cropped to fill the circle.
        const QPixmap escalada =
            logo.scaled(QSize(lado, lado) * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.setClipPath(circulo);
        // Sizes are halved to go from pixels to painter units, then centred. A 1200 x 600 logo is
        // scaled to 288 x 144 pixels, which is 144 x 72 units placed at x = (72 - 144) / 2 = -36
        // and y = 0, so the clip shows its middle and cuts both sides equally.
        const QRectF alvo((lado - escalada.width() / 2.0) / 2, (lado - escalada.height() / 2.0) / 2,
                          escalada.width() / 2.0, escalada.height() / 2.0);
        p.drawPixmap(alvo, escalada, QRectF(escalada.rect()));
    } else {
        // Centred as well: (72 - 36) / 2 = 18. The icon is asked for at 72 pixels to match the
        // ratio of 2.
        p.drawPixmap(QRect(18, 18, 36, 36),
                     MaterialIcon::icon(QStringLiteral("business_outlined"), Theme::mutedText, 36).pixmap(72));
    }
    // Painting must end before the pixmap is handed to the label, as a painter should not be
    // active on a pixmap that is being shared.
    p.end();
    m_logoLabel->setPixmap(pm);
}

// Takes the address by value, as it is still needed after the wait. A failed or unreadable
// download changes nothing, and the placeholder stays.
QCoro::Task<void> EmpresaPage::baixarLogo(QString url)
{
    QPointer<EmpresaPage> self(this);
    const QByteArray bytes = co_await NetworkImage::download(url);
    // A late answer is dropped when the preview has moved to another address meanwhile; otherwise
    // an old logo could cover one just uploaded.
    if (!self || url != m_previewUrl)
        co_return;
    QPixmap pm;
    if (!bytes.isEmpty() && pm.loadFromData(bytes))
        mostrarLogo(pm);
}

// Loads the company row into the form. Both success and failure end by showing the form and
// emitting carregado; only a destroyed page leaves without either.
QCoro::Task<void> EmpresaPage::carregar()
{
    QPointer<EmpresaPage> self(this);
    // Makes alterada() answer false while the fields are being filled and the saved copy does not
    // yet match them.
    m_carregando = true;
    m_estado->setCurrentIndex(0);
    try {
        AuthService auth;
        const QString empresaId = co_await auth.getEmpresaIdUsuarioLogado();
        // Thrown inside the try, so it reaches the user through the same message as a network
        // error.
        if (empresaId.isEmpty())
            throw std::runtime_error("Exception: Empresa não encontrada.");
        const QJsonObject row = co_await sb::SupabaseClient::instance()
                                    .from(QStringLiteral("empresas"))
                                    .select()
                                    .eq(QStringLiteral("id"), empresaId)
                                    .single();
        if (!self)
            co_return;
        // Set only once the row has arrived. If the first load fails it stays empty, and saving,
        // uploading and alterada() all refuse to act on an empty id, so a blank form cannot
        // overwrite the company.
        m_empresaId = empresaId;
        for (const QString& c : colunasTexto())
            m_campos.value(c)->setText(textoDe(row, c));
        const int tipo = m_tipoPessoa->findData(textoDe(row, QStringLiteral("tipo_pessoa")).toUpper());
        // findData answers -1 for a missing or unknown code; the type then falls back to
        // "JURIDICA" and, below, the mode to "CAMPO".
        m_tipoPessoa->setCurrentIndex(tipo < 0 ? 1 : tipo);
        const int modo = m_modoOs->findData(textoDe(row, QStringLiteral("modo_os")).toUpper());
        m_modoOs->setCurrentIndex(modo < 0 ? 0 : modo);
        const QString logo = textoDe(row, QStringLiteral("logo_url")).trimmed();
        m_logoUrl = logo;
        // Must be set before baixarLogo starts, which compares its own address with this one when
        // the bytes arrive.
        m_previewUrl = logo;
        mostrarLogo(QPixmap());
        if (!logo.isEmpty())
            baixarLogo(logo);
        // Taken from the form rather than from the row: trimming, capitals and the fallback
        // choices above would otherwise make an untouched form look changed.
        m_valoresSalvos = valoresDoFormulario();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        MessageBar::show(QStringLiteral("Erro ao carregar empresa: ") + PageParts::errorText(e));
    }
    m_carregando = false;
    m_estado->setCurrentIndex(1);
    emit carregado();
}

// The values as a save would send them. The same function builds the update and both sides of the
// comparison in alterada(), so the two cannot drift apart.
QJsonObject EmpresaPage::valoresDoFormulario() const
{
    QJsonObject v;
    for (const QString& c : colunasTexto()) {
        const QString t = m_campos.value(c)->text();
        // The state code is put in capitals here as well, whatever way the text entered the field.
        v.insert(c, valorOuNull(c == QLatin1String("uf") ? t.toUpper() : t));
    }
    v.insert(QStringLiteral("tipo_pessoa"), tipoPessoa());
    v.insert(QStringLiteral("modo_os"), modoOs());
    return v;
}

// Without a loaded company there is nothing to lose, so the answer is false. Since the values are
// normalised, adding a trailing space does not count as a change, and typing a value back to the
// saved one clears it.
bool EmpresaPage::alterada() const
{
    return !m_carregando && !m_empresaId.isEmpty() && valoresDoFormulario() != m_valoresSalvos;
}

// For the button, which has no use for the result; a caller that must know whether the save worked
// awaits salvarAlteracoes.
QCoro::Task<void> EmpresaPage::salvar()
{
    co_await salvarAlteracoes();
}

// Answers true only when the row was updated. An invalid form, a company not loaded and a save
// already running give false without emitting salvo.
QCoro::Task<bool> EmpresaPage::salvarAlteracoes()
{
    QPointer<EmpresaPage> self(this);
    const bool vazio = m_campos.value(QStringLiteral("razao_social"))->text().trimmed().isEmpty();
    // Called in both cases, as the empty text clears a message left by an earlier try.
    PageParts::setError(m_razaoErro, vazio ? QStringLiteral("Informe a razão social") : QString());
    if (vazio) {
        // Below the logo and its hint the field is out of view on a laptop, under the wizard's buttons.
        mostrarPrimeiroErro(this);
        co_return false;
    }
    // m_salvando stops a second save from starting while the first one waits for the server.
    if (m_empresaId.isEmpty() || m_salvando)
        co_return false;
    m_salvando = true;
    m_salvar->setBusy(true);
    bool ok = false;
    try {
        // Fixed before the request: what the user types during the wait is not in v, and since v
        // becomes the saved copy, that text still counts as unsaved.
        const QJsonObject v = valoresDoFormulario();
        const QJsonArray r = co_await sb::SupabaseClient::instance()
                                 .from(QStringLiteral("empresas"))
                                 .update(v)
                                 .eq(QStringLiteral("id"), m_empresaId)
                                 .select(QStringLiteral("id"))
                                 .execute();
        // An update that matches no row is not an error for the server. Asking for the changed ids
        // back makes it visible: an empty list means nothing was written, so it is reported as a
        // failure.
        if (r.isEmpty())
            throw std::runtime_error("Exception: Sem permissão para alterar os dados da empresa.");
        // Set before the page is tested, because the data is stored even if the page has gone by
        // now.
        ok = true;
        // The mode decides which modules the menu offers: the identity is read again, and an open main screen
        // rebuilds its menu and home panel at once.
        AuthService::clearCache();
        // Runs whether or not the page still exists, since it concerns the rest of the program;
        // self is tested after it, before members are used.
        EmpresaAlterada::instance().avisar();
        if (self) {
            m_valoresSalvos = v;
            MessageBar::show(QStringLiteral("Dados da empresa salvos com sucesso."));
        }
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao salvar empresa: ") + PageParts::errorText(e));
    }
    if (!self)
        co_return ok;
    // Reached after success and failure alike, so the button is released before listeners of salvo
    // run.
    m_salvando = false;
    m_salvar->setBusy(false);
    emit salvo(ok);
    co_return ok;
}

// Lets the user choose a file, uploads it, points the row at it and removes the logo it replaces.
// Text edits pending in the form are left alone, as the update carries only logo_url.
QCoro::Task<void> EmpresaPage::uploadLogo()
{
    QPointer<EmpresaPage> self(this);
    // m_enviando covers the whole time, the file dialog included, so a second dialog cannot open
    // over the first.
    if (m_empresaId.isEmpty() || m_enviando)
        co_return;
    m_enviando = true;
    m_alterarLogo->setEnabled(false);
    m_alterarLogo->setText(QStringLiteral("Enviando..."));
    bool ok = false;
    try {
        // Built before the co_await statement: GCC 12 mishandles braced lists inside one.
        const QStringList extensoes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("webp")};
        const auto escolha = co_await FileDialogs::pickFiles(this, QStringLiteral("Escolher logo"), extensoes);
        // A dismissed dialog is no error: the block is skipped, ok stays false and no message
        // appears.
        if (self && escolha && !escolha->isEmpty()) {
            const FileDialogs::PickedFile arquivo = escolha->first();
            // The size from the file system first: a huge file is refused without being read.
            if (arquivo.size > LogoEmpresa::kTamanhoMaximo)
                throw std::runtime_error("Exception: A logo deve ter no máximo 5 MB.");
            QFile leitura(arquivo.path);
            if (!leitura.open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    (QStringLiteral("Exception: Não foi possível ler o arquivo ") + arquivo.name + ".").toStdString());
            const QByteArray bytes = leitura.readAll();
            // The bytes actually read are checked again, for size too, as the file may have
            // changed since the dialog reported it.
            const QString problema = LogoEmpresa::problema(arquivo.name, bytes);
            if (!problema.isEmpty())
                throw std::runtime_error((QStringLiteral("Exception: ") + problema).toStdString());
            // The values needed after the next waits are copied to locals now, so the upload, the
            // row update and the cleanup can finish even if the page is destroyed.
            const QString empresaId = m_empresaId;
            // Read while m_logoUrl still names the old object. Empty when there was no logo or the
            // address is not one of this company's logos, and then nothing is removed.
            const QString anterior = LogoEmpresa::caminhoDaUrl(m_logoUrl, empresaId);
            const QString caminho = LogoEmpresa::caminho(empresaId, arquivo.name);
            auto& client = sb::SupabaseClient::instance();
            auto bucket = client.storage().from(LogoEmpresa::kBucket);
            // The object goes first and the row second, so a failed upload leaves the row as it
            // was. The content type comes from the bytes, not from the file name.
            co_await bucket.upload(caminho, bytes, LogoEmpresa::tipoDaImagem(bytes), QStringLiteral("3600"), true);
            const QString url = bucket.getPublicUrl(caminho);
            QJsonObject v;
            v.insert(QStringLiteral("logo_url"), url);
            const QJsonArray r = co_await client.from(QStringLiteral("empresas"))
                                     .update(v)
                                     .eq(QStringLiteral("id"), empresaId)
                                     .select(QStringLiteral("id"))
                                     .execute();
            if (r.isEmpty())
                throw std::runtime_error("Exception: Sem permissão para alterar os dados da empresa.");
            // The row names the new object now; an older one under another extension is no longer used.
            if (!anterior.isEmpty() && anterior != caminho) {
                try {
                    const QStringList remover = {anterior};
                    co_await bucket.remove(remover);
                } catch (const std::exception&) {
                    // A leftover file harms nothing: the row no longer names it.
                }
            }
            if (self) {
                m_logoUrl = url;
                // A logo with the same extension keeps the same address, so the time makes the
                // preview's address a new one. It also makes a download still running for the old
                // logo drop its result in baixarLogo. The row stores the address without this
                // suffix.
                m_previewUrl = url + QStringLiteral("?v=") + QString::number(Clock::now().toMSecsSinceEpoch());
                QPixmap pm;
                // The preview comes from the bytes in hand, with no new download; if they cannot
                // be decoded pm stays null and the placeholder is shown.
                pm.loadFromData(bytes);
                mostrarLogo(pm);
                MessageBar::show(QStringLiteral("Logo atualizada com sucesso."));
            }
            ok = true;
        }
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao enviar logo: ") + PageParts::errorText(e));
    }
    if (!self)
        co_return;
    // Restores the button after success, failure or a dismissed dialog; logoEnviada then carries
    // false for the last two.
    m_enviando = false;
    m_alterarLogo->setEnabled(true);
    m_alterarLogo->setText(QStringLiteral("Alterar logo"));
    emit logoEnviada(ok);
}
