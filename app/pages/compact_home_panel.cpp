/*
 * Builds a home panel of clickable cards from the module catalogue. A search edit, a new set of
 * shortcuts, a change of access or a new width band ends in rebuild, which discards the content
 * area and makes it again from m_query, m_shortcuts, m_colunas and m_largo. A query gives the
 * matching cards; without one come the quick row and then the sections. The access callback is
 * asked again on these rebuilds, and a click hands the module's index to the open callback. The
 * greeting and the search field lie outside the content area and survive it.
 */
#include "compact_home_panel.h"
#include "platform_ui/dialog_wait.h"
#include "widgets/clickable_frame.h"
#include "widgets/page_parts.h"

#include "core/fuso_empresa.h"
#include "core/modulos.h"
#include "platform/preferences.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QString rgba(const QColor& c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(alpha * 255));
}

// The second line comes back through linhaOut for the caller to place; with a null linhaOut that
// label is not created.
QLabel* cabecalho(const QString& titulo, const QString& linha, QWidget* parent, QWidget** linhaOut = nullptr)
{
    auto* t = new QLabel(titulo, parent);
    QFont f = t->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    t->setFont(f);
    if (linhaOut) {
        auto* l = new QLabel(linha, parent);
        l->setStyleSheet(QStringLiteral("color: #64748B;"));
        *linhaOut = l;
    }
    return t;
}

} // namespace

// Filled on the first call and then returned by reference for the life of the program. The id is
// the module index that the open and access callbacks receive.
const QList<PanelModule>& CompactHomePanel::catalogo()
{
    static const QList<PanelModule> lista = [] {
        QList<PanelModule> r;
        for (const auto& m : modulos::catalogo()) {
            if (m.temCard())
                r.append({m.index, m.tituloCard, m.subtitulo, m.iconeCard, m.cor});
        }
        return r;
    }();
    return lista;
}

CompactHomePanel::CompactHomePanel(QString userName, QString storageId, std::function<void(int)> openModule,
                                   std::function<bool(int)> canAccess, QWidget* parent)
    : QWidget(parent), m_userName(std::move(userName)), m_storageId(std::move(storageId)),
      m_openModule(std::move(openModule)), m_canAccess(std::move(canAccess))
{
    setObjectName(QStringLiteral("compactHomePanel"));
    QVBoxLayout* raiz = nullptr;
    auto* pagina = PageParts::scrollingBody(this, &raiz);
    m_raiz = raiz;
    raiz->setSpacing(10);
    // The cards take the width they are given: the panel never scrolls sideways.
    if (auto* area = findChild<QScrollArea*>())
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_saudacao = new QLabel(pagina);
    m_saudacao->setObjectName(QStringLiteral("saudacaoLabel"));
    QFont fs = m_saudacao->font();
    fs.setBold(true);
    fs.setPointSizeF(fs.pointSizeF() * 1.8);
    m_saudacao->setFont(fs);
    m_saudacao->setWordWrap(true); // a long name wraps instead of widening the cards past a narrow window
    raiz->addWidget(m_saudacao);
    auto* sub = new QLabel(QStringLiteral("Escolha uma área para começar."), pagina);
    sub->setStyleSheet(QStringLiteral("color: #64748B;"));
    raiz->addWidget(sub);
    m_busca = new QLineEdit(pagina);
    m_busca->setObjectName(QStringLiteral("buscaEdit"));
    m_busca->setPlaceholderText(QStringLiteral("Buscar função... (agenda, despesas, estoque)"));
    m_busca->setClearButtonEnabled(true);
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    // The field is outside m_conteudo, so it keeps its focus and cursor while the cards below are
    // replaced.
    connect(m_busca, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_query = t;
        rebuild();
    });
    raiz->addWidget(m_busca);
    m_conteudo = new QWidget(pagina);
    m_conteudoLayout = new QVBoxLayout(m_conteudo);
    m_conteudoLayout->setContentsMargins(0, 8, 0, 0);
    m_conteudoLayout->setSpacing(10);
    raiz->addWidget(m_conteudo);
    raiz->addStretch(1);
    m_saudacao->setText(greeting());
    loadShortcuts();
    // Still needed after loadShortcuts, which returns without rebuilding when nothing is stored
    // under this user's key.
    rebuild();
}

// Lowercases, then swaps a character found in de for the one at the same position in para: "Ação"
// becomes "ação", then "acao". Both strings must keep the same length and order; a letter missing
// from de passes through.
QString CompactHomePanel::semAcento(const QString& text)
{
    static const QString de = QStringLiteral("áàâãäéèêëíìîïóòôõöúùûüç");
    static const QString para = QStringLiteral("aaaaaeeeeiiiiooooouuuuc");
    QString s = text.toLower();
    for (QChar& c : s) {
        const auto i = de.indexOf(c);
        if (i >= 0)
            c = para.at(i);
    }
    return s;
}

// Hours 0-11, 12-17 and 18-23 pick the greeting, so 11:59 is still Bom dia and 12:00 is Boa tarde.
// The constructor asks once, and rebuild leaves the label alone.
QString CompactHomePanel::greeting() const
{
    const int hora = FusoEmpresa::agora().time().hour();
    QString g = hora < 12   ? QStringLiteral("Bom dia")
                : hora < 18 ? QStringLiteral("Boa tarde")
                            : QStringLiteral("Boa noite");
    if (!m_userName.trimmed().isEmpty())
        g += QStringLiteral(", ") + m_userName;
    return g;
}

// Without an access callback the whole catalogue is allowed.
QList<PanelModule> CompactHomePanel::availableModules() const
{
    QList<PanelModule> r;
    for (const auto& m : catalogo()) {
        if (!m_canAccess || m_canAccess(m.id))
            r.append(m);
    }
    return r;
}

// Puts the chosen shortcuts first and pads with other allowed modules in catalogue order, up to
// six. Ids that are refused or not in the catalogue drop out: shortcuts 3, 99, 1 with no module 99
// give 3, 1 and then the first four other allowed modules.
QList<PanelModule> CompactHomePanel::quickRow() const
{
    QList<int> ids = m_shortcuts;
    for (const auto& m : availableModules()) {
        if (!ids.contains(m.id))
            ids.append(m.id);
    }
    QList<PanelModule> r;
    for (int id : ids) {
        for (const auto& m : catalogo()) {
            if (m.id == id && (!m_canAccess || m_canAccess(id))) {
                r.append(m);
                break;
            }
        }
        if (r.size() == 6)
            break;
    }
    return r;
}

// Both sides go through semAcento, so "agênda" finds "Agenda". A blank query gives an empty list,
// not the whole catalogue.
QList<PanelModule> CompactHomePanel::modulosFiltrados(const QString& query) const
{
    const QString q = semAcento(query.trimmed());
    if (q.isEmpty())
        return {};
    QList<PanelModule> r;
    for (const auto& m : availableModules()) {
        if (semAcento(m.title).contains(q) || semAcento(m.subtitle).contains(q))
            r.append(m);
    }
    return r;
}

// Without a stored key the defaults stay. With one, entries that are not numbers are skipped, so
// "3", "x", " 4 " give 3 and 4; an empty result is kept and quickRow pads it.
void CompactHomePanel::loadShortcuts()
{
    const QString chave = storageKey(m_storageId);
    if (!Preferences::instance().contains(chave))
        return;
    QList<int> lidos;
    for (const QString& s : Preferences::instance().getStringList(chave)) {
        bool ok = false;
        const int n = s.trimmed().toInt(&ok);
        if (ok)
            lidos.append(n);
        if (lidos.size() == 6)
            break;
    }
    m_shortcuts = lidos;
    rebuild();
}

// The same list, cut to six, goes to the preferences and to m_shortcuts, so the screen matches
// what the next start will load.
void CompactHomePanel::saveShortcuts(const QList<int>& indexes)
{
    QStringList textos;
    for (int i : indexes.mid(0, 6))
        textos << QString::number(i);
    Preferences::instance().setStringList(storageKey(m_storageId), textos);
    m_shortcuts = indexes.mid(0, 6);
    rebuild();
}

// Suspends while the dialog is open, during which the panel itself may be destroyed; self and d
// record that. The choice is held by shared_ptr because the check box handlers and this coroutine
// both use it.
QCoro::Task<void> CompactHomePanel::customizeShortcuts()
{
    QPointer<CompactHomePanel> self(this);
    const QList<PanelModule> disponiveis = availableModules();
    auto escolha = std::make_shared<QList<int>>();
    // Starts from shortcuts still available, without repeats, so saving drops a shortcut whose
    // module is now refused.
    for (int id : m_shortcuts) {
        for (const auto& m : disponiveis) {
            if (m.id == id && !escolha->contains(id))
                escolha->append(id);
        }
    }
    QPointer<ThemedDialog> d = new ThemedDialog(QStringLiteral("Escolher acessos rápidos"), this);
    d->setObjectName(QStringLiteral("escolherAcessosDialog"));
    auto* l = d->body();
    auto* contagem = new QLabel(d);
    contagem->setObjectName(QStringLiteral("contagemLabel"));
    l->addWidget(contagem);
    auto* area = new QScrollArea(d);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* lista = new QWidget;
    auto* ll = new QVBoxLayout(lista);
    auto* cancelar = d->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    cancelar->setObjectName(QStringLiteral("cancelarButton"));
    auto* salvar = d->addButton(QStringLiteral("Salvar"), ThemedDialog::Role::Primary);
    salvar->setObjectName(QStringLiteral("salvarButton"));
    auto atualizar = [escolha, contagem, salvar] {
        contagem->setText(QStringLiteral("Selecione até 6 módulos (") + QString::number(escolha->size()) +
                          QStringLiteral("/6)."));
        salvar->setEnabled(!escolha->isEmpty());
    };
    for (const auto& m : disponiveis) {
        auto* cb = new QCheckBox(m.title, lista);
        cb->setObjectName(QStringLiteral("atalho_") + QString::number(m.id));
        cb->setIcon(MaterialIcon::icon(m.icon, m.color));
        cb->setChecked(escolha->contains(m.id));
        const int id = m.id;
        // Uses clicked, which setChecked does not emit, so unticking a seventh box here does not
        // run the handler again and remove anything. The list keeps the order of ticking, which
        // becomes the order of the quick row.
        connect(cb, &QCheckBox::clicked, d, [cb, escolha, id, atualizar](bool marcado) {
            if (marcado) {
                if (escolha->size() >= 6) {
                    cb->setChecked(false);
                    return;
                }
                escolha->append(id);
            } else {
                escolha->removeAll(id);
            }
            atualizar();
        });
        ll->addWidget(cb);
    }
    area->setWidget(lista);
    l->addWidget(area, 1);
    atualizar();
    d->resize(420, 520);
    d->open();
    const auto resultado = co_await DialogWait::finished(d.data());
    if (d)
        d->deleteLater();
    // The self test must come before saveShortcuts, which writes members of the panel. Cancelling
    // leaves the stored shortcuts untouched.
    if (!self || resultado != QDialog::Accepted)
        co_return;
    saveShortcuts(*escolha);
}

void CompactHomePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = event->size().width();
    const int padding = w >= 700 ? 24 : 12;
    m_raiz->setContentsMargins(padding, padding, padding, padding);
    const int colunas = w >= 1250 ? 5 : w >= 900 ? 4 : w >= 600 ? 3 : 2;
    // Cards are remade only when a width band changes: 800 to 850 keeps them, while 650 to 720
    // stays at three columns but crosses 700 and so changes the grid spacing. m_colunas starts at
    // 0, so the first resize passes this test.
    if (colunas != m_colunas || (w >= 700) != m_largo) {
        m_largo = w >= 700;
        m_colunas = colunas;
        rebuild();
    }
}

// A module may appear in the quick row and in its section at once; the two name prefixes keep the
// object names, and the style rules keyed on them, apart.
QWidget* CompactHomePanel::card(const PanelModule& m, bool destaque)
{
    auto* c = new ClickableFrame;
    c->setObjectName((destaque ? QStringLiteral("rapido_") : QStringLiteral("card_")) + QString::number(m.id));
    c->setFixedHeight(88);
    // Each column gets an equal share of the width, however narrow; the texts are cut to fit.
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    c->setCursor(Qt::PointingHandCursor);
    c->setAttribute(Qt::WA_StyledBackground);
    c->setStyleSheet(destaque
                         ? QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                               .arg(c->objectName(), rgba(m.color, 0.045), rgba(m.color, 0.24))
                         : QStringLiteral("#%1 { background: white; border: 1px solid #E2E8F0; border-radius: 16px; }")
                               .arg(c->objectName()));
    auto* h = new QHBoxLayout(c);
    h->setContentsMargins(12, 10, 12, 10);
    auto* ic = new QLabel(c);
    ic->setFixedSize(42, 42);
    ic->setAlignment(Qt::AlignCenter);
    ic->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px; border: none;").arg(rgba(m.color, 0.12)));
    ic->setPixmap(MaterialIcon::icon(m.icon, m.color).pixmap(24, 24));
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    auto* t = new ElidedLabel(m.title, 2, c);
    t->setObjectName(QStringLiteral("cardTitulo"));
    QFont tf = t->font();
    tf.setBold(true);
    t->setFont(tf);
    t->setColor(Theme::appBarText);
    auto* s = new ElidedLabel(m.subtitle, 1, c);
    s->setObjectName(QStringLiteral("cardSubtitulo"));
    s->setColor(Theme::mutedText);
    v->addStretch(1);
    v->addWidget(t);
    v->addWidget(s);
    v->addStretch(1);
    h->addWidget(ic);
    h->addLayout(v, 1);
    // The handler outlives m, which refers to an element of the caller's list, so the id is
    // copied.
    const int id = m.id;
    connect(c, &ClickableFrame::clicked, this, [this, id] {
        if (m_openModule)
            m_openModule(id);
    });
    return c;
}

// Fills row by row: with three columns, index 4 lands in row 1, column 1. Two columns is the floor
// because m_colunas is 0 before the first resize. With fewer cards than columns, spacers fill the
// rest of row 0: two cards in four columns get spacers in columns 2 and 3.
QWidget* CompactHomePanel::grade(const QList<PanelModule>& mods, bool destaque)
{
    auto* g = new QWidget;
    auto* gl = new QGridLayout(g);
    const int espaco = m_largo ? 12 : 8;
    const int colunas = std::max(2, m_colunas);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(espaco);
    for (int i = 0; i < mods.size(); ++i)
        gl->addWidget(card(mods[i], destaque), i / colunas, i % colunas);
    // A short last row keeps the cards at a column's width.
    for (qsizetype i = mods.size(); i < colunas; ++i)
        gl->addItem(new QSpacerItem(0, 0, QSizePolicy::Ignored, QSizePolicy::Minimum), 0, int(i));
    for (int c = 0; c < colunas; ++c)
        gl->setColumnStretch(c, 1);
    return g;
}

void CompactHomePanel::rebuild()
{
    while (QLayoutItem* it = m_conteudoLayout->takeAt(0)) {
        // Deletion waits for the event loop, since a rebuild may be running inside a signal from
        // one of these widgets. takeAt frees the layout item from the layout but does not delete
        // it, hence the delete below.
        if (it->widget())
            it->widget()->deleteLater();
        delete it;
    }
    const QString q = m_query.trimmed();
    if (!q.isEmpty()) {
        const auto resultados = modulosFiltrados(q);
        if (resultados.isEmpty()) {
            auto* nada = new QLabel(QStringLiteral("Nenhuma função encontrada."), m_conteudo);
            nada->setObjectName(QStringLiteral("nenhumaFuncaoLabel"));
            m_conteudoLayout->addWidget(nada);
            return;
        }
        QWidget* linha = nullptr;
        m_conteudoLayout->addWidget(
            cabecalho(QStringLiteral("Resultados"),
                      QString::number(resultados.size()) +
                          (resultados.size() == 1 ? QStringLiteral(" função") : QStringLiteral(" funções")),
                      m_conteudo, &linha));
        linha->setObjectName(QStringLiteral("resultadosLabel"));
        m_conteudoLayout->addWidget(linha);
        m_conteudoLayout->addWidget(grade(resultados, false));
        return;
    }
    auto* topo = new QWidget(m_conteudo);
    auto* th = new QHBoxLayout(topo);
    th->setContentsMargins(0, 0, 0, 0);
    auto* tv = new QVBoxLayout;
    QWidget* linha = nullptr;
    tv->addWidget(cabecalho(QStringLiteral("Acesso rápido"), QStringLiteral("Seus 6 módulos favoritos"), topo, &linha));
    tv->addWidget(linha);
    th->addLayout(tv, 1);
    auto* personalizar = new QPushButton(QStringLiteral("Personalizar"), topo);
    personalizar->setObjectName(QStringLiteral("personalizarButton"));
    Theme::markTextButton(personalizar);
    connect(personalizar, &QPushButton::clicked, this, [this] { customizeShortcuts(); });
    th->addWidget(personalizar, 0, Qt::AlignVCenter);
    m_conteudoLayout->addWidget(topo);
    m_conteudoLayout->addWidget(grade(quickRow(), true));
    // Read once for the whole loop instead of asking the access callback again per section.
    const QList<PanelModule> disponiveis = availableModules();
    for (const auto& secao : modulos::secoesPainel()) {
        const QList<int> daSecao = modulos::modulosDaSecao(secao.secao);
        QList<PanelModule> mods;
        // Walking the allowed list makes cards follow catalogue order, not the order of daSecao.
        for (const auto& m : disponiveis) {
            if (daSecao.contains(m.id))
                mods.append(m);
        }
        // A section with no allowed module gets no heading either.
        if (mods.isEmpty())
            continue;
        QWidget* l = nullptr;
        m_conteudoLayout->addWidget(cabecalho(secao.titulo, secao.linha, m_conteudo, &l));
        m_conteudoLayout->addWidget(l);
        m_conteudoLayout->addWidget(grade(mods, false));
    }
}
