/*
 * Runs a catalogue page from its Config: a toolbar with search and a new-record button above a
 * stack of loading, empty and list views. carregar reads the company's rows into m_linhas,
 * aplicarBusca filters them into the model, and mostrarEstado picks the view. The delegate paints
 * the action buttons instead of creating widgets, and eventFilter finds the one under the mouse
 * through the same areasAcoes, so both must pass it the same row rectangle, actions and menu flag.
 * A successful form, toggle or deletion ends in a new carregar rather than in a change to the rows
 * held.
 */
#include "catalogo_page.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/escrita_confirmada.h"
#include "core/leituras.h"
#include "core/texto_json.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

constexpr int kAlturaLinha = 68;
constexpr int kBotao = 36;
constexpr int kBotaoGrande = 44;

QString maiusculaInicial(const QString& s)
{
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

// Where each action of a row is drawn, right to left from the row's end.
QList<QRect> areasAcoes(const QRect& linha, const QList<CatalogoPage::Acao>& acoes, bool emMenu)
{
    QList<QRect> out;
    int x = linha.right() - 12;
    // In menu form there is a single area however many actions the row has, so an index into the
    // result does not name an action.
    if (emMenu) {
        out.append(QRect(x - kBotao, linha.center().y() - kBotao / 2, kBotao, kBotao));
        return out;
    }
    // Walks from the last action to the first but prepends, so out[i] still belongs to acoes[i].
    // With right() at 500 and a normal action followed by a large one, x starts at 488: the large
    // one begins at 444, x becomes 440 and the normal one begins at 404, leaving 4 pixels between
    // them.
    for (int i = acoes.size() - 1; i >= 0; --i) {
        const int lado = acoes[i].grande ? kBotaoGrande : kBotao;
        out.prepend(QRect(x - lado, linha.center().y() - lado / 2, lado, lado));
        x -= lado + 4;
    }
    return out;
}

} // namespace

// The filtered rows; the view draws them with CatalogoDelegate.
class CatalogoModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    // A full reset makes the view measure and lay out its rows again, which resizeEvent relies on
    // when only the row height has changed.
    void definir(QList<QJsonObject> linhas)
    {
        beginResetModel();
        m_linhas = std::move(linhas);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_linhas.size(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_linhas.size())
            return {};
        // The delegate reads the whole row through linha; this text is for what Qt itself asks of
        // a model, such as keyboard search.
        if (role == Qt::DisplayRole)
            return m_linhas[index.row()].value(QStringLiteral("nome")).toString();
        return {};
    }
    // There is no range check, so r must come from a valid index of this model. The reference
    // lasts until the next definir; copy the row if it has to outlive that.
    const QJsonObject& linha(int r) const { return m_linhas[r]; }
    const QList<QJsonObject>& linhas() const { return m_linhas; }

private:
    QList<QJsonObject> m_linhas;
};

namespace {

// Draws a whole row: divider, avatar, title, subtitle lines and action icons. Nothing here reacts
// to the mouse; the page's eventFilter does. m_config points at the page's own member and the
// delegate is the page's child, so the two go together.
class CatalogoDelegate final : public QStyledItemDelegate
{
public:
    CatalogoDelegate(CatalogoPage* page, const CatalogoPage::Config* config, CatalogoModel* model)
        : QStyledItemDelegate(page), m_page(page), m_config(config), m_model(model)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const override
    {
        return {opt.rect.width(), m_page->alturaLinha()};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const QJsonObject& row = m_model->linha(index.row());
        // The view uses one painter for its rows, so the font, pen and hints set here are undone
        // at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = opt.rect;
        if (opt.state & QStyle::State_MouseOver)
            p->fillRect(r, QColor(0xF5, 0xF7, 0xFB));
        // Drawn at the top of every row but the first, which leaves no line above the first row or
        // below the last.
        if (index.row() > 0)
            p->fillRect(QRect(r.left() + 16, r.top(), r.width() - 32, 1), Theme::divider);

        const QColor cor = m_config->corLinha ? m_config->corLinha(row) : Theme::primary;
        QColor fundo = cor;
        if (!m_config->avatarCheio)
            fundo.setAlphaF(0.12);
        const QRect avatar(r.left() + 16, r.center().y() - 20, 40, 40);
        p->setPen(Qt::NoPen);
        const QPixmap foto = m_config->fotoLinha ? m_config->fotoLinha(row) : QPixmap();
        // A null photo, or no fotoLinha at all, falls back to the icon on a coloured circle.
        if (!foto.isNull()) {
            p->setBrush(QColor(0xE2, 0xE8, 0xF0));
            p->drawEllipse(avatar);
            QPainterPath circulo;
            circulo.addEllipse(QRectF(avatar));
            p->save();
            p->setClipPath(circulo);
            // The photo is scaled to cover 80 x 80, twice the avatar's size, which keeps detail on
            // dense screens, and its middle is cut out. A 200 x 100 photo becomes 160 x 80 and is
            // read from x = (160 - 80) / 2 = 40. The clip path then rounds the square.
            const QPixmap coberta =
                foto.scaled(avatar.size() * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QRect fonte((coberta.width() - avatar.width() * 2) / 2, (coberta.height() - avatar.height() * 2) / 2,
                              avatar.width() * 2, avatar.height() * 2);
            p->drawPixmap(avatar, coberta, fonte);
            p->restore();
        } else {
            p->setBrush(fundo);
            p->drawEllipse(avatar);
            MaterialIcon::icon(m_config->iconeLinha, m_config->avatarCheio ? QColor(Qt::white) : cor, 22)
                .paint(p, avatar.adjusted(9, 9, -9, -9));
        }

        const QList<CatalogoPage::Acao> acoes = m_page->acoes(row);
        const bool emMenu = m_page->acoesEmMenu();
        const QList<QRect> areas = areasAcoes(r, acoes, emMenu);
        // The text stops 8 pixels before the first action, or before the row's 12 pixel margin
        // when there is none. The least width of 10 below keeps the rectangle valid in a row too
        // narrow for both.
        const int fimTexto = (areas.isEmpty() ? r.right() - 12 : areas.first().left()) - 8;
        const QRect texto(avatar.right() + 14, r.top() + 12, qMax(10, fimTexto - avatar.right() - 14), r.height() - 24);
        // The compact lines win when the page is compact and the config supplies them; otherwise
        // the subtitle, if any, becomes a list of one. The length of this list selects the drawing
        // below: several lines share equal strips with the title, a single one takes the lower
        // half.
        const QStringList linhas = m_page->compacta() && m_config->linhasCompactas ? m_config->linhasCompactas(row)
                                   : m_config->subtitulo ? QStringList{m_config->subtitulo(row)}
                                                         : QStringList{};
        const QString sub = linhas.join(QLatin1Char('\n'));
        QFont f = opt.font;
        f.setBold(true);
        p->setFont(f);
        p->setPen(Theme::appBarText);
        const QFontMetrics fm(f);
        const QString titulo = m_config->titulo ? m_config->titulo(row) : row.value(QStringLiteral("nome")).toString();
        // At the compact height of 104 the text area is 104 - 24 = 80 high, so a title and three
        // lines get strips of 20 each. More lines make the strips thinner, not the row taller.
        if (linhas.size() > 1) {
            // One part per line under the title.
            const int passo = texto.height() / (linhas.size() + 1);
            p->drawText(QRect(texto.left(), texto.top(), texto.width(), passo), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(titulo, Qt::ElideRight, texto.width()));
            f.setBold(false);
            f.setPointSizeF(f.pointSizeF() * 0.92);
            p->setFont(f);
            p->setPen(Theme::mutedText);
            for (int i = 0; i < linhas.size(); ++i)
                p->drawText(QRect(texto.left(), texto.top() + passo * (i + 1), texto.width(), passo),
                            Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(f).elidedText(linhas[i], Qt::ElideRight, texto.width()));
        } else {
            // Without a subtitle the title is centred in the full height. With one it sits at the
            // bottom of the upper half, close to the subtitle, which starts 2 pixels into the
            // lower half.
            const QRect linhaTitulo(texto.left(), texto.top(), texto.width(),
                                    sub.isEmpty() ? texto.height() : texto.height() / 2);
            p->drawText(linhaTitulo, Qt::AlignLeft | (sub.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom),
                        fm.elidedText(titulo, Qt::ElideRight, texto.width()));
        }
        if (linhas.size() == 1 && !sub.isEmpty()) {
            f.setBold(false);
            f.setPointSizeF(f.pointSizeF() * 0.92);
            p->setFont(f);
            p->setPen(Theme::mutedText);
            const QRect linhaSub(texto.left(), texto.top() + texto.height() / 2 + 2, texto.width(), texto.height() / 2);
            p->drawText(linhaSub, Qt::AlignLeft | Qt::AlignTop,
                        QFontMetrics(f).elidedText(sub, Qt::ElideRight, texto.width()));
        }

        if (emMenu) {
            if (!areas.isEmpty())
                MaterialIcon::icon(QStringLiteral("more_vert"), Theme::mutedText, 22)
                    .paint(p, areas.first().adjusted(7, 7, -7, -7));
        } else {
            for (int i = 0; i < acoes.size() && i < areas.size(); ++i) {
                const QColor c = acoes[i].destrutiva ? Theme::error
                                 : acoes[i].grande   ? Theme::primary
                                                     : Theme::mutedText;
                // The margins leave just the icon's size inside its area: 44 - 2 * 6 = 32 and 36 -
                // 2 * 8 = 20. The clickable area is therefore larger than the icon.
                const int margem = acoes[i].grande ? 6 : 8;
                MaterialIcon::icon(acoes[i].icone, c, acoes[i].grande ? 32 : 20)
                    .paint(p, areas[i].adjusted(margem, margem, -margem, -margem));
            }
        }
        p->restore();
    }

private:
    CatalogoPage* m_page;
    const CatalogoPage::Config* m_config;
    CatalogoModel* m_model;
};

} // namespace

CatalogoPage::CatalogoPage(Config config, QWidget* parent) : QWidget(parent), m_config(std::move(config))
{
    SyncReload::install(this, [this] { carregar(); });
    const QString stem = maiusculaInicial(m_config.nome);
    setObjectName(m_config.nome + QStringLiteral("Page"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);

    m_busca = PageToolbar::campoBusca(QStringLiteral("busca") + stem, m_config.dicaBusca, this);
    m_busca->setClearButtonEnabled(true);
    new UpperCaseTextEditingController(m_busca);
    m_novo = PageToolbar::botaoNovo(m_config.rotuloNovo, QStringLiteral("novo") + stem, this);
    // Off until the first load ends, because the form is handed the company id that the load finds
    // out.
    m_novo->setEnabled(false);
    // The tutorial shows before the first new record's form, not when the page first shows.
    PageToolbar::Config barra{.nome = stem,
                              .dicaAjuda = m_config.dicaTutorial,
                              .tituloTutorial = m_config.tituloTutorial,
                              .chaveTutorial = m_config.chaveTutorial,
                              .tutorialAoMostrar = false,
                              .atualizar = [this] { carregar(); },
                              .forma = PageToolbar::Forma::Busca};
    if (!m_config.passosTutorial.isEmpty())
        barra.passos = [this] { return m_config.passosTutorial; };
    m_topo = new PageToolbar(this, std::move(barra), this);
    // Stacked below the width the search needs beside the buttons.
    m_topo->setPrincipal(m_busca, 220);
    m_topo->adicionar(m_novo);
    root->addWidget(m_topo);
    // Uses both m_busca and m_topo, so it can only run once they exist.
    dispor();

    m_stack = new QStackedWidget(this);
    // mostrarEstado selects by index and so depends on the order of the addWidget calls: 0
    // loading, 1 empty text, 2 list.
    m_stack->addWidget(PageParts::loadingPage(m_stack));
    auto* vazio = new QLabel(m_config.textoVazio, m_stack);
    vazio->setObjectName(QStringLiteral("vazio") + stem);
    vazio->setAlignment(Qt::AlignCenter);
    vazio->setWordWrap(true);
    QFont fv = vazio->font();
    fv.setPointSizeF(fv.pointSizeF() * 1.2);
    vazio->setFont(fv);
    vazio->setStyleSheet(QStringLiteral("color: #64748B;"));
    m_stack->addWidget(vazio);

    QVBoxLayout* cardLayout = nullptr;
    auto* card = PageParts::card(m_stack, &cardLayout, QWIDGETSIZE_MAX);
    cardLayout->setContentsMargins(0, 6, 0, 6);
    m_model = new CatalogoModel(this);
    m_lista = new QListView(card);
    m_lista->setObjectName(QStringLiteral("lista") + stem);
    m_lista->setModel(m_model);
    m_lista->setItemDelegate(new CatalogoDelegate(this, &m_config, m_model));
    // Lets the view measure one row for all of them. This holds because alturaLinha depends on the
    // page and not on the row.
    m_lista->setUniformItemSizes(true);
    m_lista->setSelectionMode(QAbstractItemView::NoSelection);
    m_lista->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lista->setFrameShape(QFrame::NoFrame);
    m_lista->setMouseTracking(true);
    m_lista->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // An item view gets its mouse and tooltip events on the viewport, not on the list itself, so
    // the filter has to sit there.
    m_lista->viewport()->installEventFilter(this);
    cardLayout->addWidget(m_lista);
    m_stack->addWidget(card);
    root->addWidget(m_stack, 1);

    connect(m_busca, &QLineEdit::textChanged, this, [this] { aplicarBusca(); });
    connect(m_novo, &QPushButton::clicked, this, [this] { abrirFormulario(); });
    mostrarEstado();
    // Waits for the event loop, so whoever creates the page can connect to carregamentoConcluido
    // before the first load starts. With the page as context the call is dropped if the page is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { carregar(); });
}

void CatalogoPage::dispor()
{
    m_busca->setPlaceholderText(m_compacta && !m_config.dicaBuscaCompacta.isEmpty() ? m_config.dicaBuscaCompacta
                                                                                    : m_config.dicaBusca);
    if (QToolButton* ajuda = m_topo->botaoAjuda())
        ajuda->setVisible(!m_compacta);
    m_topo->setSempreEmpilhada(m_compacta);
}

void CatalogoPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A larguraCompacta of 0 turns the compact form off. With 600, a width of 599 is compact and
    // 600 is not. Only crossing the limit goes further, since the rest resets the model.
    const bool compacta = m_config.larguraCompacta > 0 && width() < m_config.larguraCompacta;
    if (compacta == m_compacta)
        return;
    m_compacta = compacta;
    dispor();
    aplicarBusca(); // rows change height
}

int CatalogoPage::alturaLinha() const
{
    if (!m_compacta || !m_config.linhasCompactas)
        return kAlturaLinha;
    // The 24 is what paint takes off the row for its upper and lower margins, 12 each; the rest is
    // four strips of 20. Change the two places together.
    return 24 + 20 * 4; // the title and three lines
}

void CatalogoPage::mostrarTutorial(bool forcar)
{
    m_topo->mostrarTutorial(forcar);
}

QCoro::Task<void> CatalogoPage::carregar()
{
    QPointer<CatalogoPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    m_novo->setEnabled(false);
    mostrarEstado();
    QString erro;
    QString empresaId;
    QList<QJsonArray> respostas;
    try {
        AuthService auth;
        empresaId = co_await auth.getEmpresaIdUsuarioLogado();
        // Thrown instead of shown here, so a missing company takes the same way out as a failed
        // read, with the same checks and the same message prefix.
        if (empresaId.isEmpty())
            throw std::runtime_error(("Exception: " + m_config.semEmpresa).toStdString());
        std::vector<QCoro::Task<QJsonArray>> leituras;
        sb::QueryBuilder consulta = sb::SupabaseClient::instance()
                                        .from(m_config.tabela)
                                        .select(QStringLiteral("*"))
                                        .eq(QStringLiteral("empresa_id"), empresaId);
        // ordens, when given, replaces ordem altogether. The columns are applied in list order:
        // the first one sorts and the later ones break its ties.
        const QList<Ordem> ordens = m_config.ordens.isEmpty() ? QList<Ordem>{{m_config.ordem, true}} : m_config.ordens;
        for (const Ordem& o : ordens)
            consulta.order(o.coluna, o.ascendente, false);
        // The page's own query must stay first: its answer is read back as value(0), and
        // everything after it goes to extras in the order leiturasExtras returned it.
        leituras.push_back(consulta.execute());
        if (m_config.leiturasExtras)
            for (auto& t : m_config.leiturasExtras(empresaId))
                leituras.push_back(std::move(t));
        respostas = co_await Leituras::todas(std::move(leituras));
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // Loads can overlap, for example a refresh during the first one. A load that is no longer
    // current leaves without touching the rows, the button or m_carregando, so a late answer
    // cannot replace a newer one.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    // After a failure m_linhas and m_empresaId keep their values, so the rows of the last good
    // load come back into view beside the message.
    if (!erro.isEmpty()) {
        MessageBar::show(m_config.erroCarregar + erro);
    } else {
        m_empresaId = empresaId;
        m_linhas.clear();
        for (const QJsonValue& v : respostas.value(0))
            m_linhas.append(v.toObject());
        // Runs before aplicarBusca, so that the filter and the painting already see what the extra
        // reads brought, such as category names.
        if (m_config.extras)
            m_config.extras(respostas.mid(1));
    }
    m_novo->setEnabled(true);
    aplicarBusca();
    // Emitted after a failed load too, but not by one dropped above.
    emit carregamentoConcluido();
}

QList<QJsonObject> CatalogoPage::filtradas() const
{
    // corresponde gets the search trimmed and in lower case, although the field itself keeps upper
    // case, so it has to lower the text it compares with, as CatalogoTexto::algumaContem does.
    const QString busca = m_busca->text().trimmed().toLower();
    if (busca.isEmpty() || !m_config.corresponde)
        return m_linhas;
    QList<QJsonObject> out;
    for (const QJsonObject& row : m_linhas)
        if (m_config.corresponde(row, busca))
            out.append(row);
    return out;
}

// The one way rows reach the model: after a load, at each change of the search text and when the
// row height changes. The state comes second because it depends on the model's new row count.
void CatalogoPage::aplicarBusca()
{
    m_model->definir(filtradas());
    mostrarEstado();
}

void CatalogoPage::mostrarEstado()
{
    // Loading is tested first, or the empty text would show before the first answer arrives. A
    // search without matches shows that same empty text.
    if (m_carregando)
        m_stack->setCurrentIndex(0);
    else
        m_stack->setCurrentIndex(m_model->rowCount() == 0 ? 1 : 2);
}

QList<CatalogoPage::Acao> CatalogoPage::acoes(const QJsonObject& row) const
{
    return m_config.acoes ? m_config.acoes(row) : QList<Acao>{};
}

// acaoEditar, acaoAlternar and acaoExcluir build ready-made entries for the config's acoes
// callback. Their functions capture the page, so they must not be kept beyond its life.
CatalogoPage::Acao CatalogoPage::acaoEditar()
{
    return {QStringLiteral("edit"), QStringLiteral("Editar"), [this](const QJsonObject& r) { abrirFormulario(r); }};
}

CatalogoPage::Acao CatalogoPage::acaoAlternar(const QJsonObject& row)
{
    const bool ativo = row.value(QStringLiteral("ativo")).toBool();
    // The icon shows the present state and the text names what a click does: an active row gets
    // "toggle_on" with "Desativar".
    Acao a{ativo ? QStringLiteral("toggle_on") : QStringLiteral("toggle_off"),
           ativo ? QStringLiteral("Desativar") : QStringLiteral("Ativar"),
           [this](const QJsonObject& r) { alternarAtivo(r); }};
    a.grande = true;
    return a;
}

CatalogoPage::Acao CatalogoPage::acaoExcluir()
{
    Acao a{QStringLiteral("delete"), QStringLiteral("Excluir"), [this](const QJsonObject& r) { excluir(r); }};
    a.destrutiva = true;
    a.separadorAntes = true;
    return a;
}

bool CatalogoPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_lista->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        const QModelIndex idx = m_lista->indexAt(pos);
        // Other buttons and the space below the last row are left to the view.
        if (!idx.isValid() || me->button() != Qt::LeftButton)
            return false;
        // A copy, because an action can start a reload that replaces the model's rows while the
        // action still uses this one.
        const QJsonObject row = m_model->linha(idx.row());
        const QList<Acao> lista = acoes(row);
        const bool emMenu = acoesEmMenu();
        const QList<QRect> areas = areasAcoes(m_lista->visualRect(idx), lista, emMenu);
        if (emMenu && !areas.isEmpty() && areas.first().contains(pos)) {
            auto* menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("menuAcoes"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            for (const Acao& a : lista) {
                if (a.separadorAntes)
                    menu->addSeparator();
                auto* act = menu->addAction(MaterialIcon::icon(a.icone, a.destrutiva ? Theme::error : Theme::mutedText),
                                            a.texto);
                if (a.destrutiva)
                    act->setProperty("destrutiva", true);
                // popup returns at once, so by the time an entry is chosen the local list and row
                // are gone. Both the function and the row are therefore captured by value.
                connect(act, &QAction::triggered, this, [f = a.executar, row] { f(row); });
            }
            menu->popup(m_lista->viewport()->mapToGlobal(areas.first().bottomLeft()));
            return true;
        }
        if (!emMenu)
            for (int i = 0; i < areas.size() && i < lista.size(); ++i)
                if (areas[i].contains(pos)) {
                    lista[i].executar(row);
                    return true;
                }
        // Reached only when the click hit no action, so the remaining part of the row acts as one
        // target for aoTocar.
        if (m_config.aoTocar)
            m_config.aoTocar(row);
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(event);
        const QModelIndex idx = m_lista->indexAt(he->pos());
        if (idx.isValid()) {
            const QList<Acao> lista = acoes(m_model->linha(idx.row()));
            const QList<QRect> areas = areasAcoes(m_lista->visualRect(idx), lista, acoesEmMenu());
            for (int i = 0; i < areas.size(); ++i)
                if (areas[i].contains(he->pos())) {
                    // Passing the area lets Qt take the tip down as soon as the mouse leaves that
                    // icon. In menu form the single area shows dicaMenu, since it stands for all
                    // the actions.
                    QToolTip::showText(he->globalPos(), acoesEmMenu() ? m_config.dicaMenu : lista.value(i).texto,
                                       m_lista->viewport(), areas[i]);
                    return true;
                }
        }
        QToolTip::hideText();
        return true;
    }
    return false;
}

// Opens the form for a new record when row is empty, else for the given row; duplicar is handed on
// as it is. row is taken by value so that it outlasts the waits.
QCoro::Task<void> CatalogoPage::abrirFormulario(std::optional<QJsonObject> row, bool duplicar)
{
    QPointer<CatalogoPage> self(this);
    // A call with a row skips the tutorial. Otherwise the form waits until the tutorial is over,
    // and the page may be gone by then.
    if (!row && !m_config.passosTutorial.isEmpty()) {
        co_await showAppTutorial(this, m_config.passosTutorial, m_config.tituloTutorial, m_config.chaveTutorial, false);
        if (!self)
            co_return;
    }
    if (!m_config.formulario)
        co_return;
    // No value means the form was left without saving, and nothing is read again. An empty text
    // reloads without a message; other text is shown first.
    const std::optional<QString> sucesso = co_await m_config.formulario(this, m_empresaId, row, duplicar);
    if (!self || !sucesso)
        co_return;
    if (!sucesso->isEmpty())
        MessageBar::show(*sucesso);
    co_await carregar();
}

QCoro::Task<void> CatalogoPage::alternarAtivo(QJsonObject row)
{
    QPointer<CatalogoPage> self(this);
    QString erro;
    try {
        QJsonObject valores;
        // The new value is the opposite of what the clicked row showed, not of what the table
        // holds now. A missing or non-boolean "ativo" reads as false, so the row is switched on.
        valores.insert(QStringLiteral("ativo"), !row.value(QStringLiteral("ativo")).toBool());
        co_await EscritaConfirmada::executar(sb::SupabaseClient::instance()
                                                 .from(m_config.tabela)
                                                 .update(valores)
                                                 .eq(QStringLiteral("id"), textoDe(row.value(QStringLiteral("id")))),
                                             QStringLiteral("Registro não encontrado ou sem permissão."));
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    if (!erro.isEmpty()) {
        MessageBar::show(QStringLiteral("Erro ao atualizar status: ") + erro);
        co_return;
    }
    co_await carregar();
}

QCoro::Task<void> CatalogoPage::excluir(QJsonObject row)
{
    if (!m_config.exclusao)
        co_return;
    // A copy, because its texts are still needed after the waits below.
    const Exclusao ex = *m_config.exclusao;
    QPointer<CatalogoPage> self(this);
    // Asked before the confirmation, so the user does not confirm something that is then refused.
    // An empty answer lets the deletion go on.
    if (ex.recusa) {
        const QString recusa = ex.recusa(row);
        if (!recusa.isEmpty()) {
            MessageBar::show(recusa);
            co_return;
        }
    }
    // The name is put in quotes right after pergunta, which must bring its own trailing space:
    // "Excluir " and TINTA give Excluir "TINTA"?. With perguntaSemNome the text is used as it
    // stands.
    const QString pergunta =
        ex.perguntaSemNome
            ? ex.pergunta
            : ex.pergunta + QLatin1Char('"') + row.value(QStringLiteral("nome")).toString() + QStringLiteral("\"?");
    const bool sim =
        co_await Dialogs::confirm(this, ex.titulo, pergunta, QStringLiteral("Excluir"), QStringLiteral("Cancelar"));
    if (!self || !sim)
        co_return;
    QString erro;
    try {
        co_await EscritaConfirmada::executar(sb::SupabaseClient::instance()
                                                 .from(m_config.tabela)
                                                 .remove()
                                                 .eq(QStringLiteral("id"), textoDe(row.value(QStringLiteral("id")))),
                                             QStringLiteral("Registro não encontrado ou sem permissão."));
    } catch (const sb::PostgrestException& e) {
        // 23503 is PostgreSQL's foreign key violation: other rows still refer to this one. emUso,
        // when given, then takes the place of the database's text. This handler has to stand
        // before the general one, which has no code to look at.
        erro = (e.code == QLatin1String("23503") && !ex.emUso.isEmpty()) ? ex.emUso : PageParts::errorText(e);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    if (!erro.isEmpty()) {
        MessageBar::show(ex.erro + erro);
        co_return;
    }
    MessageBar::show(ex.sucesso);
    co_await carregar();
}

namespace CatalogoTexto {

QString coluna(const QJsonObject& row, const QString& nome)
{
    return textoDe(row.value(nome));
}

// Takes plain literals and reads them as Latin-1, so column names passed this way should be ASCII.
QString coluna(const QJsonObject& row, const char* nome)
{
    return textoDe(row.value(QLatin1String(nome)));
}

// busca must already be in lower case, as filtradas passes it; only the column text is lowered
// here. TINTA matches "int", while an empty column list matches nothing.
bool algumaContem(const QJsonObject& row, const QStringList& colunas, const QString& busca)
{
    for (const QString& c : colunas)
        if (coluna(row, c).toLower().contains(busca))
            return true;
    return false;
}

// For optional columns: blanks alone become JSON null instead of an empty string, and " AB "
// becomes "AB".
QJsonValue ouNulo(const QString& texto)
{
    const QString t = texto.trimmed();
    return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}

} // namespace CatalogoTexto
