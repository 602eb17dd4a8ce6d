/*
 * Runs the notes board: it loads the signed-in user and the company's notes, hands both to the
 * model, and shows a loading, empty or grid page to match. Typing or picking a filter goes through
 * aplicarFiltro, which narrows the model without another request. Clicks on the grid are caught in
 * eventFilter and lead to the form or the menu, while a saved or deleted note leads back to
 * carregar. The coroutines can outlive the page, so each checks a QPointer after waiting before it
 * touches a member again.
 */
#include "anotacoes_page.h"

#include "anotacao_form_dialog.h"
#include "anotacoes_delegate.h"
#include "anotacoes_model.h"
#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace AnotacoesRegras;

namespace {

// Feeds both the toolbar's help and the tutorial abrirFormulario shows before a new note, so the
// two cannot drift apart.
QList<AppTutorialStep> passosTutorial()
{
    return {
        {QStringLiteral("Para que serve"),
         QStringLiteral("Um mural rápido para recados e pendências da equipe: peça de reposição em falta, lembrete de "
                        "retorno, aviso para o técnico."),
         QStringLiteral("sticky_note_2_outlined"),
         {}},
        {QStringLiteral("Criar uma anotação"),
         QStringLiteral("Toque em \"Nova anotação\", escreva o texto e salve. Ela fica visível para os usuários da "
                        "empresa."),
         QStringLiteral("add"),
         {}},
        {QStringLiteral("Editar e resolver"),
         QStringLiteral("Toque na sua anotação para editar ou remover quando o assunto estiver resolvido."),
         QStringLiteral("edit_outlined"),
         {}},
    };
}

} // namespace

AnotacoesPage::AnotacoesPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("anotacoesPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);

    // The tutorial shows before the first new note's form, not when the page first shows.
    auto* cab = new PageToolbar(this,
                                {.nome = QStringLiteral("Anotacoes"),
                                 .dicaAjuda = QStringLiteral("Tutorial de anotações"),
                                 .passos = &passosTutorial,
                                 .tituloTutorial = QStringLiteral("Como usar as anotações"),
                                 .chaveTutorial = QStringLiteral("anotacoes"),
                                 .tutorialAoMostrar = false,
                                 .atualizar = [this] { carregar(); }},
                                this);
    cab->setPrincipal(PageParts::label(QStringLiteral("Anotacoes"), 18, QFont::Bold, Theme::appBarText, this));
    m_atualizar = cab->botaoAtualizar();
    m_nova = PageToolbar::botaoNovo(QStringLiteral("Nova anotacao"), QStringLiteral("novaAnotacao"), this);
    // Stays disabled until a load has identified the user's company; carregar decides through
    // podeCriar.
    m_nova->setEnabled(false);
    cab->adicionar(m_nova);
    root->addWidget(cab);

    m_busca = PageToolbar::campoBusca(QStringLiteral("buscaAnotacoes"),
                                      QStringLiteral("Buscar por titulo, texto ou autor..."), this);
    // Capitals in the field don't affect matching, since the filter lower-cases both the term and
    // the indexed text.
    new UpperCaseTextEditingController(m_busca);
    auto* seg = new QWidget(this);
    auto* sl = new QHBoxLayout(seg);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    m_filtros = new QButtonGroup(this);
    // The order must follow the Filtro enum: the loop index becomes the button id, and the click
    // handler casts that id back. "Privadas" is at 2, which is Filtro::Privadas.
    const QStringList rotulos = {QStringLiteral("Todas"), QStringLiteral("Minhas"), QStringLiteral("Privadas"),
                                 QStringLiteral("Empresa")};
    for (int i = 0; i < rotulos.size(); ++i) {
        auto* b = new QPushButton(rotulos[i], seg);
        b->setObjectName(QStringLiteral("filtro") + rotulos[i]);
        b->setCheckable(true);
        b->setChecked(i == 0);
        b->setMinimumHeight(38);
        // Only the outer corners of the first and last buttons are rounded, so the row reads as
        // one segmented control.
        const QString raio = i == 0 ? QStringLiteral("border-top-left-radius: 10px; border-bottom-left-radius: 10px;")
                             : i == rotulos.size() - 1
                                 ? QStringLiteral("border-top-right-radius: 10px; border-bottom-right-radius: 10px;")
                                 : QString();
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #334155; border: 1px solid #DDE4EE; "
                                        "padding: 6px 14px; %1 } QPushButton:checked { background: #E9EFFF; "
                                        "color: #2455E6; font-weight: 700; border-color: #2455E6; }")
                             .arg(raio));
        m_filtros->addButton(b, i);
        sl->addWidget(b);
    }
    auto* busca =
        new PageToolbar(this, {.nome = QStringLiteral("BuscaAnotacoes"), .forma = PageToolbar::Forma::Busca}, this);
    busca->setPrincipal(m_busca, 220);
    busca->adicionar(seg);
    root->addWidget(busca);

    // The order of the addWidget calls fixes the indexes mostrarEstado uses: 0 loading, 1 empty, 2
    // grid.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(PageParts::loadingPage(m_stack));
    auto* vazio = new QLabel(QStringLiteral("Nenhuma anotacao encontrada."), m_stack);
    vazio->setObjectName(QStringLiteral("semAnotacoes"));
    vazio->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(vazio);
    m_model = new AnotacoesModel(this);
    m_delegate = new AnotacoesDelegate(this);
    m_grade = new QListView(m_stack);
    m_grade->setObjectName(QStringLiteral("gradeAnotacoes"));
    m_grade->setModel(m_model);
    m_grade->setItemDelegate(m_delegate);
    m_grade->setViewMode(QListView::ListMode);
    // Left-to-right flow with wrapping turns the list into rows of cards; the cell size set in
    // ajustarGrade decides how many fit in a row.
    m_grade->setFlow(QListView::LeftToRight);
    m_grade->setWrapping(true);
    m_grade->setResizeMode(QListView::Adjust);
    m_grade->setUniformItemSizes(true);
    m_grade->setSelectionMode(QAbstractItemView::NoSelection);
    m_grade->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grade->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the viewport width independent of the number of
    // notes, so filtering doesn't change the card width.
    m_grade->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grade->setMouseTracking(true);
    m_grade->setFrameShape(QFrame::NoFrame);
    m_grade->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Mouse and resize events of a scroll area arrive at its viewport, so the filter has to sit
    // there and not on the list itself.
    m_grade->viewport()->installEventFilter(this);
    m_stack->addWidget(m_grade);
    root->addWidget(m_stack, 1);

    connect(m_busca, &QLineEdit::textChanged, this, [this] { aplicarFiltro(); });
    // idClicked comes from user clicks only, so the setChecked call in setFiltro doesn't trigger
    // this handler again.
    connect(m_filtros, &QButtonGroup::idClicked, this, [this](int id) { setFiltro(static_cast<Filtro>(id)); });
    connect(m_nova, &QPushButton::clicked, this, [this] { abrirFormulario(); });
    mostrarEstado();
    // The first load waits for the event loop, which lets whoever builds the page connect to its
    // signals first.
    QTimer::singleShot(0, this, [this] { carregar(); });
}

// m_usuario is empty until a load succeeds, so this is false before then.
bool AnotacoesPage::podeCriar() const
{
    return m_usuario && !m_usuario->empresaId.isEmpty();
}

// Reads into local variables and moves them to the members only after the last wait, so a failed
// or superseded load leaves the previous user and notes in place.
QCoro::Task<void> AnotacoesPage::carregar()
{
    QPointer<AnotacoesPage> self(this);
    // Marks this load as the current one. If another starts while this one waits, carga.atual()
    // lets the older answer be dropped instead of overwriting the newer.
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    m_atualizar->setEnabled(false);
    mostrarEstado();
    QString erro;
    Usuario usuario;
    QList<QJsonObject> notas;
    try {
        AuthService auth;
        const auto registro = co_await auth.getEmpresaUsuarioLogado();
        // Thrown inside the try block so that a missing user or company is reported in the same
        // way as a failed request.
        if (!registro || idTexto(registro->value(QStringLiteral("empresa_id"))).isEmpty())
            throw std::runtime_error("Usuario da empresa nao identificado.");
        usuario.id = idTexto(registro->value(QStringLiteral("id")));
        usuario.empresaId = idTexto(registro->value(QStringLiteral("empresa_id")));
        usuario.nome = registro->value(QStringLiteral("nome")).toString();
        // The alias "autor" puts the joined name where nomeAutor looks for it. The row order asked
        // for here is also the order on screen, as neither the model nor the filter sorts.
        const QJsonArray rows = co_await sb::SupabaseClient::instance()
                                    .from(QStringLiteral("anotacoes"))
                                    .select(QStringLiteral("*, autor:empresa_usuarios(nome)"))
                                    .eq(QStringLiteral("empresa_id"), usuario.empresaId)
                                    .order(QStringLiteral("fixada"), false, false)
                                    .order(QStringLiteral("updated_at"), false, false)
                                    .execute();
        notas.reserve(rows.size());
        for (const QJsonValue& v : rows)
            notas.append(v.toObject());
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // The page is tested first because the members are gone with it. A superseded load leaves
    // m_carregando and the refresh button alone: the newer load still needs them and restores them
    // itself.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    m_atualizar->setEnabled(true);
    if (!erro.isEmpty()) {
        MessageBar::showError(QStringLiteral("Erro ao carregar anotacoes: ") + erro);
    } else {
        m_usuario = usuario;
        m_model->setNotas(std::move(notas), usuario);
        // setNotas makes all rows visible, so the current filter and search have to be applied
        // again after it.
        m_model->filtrar(m_filtro, m_busca->text());
    }
    m_nova->setEnabled(podeCriar());
    mostrarEstado();
    // Emitted after a failed load too, but not for one that was superseded or whose page is gone.
    emit carregamentoConcluido();
}

// Works for clicks and for calls from code; checking the button keeps the row in step with
// m_filtro in the second case.
void AnotacoesPage::setFiltro(Filtro filtro)
{
    m_filtro = filtro;
    if (auto* b = m_filtros->button(int(filtro)))
        b->setChecked(true);
    aplicarFiltro();
}

void AnotacoesPage::aplicarFiltro()
{
    m_model->filtrar(m_filtro, m_busca->text());
    mostrarEstado();
}

// Returns copies in display order, as row numbers already count only the visible notes.
QList<QJsonObject> AnotacoesPage::notasFiltradas() const
{
    QList<QJsonObject> out;
    for (int r = 0; r < m_model->rowCount(); ++r)
        out.append(m_model->nota(r));
    return out;
}

// Loading takes precedence over the row count, so a refresh shows the loading page even while old
// notes are still in the model.
void AnotacoesPage::mostrarEstado()
{
    if (m_carregando)
        m_stack->setCurrentIndex(0);
    else if (m_model->rowCount() == 0)
        m_stack->setCurrentIndex(1);
    else
        m_stack->setCurrentIndex(2);
    ajustarGrade();
}

void AnotacoesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ajustarGrade();
}

// Columns by the width available; every cell is the card plus the gap, the gap split around the card.
void AnotacoesPage::ajustarGrade()
{
    const int largura = m_stack->width() > 0 ? m_stack->width() : width();
    m_colunas = colunas(largura);
    const int util =
        qMax(1, m_grade->viewport()->width() > 0 ? m_grade->viewport()->width()
                                                 : largura - m_grade->verticalScrollBar()->sizeHint().width());
    // Rounding down is what lets the columns fit. With a stack of 1000 there are 3 columns; a
    // viewport of 985 gives cells of 328 by 252, and 3 x 328 = 984 fits, where 329 would push the
    // third card to the next row.
    const QSize celula(qMax(1, util / m_colunas), kAlturaCartao + kEspaco);
    // Setting the grid size lays the list out again, so an unchanged size is skipped. The delegate
    // gets the size first, to have it ready for that layout.
    if (m_grade->gridSize() != celula) {
        m_delegate->setTamanhoCelula(celula);
        m_grade->setGridSize(celula);
    }
}

bool AnotacoesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grade->viewport()) {
        // The filter sees the event before the viewport handles it, so the measuring is put off
        // until the resize has been processed.
        if (event->type() == QEvent::Resize)
            QTimer::singleShot(0, this, [this] { ajustarGrade(); });
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QModelIndex idx = m_grade->indexAt(me->position().toPoint());
            if (idx.isValid() && me->button() == Qt::LeftButton) {
                const QJsonObject nota = m_model->nota(idx.row());
                const QRect cel = m_grade->visualRect(idx);
                // The menu area lies inside the card, so it is tested first; otherwise a click on
                // the dots would open the form. On someone else's note the click falls through to
                // tocar, which does nothing.
                if (propria(nota, m_model->usuario()) &&
                    AnotacoesDelegate::areaMenu(cel).contains(me->position().toPoint()))
                    abrirMenu(nota, m_grade->viewport()->mapToGlobal(AnotacoesDelegate::areaMenu(cel).bottomLeft()));
                else if (AnotacoesDelegate::cartao(cel).contains(me->position().toPoint()))
                    tocar(nota);
                // A left release on a cell ends here, even in the gap around the card; other
                // events go on to the base class.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AnotacoesPage::tocar(const QJsonObject& nota)
{
    if (m_usuario && propria(nota, *m_usuario))
        abrirFormulario(nota);
}

// The actions capture the note by value, because a reload may replace the model's notes while the
// menu is open.
void AnotacoesPage::abrirMenu(const QJsonObject& nota, const QPoint& global)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(MaterialIcon::icon(QStringLiteral("edit_outlined")), QStringLiteral("Editar"), this,
                    [this, nota] { abrirFormulario(nota); });
    menu->addAction(MaterialIcon::icon(QStringLiteral("delete_outline")), QStringLiteral("Excluir"), this,
                    [this, nota] { excluir(nota); });
    PageParts::popupNaJanela(menu, global);
}

// The note is taken by value so that it lives in the coroutine and survives the waits, whatever
// happens to the caller's object. Without a note the form creates one, after the tutorial step.
QCoro::Task<void> AnotacoesPage::abrirFormulario(std::optional<QJsonObject> nota)
{
    QPointer<AnotacoesPage> self(this);
    if (!nota) {
        co_await showAppTutorial(this, passosTutorial(), QStringLiteral("Como usar as anotações"),
                                 QStringLiteral("anotacoes"), false);
        if (!self)
            co_return;
    }
    // Checked after the tutorial, since a load may have changed m_usuario during that wait.
    // Ownership is tested here again because this method is public and can be called without
    // passing through tocar.
    if (!m_usuario || m_usuario->empresaId.isEmpty() || m_usuario->id.isEmpty())
        co_return;
    if (nota && !propria(*nota, *m_usuario))
        co_return;
    QPointer<AnotacaoFormDialog> form = new AnotacaoFormDialog(*m_usuario, nota, this);
    // A note found to be gone has to leave the grid even if the form isn't accepted, so this
    // reload doesn't depend on the result below.
    connect(form, &AnotacaoFormDialog::notaRemovida, this, [this] { carregar(); });
    form->open();
    emit formularioAberto(form);
    // Deleted here rather than on close: the wait resumes after the signal, and must find the dialog still there.
    const int r = co_await DialogWait::finished(form.data());
    // The form is a child of the page and may have been destroyed with it during the wait; its
    // QPointer is null then.
    if (form)
        form->deleteLater();
    if (!self || r != QDialog::Accepted)
        co_return;
    MessageBar::show(nota ? QStringLiteral("Anotacao atualizada.") : QStringLiteral("Anotacao criada."));
    co_await carregar();
}

QCoro::Task<void> AnotacoesPage::excluir(QJsonObject nota)
{
    // Tested before the first wait, so no question is asked about a note the user doesn't own.
    if (!m_usuario || !propria(nota, *m_usuario))
        co_return;
    QPointer<AnotacoesPage> self(this);
    const bool sim = co_await Dialogs::confirm(
        this, QStringLiteral("Excluir anotacao"),
        QStringLiteral("Excluir \"%1\"?").arg(nota.value(QStringLiteral("titulo")).toString()),
        QStringLiteral("Excluir"), QStringLiteral("Cancelar"));
    if (!self || !sim)
        co_return;
    bool removida = false;
    QString erro;
    try {
        const QJsonArray apagadas = co_await sb::SupabaseClient::instance()
                                        .from(QStringLiteral("anotacoes"))
                                        .remove()
                                        .eq(QStringLiteral("id"), idTexto(nota.value(QStringLiteral("id"))))
                                        .select(QStringLiteral("id"))
                                        .execute();
        // The request returns the ids of the rows it deleted. One id means success; an empty array
        // means that no row matched, which is not an exception, so it is turned into an error text
        // here.
        removida = apagadas.isEmpty();
        if (removida)
            erro = QString::fromUtf8(AnotacoesRegras::kNotaRemovida);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    if (!erro.isEmpty()) {
        MessageBar::showError(QStringLiteral("Erro ao excluir anotacao: ") + erro);
        // The list still showed a note that is gone.
        if (removida)
            co_await carregar();
        co_return;
    }
    MessageBar::show(QStringLiteral("Anotacao excluida."));
    co_await carregar();
}
