/*
 * Builds the form for one note and writes it to the "anotacoes" table. The constructor lays out
 * the parts from the stored row, or from an empty one for a new note, then connects the signals
 * and sets the counters, the visibility text and the swatches once by hand. The widgets hold the
 * input until salvar() reads them, except the colour, which lives in m_cor. salvar() is a
 * coroutine that updates or inserts depending on m_nota. While it waits, m_salvando blocks a
 * second save and keeps reject() from closing the dialog.
 */
#include "anotacao_form_dialog.h"

#include "backend/supabase_client.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

using namespace AnotacoesRegras;

namespace {

constexpr int kMaxTitulo = 160;
// QPlainTextEdit has no length limit of its own, so manterMaiusculas() cuts the body to this size,
// while the title relies on setMaxLength().
constexpr int kMaxConteudo = 20000;

QWidget* secao(QWidget* parent, const QString& icone, const QString& titulo, const QString& subtitulo)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 8, 0, 0);
    auto* i = new QLabel(w);
    i->setPixmap(MaterialIcon::icon(icone, Theme::primary).pixmap(22, 22));
    l->addWidget(i, 0, Qt::AlignTop);
    auto* tl = new QVBoxLayout;
    tl->setSpacing(0);
    tl->addWidget(PageParts::label(titulo, 11, QFont::Bold, QColor(), w));
    tl->addWidget(PageParts::label(subtitulo, 9, QFont::Normal, Theme::mutedText, w));
    l->addLayout(tl, 1);
    return w;
}

// The body is upper case like the title: typed, pasted and loaded text alike; the cursor stays put.
void manterMaiusculas(QPlainTextEdit* edit)
{
    // Rewriting the text sets off textChanged again, so signals are blocked around setPlainText(),
    // and text that is already in its final form returns early without touching the cursor.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
        const QString atual = edit->toPlainText();
        QString alvo = UpperCaseTextEditingController::upper(atual);
        if (alvo.size() > kMaxConteudo)
            alvo.truncate(kMaxConteudo);
        if (alvo == atual)
            return;
        QTextCursor c = edit->textCursor();
        // Cutting can leave the text shorter than the cursor's old position. With the cursor at
        // 20005 after a paste, the body ends at 20000 and the cursor is placed there.
        const int pos = qMin(c.position(), int(alvo.size()));
        const QSignalBlocker b(edit);
        edit->setPlainText(alvo);
        c = edit->textCursor();
        c.setPosition(pos);
        edit->setTextCursor(c);
        emit edit->textChanged();
    });
}

// Holds the columns that an insert and an update have in common. The owner's columns are left out
// on purpose of the shape: salvar() adds them for a new note, so an edit does not rewrite company
// or author.
QJsonObject linhaNota(const QString& titulo, const QString& conteudo, bool compartilhada, bool fixada,
                      const QString& cor)
{
    QJsonObject o;
    o.insert(QStringLiteral("titulo"), titulo);
    o.insert(QStringLiteral("conteudo"), conteudo);
    o.insert(QStringLiteral("compartilhada"), compartilhada);
    o.insert(QStringLiteral("fixada"), fixada);
    o.insert(QStringLiteral("cor"), cor);
    return o;
}

} // namespace

AnotacaoFormDialog::AnotacaoFormDialog(const Usuario& usuario, std::optional<QJsonObject> nota, QWidget* parent)
    : ThemedDialog(nota ? QStringLiteral("Editar anotação") : QStringLiteral("Nova anotação"), parent),
      m_usuario(usuario), m_nota(std::move(nota))
{
    setObjectName(QStringLiteral("anotacaoForm"));
    setModal(true);
    allowWide();
    setMaximumSize(680, 780);
    resize(620, 700);
    // A new note reads from an empty object, so its texts come out empty and its check boxes
    // unticked without a separate path.
    const QJsonObject n = m_nota.value_or(QJsonObject());
    m_cor = n.value(QStringLiteral("cor")).toString();
    if (m_cor.isEmpty())
        m_cor = QString::fromLatin1(kCorPadrao);

    // The build steps create the widgets that the connections below use: montarCabecalho() sets
    // m_fechar, montarConteudo() the fields and counters, montarBotoes() the two buttons. A
    // connection moved above its step would use an unset pointer.
    montarCabecalho();
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* corpo = new QWidget(area);
    auto* cl = new QVBoxLayout(corpo);
    cl->setContentsMargins(0, 0, 8, 0);
    cl->setSpacing(8);

    montarConteudo(corpo, cl, n);
    montarVisibilidade(corpo, cl, n);
    montarAparencia(corpo, cl);
    cl->addStretch();
    area->setWidget(corpo);
    body()->addWidget(area, 1);

    montarBotoes();

    // Sizes are in UTF-16 units, the same measure the limits use, so a title of 12 plain letters
    // shows "12/160".
    auto contar = [this] {
        m_tituloContador->setText(QStringLiteral("%1/%2").arg(m_titulo->text().size()).arg(kMaxTitulo));
        m_conteudoContador->setText(QStringLiteral("%1/%2").arg(m_conteudo->toPlainText().size()).arg(kMaxConteudo));
    };
    connect(m_titulo, &QLineEdit::textChanged, this, contar);
    // Connected after the handler from manterMaiusculas(), so it runs after it and counts the text
    // already upper-cased and cut.
    connect(m_conteudo, &QPlainTextEdit::textChanged, this, contar);
    contar();
    connect(m_compartilhada, &QCheckBox::toggled, this, &AnotacaoFormDialog::atualizarVisibilidade);
    // The box got its stored state before the connection above existed, so the text and icon need
    // this first call.
    atualizarVisibilidade();
    // A stored colour outside the palette checks no swatch but stays in m_cor, so saving without a
    // new choice writes it back unchanged.
    escolherCor(m_cor);
    connect(m_cancelar, &QPushButton::clicked, this, &AnotacaoFormDialog::reject);
    // The returned task is dropped. The coroutine starts at once and carries on after the click
    // handler returns, which is why salvar() handles its own errors.
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
    m_titulo->setFocus();
}

void AnotacaoFormDialog::montarCabecalho()
{
    // The line under the title stays with it, left of the ribbon's corner.
    auto* titulos = new QVBoxLayout;
    // A widget belongs to one layout at a time, so the title leaves the header row before it joins
    // the column.
    header()->removeWidget(titleLabel());
    titulos->addWidget(titleLabel());
    titulos->addWidget(PageParts::label(QStringLiteral("Registre informações importantes para consultar depois"), 9.5,
                                        QFont::Normal, Theme::mutedText, this));
    titulos->addStretch(1);
    header()->addLayout(titulos, 1);
    m_fechar = addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    m_fechar->setObjectName(QStringLiteral("fecharAnotacao"));
}

void AnotacaoFormDialog::montarConteudo(QWidget* corpo, QVBoxLayout* cl, const QJsonObject& n)
{
    cl->addWidget(secao(corpo, QStringLiteral("edit_outlined"), QStringLiteral("Conteúdo"),
                        QStringLiteral("Dê um título e escreva sua anotação")));
    cl->addWidget(PageParts::label(QStringLiteral("Título *"), 9.5, QFont::DemiBold, Theme::mutedText, corpo));
    m_titulo = new QLineEdit(corpo);
    m_titulo->setObjectName(QStringLiteral("tituloAnotacao"));
    m_titulo->setAccessibleName(QStringLiteral("Título *"));
    m_titulo->setMaxLength(kMaxTitulo);
    new UpperCaseTextEditingController(m_titulo, n.value(QStringLiteral("titulo")).toString());
    cl->addWidget(m_titulo);
    auto* tituloRodape = new QHBoxLayout;
    m_tituloErro = PageParts::label(QString(), 9, QFont::Normal, Theme::error, corpo);
    m_tituloErro->setObjectName(QStringLiteral("tituloErro"));
    m_tituloErro->hide();
    // The test matches the one in salvar(): a title made of spaces counts as empty and keeps the
    // message.
    PageParts::limparErroQuandoValido(m_titulo, m_tituloErro, [](const QString& t) { return !t.trimmed().isEmpty(); });
    m_tituloContador = PageParts::label(QString(), 8.5, QFont::Normal, Theme::mutedText, corpo);
    tituloRodape->addWidget(m_tituloErro, 1);
    tituloRodape->addStretch();
    tituloRodape->addWidget(m_tituloContador);
    cl->addLayout(tituloRodape);

    cl->addWidget(PageParts::label(QStringLiteral("Anotação"), 9.5, QFont::DemiBold, Theme::mutedText, corpo));
    m_conteudo = new QPlainTextEdit(corpo);
    m_conteudo->setObjectName(QStringLiteral("conteudoAnotacao"));
    m_conteudo->setAccessibleName(QStringLiteral("Anotação"));
    m_conteudo->setPlaceholderText(QStringLiteral("Escreva aqui..."));
    // The editor's height follows the font, from 6 to 16 lines plus 16 px. With a line spacing of
    // 20 px that is 136 to 336 px.
    const int linha = m_conteudo->fontMetrics().lineSpacing();
    m_conteudo->setMinimumHeight(linha * 6 + 16);
    m_conteudo->setMaximumHeight(linha * 16 + 16);
    // Must come before setPlainText(), or a stored body would be shown without being upper-cased
    // and cut.
    manterMaiusculas(m_conteudo);
    m_conteudo->setPlainText(n.value(QStringLiteral("conteudo")).toString());
    cl->addWidget(m_conteudo);
    m_conteudoContador = PageParts::label(QString(), 8.5, QFont::Normal, Theme::mutedText, corpo);
    cl->addWidget(m_conteudoContador, 0, Qt::AlignRight);
}

void AnotacaoFormDialog::montarVisibilidade(QWidget* corpo, QVBoxLayout* cl, const QJsonObject& n)
{
    cl->addWidget(secao(corpo, QStringLiteral("lock_outline"), QStringLiteral("Visibilidade"),
                        QStringLiteral("Escolha quem poderá visualizar esta anotação")));
    m_compartilhada = new QCheckBox(QStringLiteral("Compartilhar com a empresa"), corpo);
    m_compartilhada->setObjectName(QStringLiteral("compartilharAnotacao"));
    m_compartilhada->setChecked(n.value(QStringLiteral("compartilhada")).toBool());
    cl->addWidget(m_compartilhada);
    m_compartilhadaTexto = PageParts::label(QString(), 9, QFont::Normal, Theme::mutedText, corpo);
    m_compartilhadaTexto->setObjectName(QStringLiteral("compartilharTexto"));
    cl->addWidget(m_compartilhadaTexto);
    m_fixada = new QCheckBox(QStringLiteral("Fixar no início"), corpo);
    m_fixada->setObjectName(QStringLiteral("fixarAnotacao"));
    m_fixada->setChecked(n.value(QStringLiteral("fixada")).toBool());
    cl->addWidget(m_fixada);
    cl->addWidget(PageParts::label(QStringLiteral("Mantenha esta anotação entre as primeiras da lista."), 9,
                                   QFont::Normal, Theme::mutedText, corpo));
}

void AnotacaoFormDialog::montarAparencia(QWidget* corpo, QVBoxLayout* cl)
{
    cl->addWidget(secao(corpo, QStringLiteral("palette_outlined"), QStringLiteral("Aparência"),
                        QStringLiteral("Escolha uma cor para identificar a anotação")));
    auto* cores = new QHBoxLayout;
    // Each swatch is named after its key without the first character, so "#AABBCC" would give
    // "corAABBCC". The key is also kept as a property, by which escolherCor() finds the swatch to
    // mark.
    for (const QString& chave : paleta()) {
        auto* s = new QToolButton(corpo);
        s->setObjectName(QStringLiteral("cor") + chave.mid(1));
        s->setCheckable(true);
        s->setFixedSize(38, 38);
        s->setAccessibleName(QStringLiteral("Selecionar cor ") + chave);
        s->setToolTip(chave);
        s->setProperty("chave", chave);
        // A click on a checkable button flips its state, even on the swatch already chosen.
        // escolherCor() then sets every swatch again, so the chosen one stays checked and the
        // others are cleared.
        connect(s, &QToolButton::clicked, this, [this, chave] { escolherCor(chave); });
        m_swatches.append(s);
        cores->addWidget(s);
    }
    cores->addStretch();
    cl->addLayout(cores);
}

void AnotacaoFormDialog::montarBotoes()
{
    // Not closing by itself: a save in progress keeps the dialog open (reject() below).
    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary, false);
    m_cancelar->setObjectName(QStringLiteral("cancelarAnotacao"));
    m_salvar = new BusyButton(QStringLiteral("Salvar anotação"), this);
    m_salvar->setObjectName(QStringLiteral("salvarAnotacao"));
    Theme::markPrimary(m_salvar);
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    m_salvar->setMinimumHeight(40);
    m_cancelar->setMinimumHeight(40);
    buttonRow()->addWidget(m_salvar);
}

void AnotacaoFormDialog::atualizarVisibilidade()
{
    const bool on = m_compartilhada->isChecked();
    m_compartilhadaTexto->setText(on ? QStringLiteral("Todos os usuários ativos poderão visualizar.")
                                     : QStringLiteral("Somente você poderá visualizar."));
    m_compartilhada->setIcon(
        MaterialIcon::icon(on ? QStringLiteral("groups_outlined") : QStringLiteral("lock_outline")));
}

// Keys are compared exactly, including letter case. The buttons are in no exclusive group, so this
// loop is what keeps at most one distinct key marked.
void AnotacaoFormDialog::escolherCor(const QString& cor)
{
    m_cor = cor;
    for (QToolButton* s : m_swatches) {
        const QString chave = s->property("chave").toString();
        const bool escolhida = chave == cor;
        s->setChecked(escolhida);
        s->setIcon(escolhida ? MaterialIcon::icon(QStringLiteral("check"), Theme::primary, 20) : QIcon());
        // The radius of 19 px is half the 38 px button, which makes it a circle. The chosen one
        // gets a 3 px border in the primary colour, the others 1 px in grey.
        s->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 19px; border: %2px solid %3; "
                                        "font-weight: bold; color: %3; }")
                             .arg(chave)
                             .arg(escolhida ? 3 : 1)
                             .arg(escolhida ? Theme::primary.name() : QStringLiteral("#CBD5E1")));
    }
}

// isVisible() is also false while the dialog itself is not on screen, so the result is then empty
// even if the message was set.
QString AnotacaoFormDialog::erroTitulo() const
{
    return m_tituloErro->isVisible() ? m_tituloErro->text() : QString();
}

// Cancel and Escape both end here and are ignored during a save. A successful save closes through
// done(), which does not pass this check, so m_salvando need not be reset first.
void AnotacaoFormDialog::reject()
{
    if (!m_salvando)
        ThemedDialog::reject();
}

// The flag and the button's busy state change together here. The flag is what salvar() and
// reject() test, so it must be cleared after a failure or the dialog could not be closed.
void AnotacaoFormDialog::setSalvando(bool s)
{
    m_salvando = s;
    m_salvar->setBusy(s, QStringLiteral("Salvando..."), {m_cancelar, m_fechar});
}

QCoro::Task<void> AnotacaoFormDialog::salvar()
{
    // A second press while the first save runs stores nothing more.
    if (m_salvando)
        co_return;
    setFocus();
    const QString titulo = m_titulo->text().trimmed();
    if (titulo.isEmpty()) {
        m_tituloErro->setText(QStringLiteral("Informe o título."));
        m_tituloErro->show();
        co_return;
    }
    m_tituloErro->hide();
    // The dialog may be destroyed while the request is awaited. After a co_await, no member may be
    // touched until this pointer has been tested.
    QPointer<AnotacaoFormDialog> self(this);
    setSalvando(true);
    // The row is filled before the first wait, so it holds the input as it was when the save
    // began.
    QJsonObject linha = linhaNota(titulo, m_conteudo->toPlainText().trimmed(), m_compartilhada->isChecked(),
                                  m_fixada->isChecked(), m_cor);
    // Declared outside the try block so that the handler can tell a removed note from other
    // failures.
    bool removida = false;
    try {
        auto& sb = sb::SupabaseClient::instance();
        if (m_nota) {
            // An update whose filter matches no row is not an error in itself. Asking for the ids
            // of the written rows exposes it: an empty list is taken to mean the note is gone.
            const QJsonArray escritas = co_await sb.from(QStringLiteral("anotacoes"))
                                            .update(linha)
                                            .eq(QStringLiteral("id"), idTexto(m_nota->value(QStringLiteral("id"))))
                                            .select(QStringLiteral("id"))
                                            .execute();
            removida = escritas.isEmpty();
            if (removida)
                throw std::runtime_error(AnotacoesRegras::kNotaRemovida);
        } else {
            linha.insert(QStringLiteral("empresa_id"), m_usuario.empresaId);
            linha.insert(QStringLiteral("autor_id"), m_usuario.id);
            co_await sb.from(QStringLiteral("anotacoes")).insert(linha).execute();
        }
    } catch (const std::exception& e) {
        // The message uses no member, so the failure is shown even when the dialog no longer
        // exists.
        MessageBar::showError(QStringLiteral("Erro ao salvar anotacao: ") + PageParts::errorText(e));
        if (self) {
            // Saving ends before the signal goes out, so a receiver can close the dialog through
            // reject(). The signal comes last because a receiver might also destroy the dialog.
            setSalvando(false);
            if (removida)
                emit notaRemovida();
        }
        co_return;
    }
    if (self)
        done(QDialog::Accepted);
}
