/*
 * Builds and runs the modal form of a catalogue page, and holds the write and category helpers
 * that such forms can share. A caller adds fields to the grid, sets validar, escrever and the
 * error wording, then awaits executar, which opens the dialog and reports whether it was accepted.
 * A click on the save button runs salvar: check, lock, await the write, unlock, then show the
 * failure or accept. While m_salvando is set, a second save and reject do nothing.
 */
#include "catalogo_form.h"

#include "backend/supabase_client.h"
#include "core/escrita_confirmada.h"
#include "core/texto_json.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

CatalogoForm::CatalogoForm(const QString& titulo, const QString& nome, int larguraMaxima, QWidget* parent)
    : ThemedDialog(titulo, parent)
{
    setObjectName(nome);
    setModal(true);
    allowWide();
    setMaximumWidth(larguraMaxima);
    const QWidget* janela = parent ? parent->window() : nullptr;
    // Decided once, from the window the form opens over, and before any field is built, because
    // spacing and corner radii depend on it. Without a parent the form counts as wide. Over a 400
    // px window it opens 384 wide, over a 290 px one 280.
    m_estreita = janela && janela->width() < 600;
    // A narrow window keeps the form inside it.
    resize(m_estreita ? qMax(280, janela->width() - 16) : qMin(larguraMaxima, 640), 480);
    if (m_estreita && layout())
        layout()->setContentsMargins(14, 12, 14, 12);
    m_fechar = addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    m_fechar->setObjectName(QStringLiteral("fecharFormulario"));
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    // Lets the grid follow the dialog's width; otherwise the body would keep its own size inside
    // the scroll area.
    area->setWidgetResizable(true);
    auto* corpo = new QWidget(area);
    m_grade = new QGridLayout(corpo);
    m_grade->setContentsMargins(0, 0, 8, 0);
    m_grade->setHorizontalSpacing(m_estreita ? 8 : 12);
    m_grade->setVerticalSpacing(8);
    m_grade->setAlignment(Qt::AlignTop);
    area->setWidget(corpo);
    body()->addWidget(area, 1);

    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarFormulario"));
    m_salvar = new BusyButton(QStringLiteral("Salvar"), this);
    m_salvar->setObjectName(QStringLiteral("salvarFormulario"));
    Theme::markPrimary(m_salvar);
    buttonRow()->addWidget(m_salvar);
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
}

QLineEdit* CatalogoForm::campo(const QString& rotulo, const QString& nome, const QString& texto, bool maiusculas,
                               int linha, int coluna, int colunas, QLabel** erro, const QString& ajuda)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(nome);
    edit->setAccessibleName(rotulo);
    edit->setMinimumHeight(36);
    if (maiusculas)
        new UpperCaseTextEditingController(edit, texto);
    else
        edit->setText(texto);
    QLabel* e = nullptr;
    if (erro) {
        e = PageParts::label(QString(), 9, QFont::Normal, Theme::error, this);
        e->setObjectName(nome + QStringLiteral("Erro"));
        e->hide();
        *erro = e;
        // textEdited fires for typing but not for setText. The error goes at the first keystroke,
        // whether or not the new text is valid; the next save checks again through validar.
        connect(edit, &QLineEdit::textEdited, e, [e] { PageParts::setError(e, QString()); });
    }
    widget(rotulo, edit, linha, coluna, colunas, e, ajuda);
    return edit;
}

QPlainTextEdit* CatalogoForm::texto(const QString& rotulo, const QString& nome, const QString& valor, int linhas,
                                    int linha, int coluna, int colunas)
{
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(nome);
    edit->setAccessibleName(rotulo);
    edit->setPlainText(UpperCaseTextEditingController::upper(valor));
    // Sized from the font rather than in fixed pixels: with a line spacing of 16, three lines give
    // 16 * 3 + 18 = 66.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * linhas + 18);
    UpperCaseTextEditingController::keepUpper(edit);
    widget(rotulo, edit, linha, coluna, colunas);
    return edit;
}

// The common end of campo and texto, also open to callers with controls of their own. It wraps the
// control with its label and error line, adds the help text if there is one and places the result
// in the grid. The help label's name is built from the control's, so set objectName before
// calling.
void CatalogoForm::widget(const QString& rotulo, QWidget* w, int linha, int coluna, int colunas, QLabel* erro,
                          const QString& ajuda)
{
    QWidget* campo = PageParts::labeledField(rotulo, w, erro, this);
    if (!ajuda.isEmpty()) {
        auto* bloco = new QWidget(this);
        auto* v = new QVBoxLayout(bloco);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(campo);
        auto* linhaAjuda = PageParts::label(ajuda, 8.5, QFont::Normal, Theme::mutedText, bloco);
        linhaAjuda->setObjectName(w->objectName() + QStringLiteral("Ajuda"));
        v->addWidget(linhaAjuda);
        campo = bloco;
    }
    // Top-aligned: a field with a help line beside one without keeps their labels on one line.
    m_grade->addWidget(campo, linha, coluna, 1, colunas, Qt::AlignTop);
}

// Returns the header without placing it; the caller adds it to the grid. In a narrow window the
// first label is taken as the icon tile if its width is fixed, and its radius is rewritten inside
// its style sheet: raio(8) gives max(4, 24 / 5) = 4. The replacement depends on the exact text
// "border-radius: 8px" and changes nothing if that is absent.
QWidget* CatalogoForm::secao(const QString& icone, const QString& titulo, const QString& subtitulo)
{
    QWidget* w = PageParts::sectionHeader(icone, titulo, subtitulo, this);
    if (m_estreita)
        if (auto* quadro = w->findChild<QLabel*>(); quadro && quadro->maximumWidth() == quadro->minimumWidth())
            quadro->setStyleSheet(quadro->styleSheet().replace(QStringLiteral("border-radius: 8px"),
                                                               QStringLiteral("border-radius: %1px").arg(raio(8))));
    return w;
}

QCheckBox* CatalogoForm::ativo(bool valor, int linha)
{
    auto* c = new QCheckBox(QStringLiteral("Ativo"), this);
    c->setObjectName(QStringLiteral("ativoFormulario"));
    c->setChecked(valor);
    // Spans the columns the grid has at this moment, so add it after the fields that set the
    // column count. The same holds for interruptor.
    m_grade->addWidget(c, linha, 0, 1, m_grade->columnCount() > 0 ? m_grade->columnCount() : 1);
    return c;
}

QCheckBox* CatalogoForm::interruptor(const QString& texto, const QString& nome, const QString& subtitulo, bool valor,
                                     int linha)
{
    auto* moldura = new QFrame(this);
    moldura->setObjectName(nome + QStringLiteral("Moldura"));
    // The selector carries the frame's own name because QLabel is a QFrame too: a plain QFrame
    // rule would also draw the border around the subtitle.
    moldura->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: %3px; }")
                               .arg(moldura->objectName(), Theme::divider.name())
                               .arg(raio(8)));
    auto* layout = new QVBoxLayout(moldura);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    auto* c = new QCheckBox(texto, moldura);
    c->setObjectName(nome);
    c->setChecked(valor);
    layout->addWidget(c);
    if (!subtitulo.isEmpty())
        layout->addWidget(PageParts::label(subtitulo, 9, QFont::Normal, Theme::mutedText, moldura));
    m_grade->addWidget(moldura, linha, 0, 1, qMax(1, m_grade->columnCount()));
    return c;
}

bool CatalogoForm::nomeValido(const QLineEdit* nome, QLabel* erro, const QString& mensagem, const QString& empresaId)
{
    if (nome->text().trimmed().isEmpty()) {
        PageParts::setError(erro, mensagem);
        return false;
    }
    return !empresaId.isEmpty();
}

// In a QDialog, Escape and closing the window both arrive here. Ignoring them during a write keeps
// the form and its text until the outcome is known.
void CatalogoForm::reject()
{
    if (!m_salvando)
        ThemedDialog::reject();
}

QCoro::Task<void> CatalogoForm::salvar()
{
    if (m_salvando)
        co_return;
    if (validar && !validar()) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (!escrever)
        co_return;
    QPointer<CatalogoForm> self(this);
    m_salvando = true;
    m_salvar->setBusy(true, QString(), {m_cancelar, m_fechar});
    for (QWidget* w : m_esperam)
        w->setEnabled(false);
    // Failure is marked by the optional, not by an empty string, so a failure with no text of its
    // own still keeps the form open.
    std::optional<QString> erro;
    try {
        co_await escrever();
    } catch (const std::exception& e) {
        erro = mensagemErro ? mensagemErro(e) : erroSalvar + PageParts::errorText(e);
    }
    // The form can be destroyed while the write is awaited, and its buttons would be gone with it.
    if (!self)
        co_return;
    m_salvando = false;
    m_salvar->setBusy(false, QString(), {m_cancelar, m_fechar});
    // Controls come back enabled without a record of their earlier state, so esperaSalvar suits
    // those that are enabled when a save starts.
    for (QWidget* w : m_esperam)
        w->setEnabled(true);
    if (erro) {
        MessageBar::show(*erro);
        co_return;
    }
    accept();
}

// Call this once all fields are in the grid: the stretch goes to the row just past the last one.
// With rows 0 to 3 filled, rowCount() is 4 and row 4 takes the spare height.
QCoro::Task<bool> CatalogoForm::executar(CatalogoForm* form)
{
    QPointer<CatalogoForm> f(form);
    // Spare height goes below the last field, never between a label and its editor.
    form->m_grade->setRowStretch(form->m_grade->rowCount(), 1);
    form->open();
    const int r = co_await DialogWait::finished(form);
    // The form is discarded here whatever the result, so a caller must not keep it for a second
    // run. f is null if something else destroyed it while it was open.
    if (f)
        f->deleteLater();
    co_return r == QDialog::Accepted;
}

namespace CatalogoEscrita {

QJsonObject linha(const QString& empresaId, const QLineEdit* nome, const QPlainTextEdit* descricao)
{
    QJsonObject o;
    o.insert(QStringLiteral("empresa_id"), empresaId);
    o.insert(QStringLiteral("nome"), nome->text().trimmed());
    const QString d = descricao->toPlainText().trimmed();
    o.insert(QStringLiteral("descricao"), d.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(d));
    return o;
}

std::optional<QString> idEdicao(const std::optional<QJsonObject>& row)
{
    if (!row)
        return std::nullopt;
    return textoDe(row->value(QStringLiteral("id")));
}

// The parameters are taken by value because the coroutine still needs them after it suspends, when
// a caller's temporaries may be gone. Failures leave as exceptions, which CatalogoForm::salvar
// turns into a message when this runs inside escrever.
QCoro::Task<void> gravar(QString tabela, QJsonObject row, std::optional<QString> id)
{
    auto& sb = sb::SupabaseClient::instance();
    if (!id) {
        co_await sb.from(tabela).insert(row).execute();
        co_return;
    }
    // The company never changes on an edit (and the update grants leave it out).
    row.remove(QStringLiteral("empresa_id"));
    // An update whose filter matches no row is not an error to PostgREST, hence the confirmed
    // write with a message for that case.
    co_await EscritaConfirmada::executar(sb.from(tabela).update(row).eq(QStringLiteral("id"), *id),
                                         QStringLiteral("Registro não encontrado ou sem permissão."));
}

} // namespace CatalogoEscrita

namespace CatalogoCategorias {

// Fills two hooks of the page that belong together: the first adds a query to each load, the
// second receives its answer, so r.value(0) is the category list and not the page's own rows. Both
// hooks are overwritten; a page with further extra reads has to combine them itself and keep the
// two orders equal.
void lerAtivas(CatalogoPage::Config& config, QString tabela, QList<QJsonObject>* destino)
{
    config.leiturasExtras = [tabela](const QString& empresaId) {
        std::vector<QCoro::Task<QJsonArray>> v;
        v.push_back(sb::SupabaseClient::instance()
                        .from(tabela)
                        .select(QStringLiteral("id,nome"))
                        .eq(QStringLiteral("empresa_id"), empresaId)
                        .eq(QStringLiteral("ativo"), true)
                        .order(QStringLiteral("nome"), true, false)
                        .execute());
        return v;
    };
    config.extras = [destino](const QList<QJsonArray>& r) {
        // Refilled at every load, so entries from the load before must go first.
        destino->clear();
        for (const QJsonValue& v : r.value(0))
            destino->append(v.toObject());
    };
}

QComboBox* combo(QWidget* parent, const QString& nome, const QList<QJsonObject>& ativas, const QString& atual)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(nome);
    c->addItem(QString(), QString());
    for (const QJsonObject& o : ativas)
        c->addItem(o.value(QStringLiteral("nome")).toString(), textoDe(o.value(QStringLiteral("id"))));
    int i = c->findData(atual);
    // With active categories A and B the list holds indexes 0 to 2; a stored id found in neither
    // is appended at index 3 and selected. Keeping the id as the item's data means that saving
    // without touching the list writes the same category back.
    if (i < 0 && !atual.isEmpty()) {
        c->addItem(QStringLiteral("Categoria inativa"), atual);
        i = c->count() - 1;
    }
    // findData gives -1 when nothing matches; the blank entry is selected then.
    c->setCurrentIndex(qMax(0, i));
    return c;
}

} // namespace CatalogoCategorias
