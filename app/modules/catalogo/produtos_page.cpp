/*
 * Supplies the shared CatalogoPage with what is particular to products: texts, row lines, search
 * test, row actions and the form to open, handed over in one Config. When a load ends, a second
 * pass fetches one photo per product and repaints the list once the batch is ready. Two dialogs
 * hang off the rows: one reads the stock movements, the other hosts the photo widget and reloads
 * the list on closing. The coroutines hold a QPointer to the page, since it can be destroyed while
 * they wait, and test it before using the page again.
 */
#include "produtos_page.h"

#include "backend/supabase_client.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "produto_form.h"
#include "widgets/catalogo_form.h"
#include "widgets/fotos_operacao_widget.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kFotos = QStringLiteral("fotos_operacao");

using CatalogoTexto::coluna;

// A stored quantity as people read it ("97,5").
QString quantidade(const QJsonObject& r, const char* nome)
{
    return NumeroBr::quantidade(NumeroBr::valor(r.value(QLatin1String(nome))));
}

// One movement of the history: arrow, "Entrada/Saida de <quantidade>", origin and balances, when.
QWidget* linhaMovimento(const QJsonObject& m, QWidget* parent)
{
    // The prefix alone decides the direction: a tipo that begins with ENTRADA is drawn as
    // incoming, and everything else, an empty one included, as outgoing.
    const bool entrada = coluna(m, "tipo").startsWith(QLatin1String("ENTRADA"));
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("linhaMovimento"));
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(8, 8, 8, 8);
    auto* seta = new QLabel(w);
    seta->setPixmap(MaterialIcon::icon(entrada ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward"),
                                       entrada ? QColor(0x2E, 0x7D, 0x32) : QColor(0xC6, 0x28, 0x28), 22)
                        .pixmap(22, 22));
    h->addWidget(seta, 0, Qt::AlignTop);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(PageParts::label((entrada ? QStringLiteral("Entrada") : QStringLiteral("Saida")) +
                                           QStringLiteral(" de ") + quantidade(m, "quantidade"),
                                       10, QFont::DemiBold, QColor(), w));
    // Two lines of text: a movement that took the stock from 10 to 7 reads "<origem_tipo> | 10
    // para 7", with the moment of the record under it.
    auto* detalhe =
        PageParts::label(coluna(m, "origem_tipo") + QStringLiteral(" | ") + quantidade(m, "estoque_anterior") +
                             QStringLiteral(" para ") + quantidade(m, "estoque_posterior") + QLatin1Char('\n') +
                             momentoLocal(m.value(QStringLiteral("created_at"))),
                         9, QFont::Normal, Theme::mutedText, w);
    // The list around these rows has selection turned off, so the label itself has to let its text
    // be marked and copied.
    detalhe->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textos->addWidget(detalhe);
    h->addLayout(textos, 1);
    return w;
}

} // namespace

QList<AppTutorialStep> ProdutosPage::tutorial()
{
    return {
        {QStringLiteral("Nome e categoria"),
         QStringLiteral("Dê um nome claro ao produto e escolha a categoria. A categoria organiza o catálogo e os "
                        "relatórios."),
         QStringLiteral("inventory_2"),
         QStringLiteral("Os campos que aparecem seguem a Configuração dos Formulários.")},
        {QStringLiteral("Código e unidade"),
         QStringLiteral("Informe um código interno (ou deixe em branco para o app numerar sozinho) e a unidade de "
                        "medida (UN, M, KG...)."),
         QStringLiteral("qr_code"),
         {}},
        {QStringLiteral("Custo e preço de venda"),
         QStringLiteral("O custo é usado na margem e na lucratividade; o preço de venda é o que entra em vendas, "
                        "orçamentos e OS."),
         QStringLiteral("payments"),
         {}},
        {QStringLiteral("Estoque"),
         QStringLiteral("Defina o estoque atual e o mínimo. O mínimo dispara o alerta de reposição no Controle de "
                        "Estoque."),
         QStringLiteral("warehouse"),
         {}},
        {QStringLiteral("Fotos, status e salvar"),
         QStringLiteral("Anexe fotos do produto. Marque como ativo e toque em Salvar."),
         QStringLiteral("save"),
         {}},
    };
}

// The Config comes from a lambda run at once, as the argument of the base constructor, when this
// class's own members do not exist yet. That lambda may therefore capture "this" or take a
// member's address, but must not read a member; the inner lambdas do read members, at the time
// they are called. Anything added here has to keep to that split.
ProdutosPage::ProdutosPage(QWidget* parent)
    : CatalogoPage(
          [this] {
              Config c;
              c.nome = QStringLiteral("produtos");
              c.tabela = QStringLiteral("produtos");
              c.dicaBusca = QStringLiteral("Buscar por nome, categoria, código, unidade ou estoque...");
              c.dicaBuscaCompacta = QStringLiteral("Buscar produtos...");
              c.rotuloNovo = QStringLiteral("Novo produto");
              c.dicaTutorial = QStringLiteral("Tutorial de produtos");
              c.textoVazio = QStringLiteral("Nenhum produto encontrado.");
              c.erroCarregar = QStringLiteral("Erro ao carregar produtos: ");
              c.iconeLinha = QStringLiteral("inventory_2");
              c.larguraCompacta = 700;
              c.dicaMenu = QStringLiteral("Ações do produto");
              // Looks the photo up on each call, so a row gets a null pixmap until
              // carregarAvatares has put its map in place and the photo from then on, without the
              // Config changing.
              c.fotoLinha = [this](const QJsonObject& r) { return avatar(coluna(r, "id")); };
              // The wide row and the compact one share partesLinha: here the parts are joined into
              // one line, below they are handed over one by one.
              c.subtitulo = [this](const QJsonObject& r) { return partesLinha(r).join(QStringLiteral("  |  ")); };
              c.linhasCompactas = [this](const QJsonObject& r) { return partesLinha(r); };
              // The row holds only the category's id, so its name is tested apart from the
              // columns. The name is lowered here but busca is not, so busca has to arrive in
              // lower case. Typing "sem" also finds the products without a category, because their
              // name reads "Sem categoria".
              c.corresponde = [this](const QJsonObject& r, const QString& busca) {
                  return CatalogoTexto::algumaContem(r,
                                                     {QStringLiteral("nome"), QStringLiteral("descricao"),
                                                      QStringLiteral("codigo_interno"), QStringLiteral("unidade"),
                                                      QStringLiteral("preco_venda"), QStringLiteral("custo"),
                                                      QStringLiteral("estoque_atual")},
                                                     busca) ||
                         nomeCategoria(r).toLower().contains(busca);
              };
              // Built for one row at a time, with texts and icons that depend on compacta(). The
              // actions take the row they act on as an argument and do not capture r, a reference
              // that need not outlive this call.
              c.acoes = [this](const QJsonObject& r) {
                  const bool menu = compacta();
                  const bool ativo = r.value(QStringLiteral("ativo")).toBool();
                  QList<Acao> a{
                      {menu ? QStringLiteral("photo") : QStringLiteral("photo_library"),
                       menu ? QStringLiteral("Fotos") : QStringLiteral("Fotos do produto"),
                       [this](const QJsonObject& row) { abrirFotosProduto(row); }},
                      {QStringLiteral("history"),
                       menu ? QStringLiteral("Histórico do estoque") : QStringLiteral("Historico do estoque"),
                       [this](const QJsonObject& row) { mostrarMovimentos(row); }},
                      acaoEditar(),
                      {QStringLiteral("content_copy"),
                       menu ? QStringLiteral("Duplicar") : QStringLiteral("Duplicar produto"),
                       [this](const QJsonObject& row) { abrirFormulario(row, true); }},
                  };
                  // The label and action come from the base class; only the icon is replaced, and
                  // only in the menu. An active product gets toggle_off there, an inactive one
                  // toggle_on.
                  Acao status = acaoAlternar(r);
                  // In the menu the switch shows where the action leaves the product.
                  if (menu)
                      status.icone = ativo ? QStringLiteral("toggle_off") : QStringLiteral("toggle_on");
                  a.append(status);
                  return a;
              };
              // Only the address of m_categorias may be passed at this point, since the list is
              // constructed after the base class. It is the list that nomeCategoria searches.
              CatalogoCategorias::lerAtivas(c, QStringLiteral("categorias_produto"), &m_categorias);
              c.passosTutorial = tutorial();
              c.tituloTutorial = QStringLiteral("Como cadastrar um produto");
              c.chaveTutorial = QStringLiteral("cadastro_produtos");
              // The widget offered as first argument is left unused: the form gets the page
              // itself, as a QPointer it can test after each wait.
              c.formulario = [this](QWidget*, QString empresaId, std::optional<QJsonObject> row, bool duplicar) {
                  return ProdutoForm::abrir(QPointer<ProdutosPage>(this), empresaId, row, duplicar);
              };
              return c;
          }(),
          parent)
{
    // The task is not awaited; a QCoro task starts at once and runs on by itself. Loads that
    // follow each other closely can thus have several photo passes under way, which
    // m_cargasAvatares tells apart.
    connect(this, &CatalogoPage::carregamentoConcluido, this, [this] { carregarAvatares(); });
}

QString ProdutosPage::nomeCategoria(const QJsonObject& produto) const
{
    // Compares ids as text in a linear search. A product whose category has been switched off
    // reads the same as one without a category, although its row still holds the id.
    const QString id = coluna(produto, "categoria_produto_id");
    if (id.isEmpty())
        return QStringLiteral("Sem categoria");
    for (const QJsonObject& c : m_categorias)
        if (coluna(c, "id") == id)
            return c.value(QStringLiteral("nome")).toString();
    return QStringLiteral("Sem categoria");
}

QStringList ProdutosPage::partesLinha(const QJsonObject& p) const
{
    // The code is left out when blank, so positions are not fixed: with a code the category is the
    // second part, without one it is the first. Callers should join or list the parts, not index
    // them.
    QStringList partes;
    const QString codigo = coluna(p, "codigo_interno").trimmed();
    if (!codigo.isEmpty())
        partes << QStringLiteral("Cód.: ") + codigo;
    partes << nomeCategoria(p)
           << QStringLiteral("Venda: ") + NumeroBr::moeda(NumeroBr::valor(p.value(QStringLiteral("preco_venda"))))
           << QStringLiteral("Estoque: ") + quantidade(p, "estoque_atual");
    return partes;
}

// Gathers the photos in a local map and replaces m_avatares in one go at the end, so the rows keep
// their earlier photos while the new ones download one after another.
QCoro::Task<void> ProdutosPage::carregarAvatares()
{
    QPointer<ProdutosPage> self(this);
    // Taken before the first wait, and before the company check, so that a newer call outdates the
    // passes still running. An outdated pass finds atual() false and leaves without touching
    // m_avatares.
    const ContadorCargas::Carga carga = m_cargasAvatares.iniciar();
    const QString empresa = empresaId();
    if (empresa.isEmpty())
        co_return;
    QHash<QString, QPixmap> avatares;
    auto& client = sb::SupabaseClient::instance();
    // The newest photo of each product; a failure ends the step with what it gathered, without a message.
    try {
        const QJsonArray fotos = co_await client.from(kFotos)
                                     .select(QStringLiteral("id,entidade_id,storage_path,created_at"))
                                     .eq(QStringLiteral("empresa_id"), empresa)
                                     .eq(QStringLiteral("entidade_tipo"), QStringLiteral("PRODUTO"))
                                     .order(QStringLiteral("created_at"), false, false)
                                     .execute();
        // The rows arrive newest first, so the first one with a path stands for its product: for
        // P1, P2, P1 the third row is skipped. A product is marked before its download, so when
        // the bytes turn out not to be an image no older photo is tried and the row stays without
        // one.
        QSet<QString> vistos;
        for (const QJsonValue& v : fotos) {
            const QJsonObject f = v.toObject();
            const QString produto = coluna(f, "entidade_id");
            const QString caminho = coluna(f, "storage_path");
            if (produto.isEmpty() || caminho.isEmpty() || vistos.contains(produto))
                continue;
            vistos.insert(produto);
            // The bucket is read through a signed link that lasts 3600 seconds; it is used
            // straight away and not kept.
            const QString url = co_await client.storage()
                                    .from(QLatin1String(FotosOperacaoWidget::kBucket))
                                    .createSignedUrl(caminho, 3600);
            const QByteArray bytes = co_await client.storage().downloadSignedUrl(url);
            // Tested for each photo, so that a closed page or a newer load stops the remaining
            // downloads too.
            if (!self || !carga.atual())
                co_return;
            // Wide photos are reduced before they are kept, which bounds the memory the map takes:
            // 1600 by 1200 becomes 160 by 120, while a photo 100 wide stays as it is.
            QPixmap pm;
            if (pm.loadFromData(bytes))
                avatares.insert(produto, pm.width() > 160 ? pm.scaledToWidth(160, Qt::SmoothTransformation) : pm);
        }
    } catch (const std::exception&) {
    }
    // Needed again here, because an exception can leave the loop straight after a wait and so pass
    // by the test inside it.
    if (!self || !carga.atual())
        co_return;
    m_avatares = avatares;
    // A scroll area paints its contents on the viewport, so that is the widget to repaint; the
    // rows then ask avatar() again.
    lista()->viewport()->update();
    emit avataresCarregados();
}

// The product is taken by value: the coroutine needs its id and name after the caller's row may
// have been replaced by a reload.
QCoro::Task<void> ProdutosPage::mostrarMovimentos(QJsonObject produto)
{
    QPointer<ProdutosPage> self(this);
    QJsonArray movimentos;
    // The error is kept as text and shown after the page is known to exist, so a failure that
    // arrives once the page is gone stays silent.
    QString erro;
    try {
        movimentos = co_await sb::SupabaseClient::instance()
                         .from(QStringLiteral("estoque_movimentos"))
                         .select(QStringLiteral("*"))
                         .eq(QStringLiteral("produto_id"), coluna(produto, "id"))
                         // never empty: the index's own order serves the newest 100
                         .order(QStringLiteral("created_at"), false)
                         .limit(100)
                         .execute();
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    if (!erro.isEmpty()) {
        MessageBar::show(QStringLiteral("Erro ao carregar movimentacoes: ") + erro);
        co_return;
    }
    auto* dlg =
        new ThemedDialog(QStringLiteral("Movimentacoes - ") + produto.value(QStringLiteral("nome")).toString(), this);
    dlg->setObjectName(QStringLiteral("movimentosProduto"));
    dlg->allowWide();
    if (movimentos.isEmpty()) {
        auto* vazio = new QLabel(QStringLiteral("Nenhuma movimentacao registrada."), dlg);
        vazio->setObjectName(QStringLiteral("semMovimentos"));
        vazio->setAlignment(Qt::AlignCenter);
        vazio->setMinimumSize(qMin(760, width()), 120);
        dlg->body()->addWidget(vazio, 1);
    } else {
        // This local hides the base class's lista() for the rest of the block; the page's own list
        // is not touched here.
        auto* lista = new QListWidget(dlg);
        lista->setObjectName(QStringLiteral("listaMovimentos"));
        lista->setSelectionMode(QAbstractItemView::NoSelection);
        lista->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        lista->setFrameShape(QFrame::NoFrame);
        for (const QJsonValue& v : movimentos) {
            // The item adds itself to the list given as its parent, which then owns it. The list
            // does not measure item widgets, so without the explicit size hint the rows would not
            // get the height their two or three lines need.
            auto* item = new QListWidgetItem(lista);
            QWidget* w = linhaMovimento(v.toObject(), lista);
            item->setSizeHint(w->sizeHint());
            lista->setItemWidget(item, w);
        }
        lista->setFocusPolicy(Qt::NoFocus);
        // The outer size below adds 48 and 120 to the space for the rows: a window of 1280 by 800
        // gives 808 by 600, one of 600 by 500 gives 568 by 420.
        dlg->body()->addWidget(lista, 1);
        // 760 by 480 for the rows, less on a small window.
        dlg->resize(qMin(760, qMax(320, window()->width() - 80)) + 48,
                    qMin(480, qMax(240, window()->height() - 200)) + 120);
    }
    dlg->addButton(QStringLiteral("Fechar"), ThemedDialog::Role::Primary);
    // Nothing of the page is used after this wait, so no further test of self is needed.
    co_await dlg->ask();
}

QCoro::Task<void> ProdutosPage::abrirFotosProduto(QJsonObject produto)
{
    const QString empresa = empresaId();
    if (empresa.isEmpty())
        co_return;
    QPointer<ProdutosPage> self(this);
    auto* dlg = new QDialog(this);
    dlg->setObjectName(QStringLiteral("fotosProduto"));
    dlg->setMaximumSize(900, 700);
    QVBoxLayout* v = ThemedDialog::outerLayout(dlg);
    QWidget* topo =
        ThemedDialog::titleBar(QStringLiteral("Fotos - ") + produto.value(QStringLiteral("nome")).toString(), dlg,
                               MaterialIcon::icon(QStringLiteral("close")));
    v->addWidget(topo);
    auto* rolagem = new QScrollArea(dlg);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidgetResizable(true);
    // Created without a parent, since setWidget hands it to the scroll area. "PRODUTO" and the
    // product's id are the same pair by which carregarAvatares finds the photos, so they have to
    // change together.
    rolagem->setWidget(new FotosOperacaoWidget(empresa, QStringLiteral("PRODUTO"), coluna(produto, "id"),
                                               QStringLiteral("Imagens do catalogo")));
    v->addWidget(rolagem, 1);
    ThemedDialog::keepCornerClear(dlg, topo);
    dlg->resize(qMin(900, qMax(360, window()->width() - 40)), qMin(700, qMax(360, window()->height() - 40)));
    // The dialog is a child of the page and is destroyed with it. The QPointer is then null after
    // the wait, which keeps deleteLater off a dead object.
    QPointer<QDialog> vivo(dlg);
    dlg->open();
    co_await DialogWait::finished(dlg);
    if (vivo)
        vivo->deleteLater();
    if (!self)
        co_return;
    // Reloading also renews the photos in the rows, as the end of the load starts
    // carregarAvatares.
    co_await carregar();
}
