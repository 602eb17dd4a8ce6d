/*
 * Shows the filtered orders in one of four stacked pages: loading, empty message, table or tiles.
 * The table and the tiles share one model, so a new filter result or busy set is handed over once
 * and reaches both. The owner first passes the rows through setFiltro and then calls
 * escolherVisao, which looks at the row count to pick the page. Clicks leave as signals carrying
 * the order and a global point where a menu can open.
 */
#include "ordens_lista.h"

#include "ordens_delegate.h"
#include "ordens_lista_model.h"
#include "widgets/page_parts.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTableView>

namespace {

// The table's column widths; the client's column takes what is left, at least kClienteMinimo.
constexpr int kLarguras[] = {56, 170, 120, 150, 130, 92, 150, 56};
// The other seven columns add up to 754, so the full table needs 754 + 140 = 894 pixels. The
// client's own entry in kLarguras stays out of that sum.
constexpr int kClienteMinimo = 140;

} // namespace

OrdensLista::OrdensLista(QWidget* parent) : QStackedWidget(parent)
{
    // Must be added first: escolherVisao shows the loading page by index 0, the others by pointer.
    addWidget(PageParts::loadingPage(this));
    m_vazio = new QLabel(QStringLiteral("Nenhuma ordem de Servico encontrada."), this);
    m_vazio->setObjectName(QStringLiteral("semOrdens"));
    m_vazio->setAlignment(Qt::AlignCenter);
    m_vazio->setWordWrap(true); // never wider than a narrow window
    QFont vf = m_vazio->font();
    vf.setPointSize(18);
    m_vazio->setFont(vf);
    addWidget(m_vazio);
    // Created before the two views, since both attach to it while they are being built.
    m_model = new OrdensListaModel(this);
    montarTabela();
    montarTiles();
}

void OrdensLista::montarTabela()
{
    m_tabela = new QTableView(this);
    m_tabela->setObjectName(QStringLiteral("tabelaOrdens"));
    m_tabela->setModel(m_model);
    m_tabela->setItemDelegate(new OrdensDelegate(OrdensDelegate::Modo::Tabela, m_tabela));
    m_tabela->verticalHeader()->hide();
    m_tabela->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tabela->verticalHeader()->setDefaultSectionSize(52);
    m_tabela->setSelectionMode(QAbstractItemView::NoSelection);
    m_tabela->setShowGrid(false);
    m_tabela->setWordWrap(false);
    m_tabela->setTextElideMode(Qt::ElideRight);
    m_tabela->setMouseTracking(true);
    m_tabela->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tabela->setStyleSheet(QStringLiteral(
        "QTableView { background: white; border: 1px solid #E2E8F0; border-radius: 12px; outline: none; }"
        "QTableView::item { border-bottom: 1px solid #EEF2F7; padding: 4px 8px; }"
        "QHeaderView::section { background: #F1F5FB; color: #64748B; font-weight: bold; font-size: 9pt;"
        " border: none; border-bottom: 1px solid #E2E8F0; padding: 8px; }"));
    auto* cab = m_tabela->horizontalHeader();
    cab->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cab->setStretchLastSection(false);
    cab->setMinimumSectionSize(60);
    // kLarguras is read by column number, so its entries must follow the order of
    // OrdensListaModel::Coluna, one for each column.
    for (int c = 0; c < OrdensListaModel::NColunas; ++c)
        cab->resizeSection(c, kLarguras[c]);
    cab->setSectionResizeMode(OrdensListaModel::ColCliente, QHeaderView::Stretch);
    addWidget(m_tabela);
    m_tabela->installEventFilter(this);
    // A click on the status of an order whose change is still running matches neither branch and
    // does nothing. The actions cell has no such condition. The point is the cell's lower left
    // corner, so the menu opens under it.
    connect(m_tabela, &QTableView::clicked, this, [this](const QModelIndex& idx) {
        const QJsonObject o = m_model->ordem(idx.row());
        const QPoint pos = m_tabela->viewport()->mapToGlobal(m_tabela->visualRect(idx).bottomLeft());
        if (idx.column() == OrdensListaModel::ColStatus && !idx.data(OrdensListaModel::OcupadoRole).toBool())
            emit statusPedido(o, pos);
        else if (idx.column() == OrdensListaModel::ColAcoes)
            emit acoesPedidas(o, pos, true);
    });
}

void OrdensLista::montarTiles()
{
    m_tiles = new QListView(this);
    m_tiles->setObjectName(QStringLiteral("listaOrdens"));
    m_tiles->setModel(m_model);
    m_tiles->setItemDelegate(new OrdensDelegate(OrdensDelegate::Modo::Tile, m_tiles));
    m_tiles->setMouseTracking(true);
    m_tiles->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tiles->setResizeMode(QListView::Adjust);
    m_tiles->setUniformItemSizes(false);
    // Tiles have their own heights: measured a batch at a time, so a keystroke over thousands of orders does
    // not wait for all of them.
    m_tiles->setLayoutMode(QListView::Batched);
    m_tiles->setBatchSize(40);
    m_tiles->setStyleSheet(QStringLiteral("QListView { background: white; border: 1px solid #E2E8F0; "
                                          "border-radius: 12px; }"));
    addWidget(m_tiles);
    // A click anywhere on a tile asks for the actions, yet the menu is placed at the button's
    // area. The final false tells the page that the request did not come from the table.
    connect(m_tiles, &QListView::clicked, this, [this](const QModelIndex& idx) {
        const QRect r = m_tiles->visualRect(idx);
        emit acoesPedidas(m_model->ordem(idx.row()),
                          m_tiles->viewport()->mapToGlobal(OrdensDelegate::areaAcoesTile(r).bottomLeft()), false);
    });
}

void OrdensLista::setFiltro(const OrdemServicoFiltro* filtro, QVector<int> visiveis)
{
    m_model->setFiltro(filtro, std::move(visiveis));
}

void OrdensLista::setOcupados(const QSet<QString>& ids)
{
    m_model->setOcupados(ids);
}

int OrdensLista::quantidade() const
{
    return m_model->rowCount();
}

QJsonObject OrdensLista::ordem(int row) const
{
    return m_model->ordem(row);
}

// Loading wins over the other pages, even with rows in the model. The count is taken after
// filtering, so a search without matches shows the empty message as well.
void OrdensLista::escolherVisao(bool carregando, bool tabela)
{
    if (carregando)
        setCurrentIndex(0);
    else if (m_model->rowCount() == 0)
        setCurrentWidget(m_vazio);
    else
        setCurrentWidget(tabela ? static_cast<QWidget*>(m_tabela) : m_tiles);
}

bool OrdensLista::eventFilter(QObject* watched, QEvent* event)
{
    // The stack sizes only the view it shows: the table learns its width when it comes up, not with the page.
    if (watched == m_tabela && event->type() == QEvent::Resize)
        ajustarColunas();
    return QStackedWidget::eventFilter(watched, event);
}

// A narrower table drops the phone, then the service, then the technician, before a column would go behind a
// sideways scroll: the status and the actions always show.
void OrdensLista::ajustarColunas()
{
    // Room for the vertical scroll bar is set aside whether or not it is showing, so its
    // appearance does not change which columns fit.
    const int disponivel = m_tabela->contentsRect().width() - m_tabela->verticalScrollBar()->sizeHint().width();
    int soma = kClienteMinimo;
    for (int c = 0; c < OrdensListaModel::NColunas; ++c)
        soma += c == OrdensListaModel::ColCliente ? 0 : kLarguras[c];
    // With 700 pixels available, 894 is too wide and the phone goes (774), then the service goes
    // (624), and the technician stays. Each pass also sets the visible state, so columns return
    // when the table widens again.
    for (int c : {OrdensListaModel::ColTelefone, OrdensListaModel::ColServico, OrdensListaModel::ColTecnico}) {
        const bool esconder = soma > disponivel;
        m_tabela->setColumnHidden(c, esconder);
        if (esconder)
            soma -= kLarguras[c];
    }
}
