/*
 * Runs the product form from opening to saving, for a new product, an edit or a copy. abrir()
 * loads the field configuration, then a ProdutoCampos object builds the visible fields into a
 * CatalogoForm and stays alive inside the form's callbacks. On a save, validar() marks errors and
 * keeps the numbers it read; linha() then turns the fields and the loaded row into the JSON to
 * write, so it depends on a validar() run before it. Fields hidden by the configuration stay null,
 * and their values come from the loaded row or a default.
 */
#include "produto_form.h"

#include "backend/supabase_client.h"
#include "core/form_config_service.h"
#include "core/numero_br.h"
#include "produtos_page.h"
#include "widgets/catalogo_form.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using CatalogoTexto::coluna;

// The loaded value of a column whose field is hidden. Undefined becomes Null because inserting an
// undefined value into a QJsonObject removes the key, and the column would drop out of the write.
QJsonValue comoCarregado(const QJsonObject& r, const char* nome)
{
    const QJsonValue v = r.value(QLatin1String(nome));
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

// The photos card of the form: a product must exist before its photos can be added.
QWidget* cartaoFotos(bool novo, CatalogoForm* parent, QPushButton** abrir)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("fotosProdutoCard"));
    // The selector names this card, so the border does not spread to the labels and the button
    // inside it.
    card->setStyleSheet(
        QStringLiteral("#fotosProdutoCard { border: 1px solid #E2E8F0; border-radius: %1px; }").arg(parent->raio(10)));
    auto* v = new QVBoxLayout(card);
    if (parent->estreita())
        v->setContentsMargins(10, 8, 10, 8);
    else
        v->setContentsMargins(12, 10, 12, 10);
    v->addWidget(PageParts::label(QStringLiteral("Fotos do produto"), 10, QFont::DemiBold, QColor(), card));
    auto* texto =
        PageParts::label(novo ? QStringLiteral("Salve o produto primeiro para adicionar imagens ao catalogo.")
                              : QStringLiteral("Adicione, visualize ou exclua as imagens exibidas no catalogo."),
                         9, QFont::Normal, Theme::mutedText, card);
    texto->setWordWrap(true);
    v->addWidget(texto);
    auto* botao = new QPushButton(
        MaterialIcon::icon(QStringLiteral("photo_library")),
        novo ? QStringLiteral("Salve para adicionar fotos") : QStringLiteral("Abrir galeria de fotos"), card);
    botao->setObjectName(QStringLiteral("abrirGaleriaProduto"));
    // Disabled for a copy as well, since abrir() counts a copy as new.
    botao->setEnabled(!novo);
    Theme::markOutlined(botao);
    v->addWidget(botao, 0, Qt::AlignLeft);
    *abrir = botao;
    return card;
}

// A stored number as its field shows it ("97,5"); empty when the row has none.
QString numeroCampo(const QJsonObject& r, const char* nome)
{
    // A value that does not read as a number falls back to its text from coluna(), rather than
    // being replaced by a zero.
    const NumeroBr::Leitura l = NumeroBr::ler(r.value(QLatin1String(nome)));
    return l.ok() ? NumeroBr::quantidadeCampo(l.valor) : coluna(r, nome);
}

// A cost as typed: money's reading, "1.500" refused with its hint, but to four decimals as the cost is stored
// (a metre of cable at 0,1234), so a cost written back into its field reads again.
NumeroBr::Leitura lerCusto(const QString& texto)
{
    // The quantity reader goes first because it keeps 0,1234 whole, where money stops at the cent.
    // When it refuses the text, money's reading is returned in its place, with that reader's own
    // reason.
    const NumeroBr::Leitura l = NumeroBr::lerQuantidade(texto);
    return l.invalido() ? NumeroBr::lerDinheiro(texto) : l;
}

// A number field's reading: blank gives `vazio` (nothing when blank is refused); unreadable or negative is refused;
// a price is read as money (to the cent), a cost by lerCusto and a stock as a quantity, "1.500" refused in all
// as ambiguous.
std::optional<double> lerCampo(QLineEdit* campo, QLabel* erro, std::optional<double> vazio, const QString& seVazio,
                               const QString& seInvalido, NumeroBr::Leitura (*leitor)(const QString&))
{
    const auto v = leitor(campo->text());
    if (v.vazio()) {
        // An absent `vazio` makes the field required: a blank cost or price shows seVazio and
        // gives nothing. With 0.0, as the stock fields pass, a blank gives 0 and no error.
        if (!vazio)
            PageParts::setError(erro, seVazio);
        return vazio;
    }
    if (v.invalido() || v.valor < 0) {
        // The reader's own reason wins over the general text. A negative such as -1 that reads
        // well but carries no reason gets seInvalido.
        PageParts::setError(erro, v.motivo.isEmpty() ? seInvalido : v.motivo);
        return std::nullopt;
    }
    return v.valor;
}

// The product form's fields, built into the catalogue form and kept for its check and its save.
class ProdutoCampos final
{
public:
    // For a copy, `produto` is the source row and both flags are true. The builders and linha()
    // rely on `duplicar` implying `novo`, which abrir() ensures.
    ProdutoCampos(CatalogoForm* form, QJsonObject config, QJsonObject produto, bool novo, bool duplicar,
                  QString empresaId)
        : m_form(form), m_config(std::move(config)), m_r(std::move(produto)), m_duplicar(duplicar), m_novo(novo),
          m_empresaId(std::move(empresaId))
    {
    }

    // The order of the calls is the layout: after the header, each step places its fields at
    // m_linha and moves it on. Call this before validar() or linha(), which use m_nome without a
    // null check.
    void montar(QPointer<ProdutosPage> page)
    {
        montarCabecalho();
        montarIdentificacao(page);
        montarCodigoEUnidade();
        montarValores();
        montarEstoque();
        montarCatalogo(page);
        montarAtivo();
    }

    bool validar();
    // The row the save writes, with the numbers read by the last check.
    QJsonObject linha() const;

private:
    // A key that is missing or not a boolean counts as shown; an explicit false hides the field.
    bool mostra(const char* chave) const { return m_config.value(QLatin1String(chave)).toBool(true); }
    void montarCabecalho();
    void montarIdentificacao(ProdutosPage* page);
    void montarCodigoEUnidade();
    void montarValores();
    void montarEstoque();
    void montarCatalogo(QPointer<ProdutosPage> page);
    void montarAtivo();

    CatalogoForm* m_form;
    QJsonObject m_config;
    // The row as loaded: empty for a new product, the source's row for a copy.
    QJsonObject m_r;
    bool m_duplicar;
    bool m_novo;
    QString m_empresaId;
    // Next free row of the form's grid, shared by the montar steps.
    int m_linha = 0;
    // Set even when the unit field is hidden, since linha() then sends it.
    QString m_unidadeAtual;

    // Input pointers here stay null when the configuration hides their field, and validar() and
    // linha() test them for that. m_nome is the exception: it is built whatever the configuration
    // says.
    QComboBox* m_categoria = nullptr;
    QLabel* m_erroCategoria = nullptr;
    QLineEdit* m_nome = nullptr;
    QLabel* m_erroNome = nullptr;
    QPlainTextEdit* m_descricao = nullptr;
    QLineEdit* m_codigo = nullptr;
    QComboBox* m_unidade = nullptr;
    QLineEdit* m_custo = nullptr;
    QLabel* m_erroCusto = nullptr;
    QLineEdit* m_preco = nullptr;
    QLabel* m_erroPreco = nullptr;
    QLineEdit* m_estoque = nullptr;
    QLabel* m_erroEstoque = nullptr;
    QLineEdit* m_minimo = nullptr;
    QLabel* m_erroMinimo = nullptr;
    QCheckBox* m_ativo = nullptr;

    // The numbers read at the last check, sent by the save that follows it.
    double m_custoLido = 0;
    double m_precoLido = 0;
    // Stays 0 unless validar() reads the field, which it does for a new product or a copy. With
    // the stock field hidden, such a product therefore starts at 0.
    double m_estoqueLido = 0;
    double m_minimoLido = 0;
};

void ProdutoCampos::montarCabecalho()
{
    auto* tile = new QLabel(m_form);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: #E8EEFC; border-radius: %1px;").arg(m_form->raio(8)));
    tile->setPixmap(
        MaterialIcon::icon(m_novo ? QStringLiteral("inventory_2") : QStringLiteral("edit"), Theme::primary, 20)
            .pixmap(20, 20));
    // Index 0 puts the tile ahead of what the header already holds.
    m_form->header()->insertWidget(0, tile);
    m_form->botaoSalvar()->setText(QStringLiteral("Salvar produto"));
    m_form->botaoSalvar()->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
}

// A plain pointer is enough here: the categories are read at once, with no wait since abrir()
// checked the page.
void ProdutoCampos::montarIdentificacao(ProdutosPage* page)
{
    QGridLayout* g = m_form->grade();
    g->addWidget(PageParts::label(m_novo ? QStringLiteral("Cadastre as informações para começar a utilizar o item")
                                         : QStringLiteral("Atualize os dados comerciais e de estoque"),
                                  9, QFont::Normal, Theme::mutedText, m_form),
                 m_linha++, 0, 1, 2);
    g->addWidget(m_form->secao(QStringLiteral("badge"), QStringLiteral("Identificação"),
                               QStringLiteral("Informe como o produto será encontrado no sistema")),
                 m_linha++, 0, 1, 2);

    if (mostra("categoria")) {
        m_categoria = CatalogoCategorias::combo(m_form, QStringLiteral("categoriaProduto"), page->categorias(),
                                                coluna(m_r, "categoria_produto_id"));
        m_erroCategoria = PageParts::label(QString(), 9, QFont::Normal, Theme::error, m_form);
        m_erroCategoria->setObjectName(QStringLiteral("categoriaProdutoErro"));
        m_erroCategoria->hide();
        // `activated` comes from the user's choice and not from changes made by code. Choosing an
        // item clears the error without waiting for the next check.
        QObject::connect(m_categoria, &QComboBox::activated, m_erroCategoria,
                         [erro = m_erroCategoria] { PageParts::setError(erro, QString()); });
        m_form->widget(QStringLiteral("Categoria *"), m_categoria, m_linha++, 0, 2, m_erroCategoria);
    }
    // A copy of "CABO" opens as "COPIA DE CABO"; the prefix is ordinary text that the user may
    // edit before saving.
    const QString nomeInicial =
        m_duplicar ? QStringLiteral("COPIA DE ") + m_r.value(QStringLiteral("nome")).toString() : coluna(m_r, "nome");
    m_nome = m_form->campo(QStringLiteral("Nome *"), QStringLiteral("nomeProduto"), nomeInicial, true, m_linha++, 0, 2,
                           &m_erroNome);
    if (mostra("descricao"))
        m_descricao = m_form->texto(QStringLiteral("Descrição"), QStringLiteral("descricaoProduto"),
                                    coluna(m_r, "descricao"), 2, m_linha++, 0, 2);
}

void ProdutoCampos::montarCodigoEUnidade()
{
    const bool mostraCodigo = mostra("codigoInterno");
    const bool mostraUnidade = mostra("unidade");
    // Trimmed and upper-cased before the lookup below, so a stored " un" selects "UN". A blank
    // unit becomes "UN" as well.
    m_unidadeAtual = coluna(m_r, "unidade").trimmed().toUpper();
    if (m_unidadeAtual.isEmpty())
        m_unidadeAtual = QStringLiteral("UN");
    if (mostraCodigo) {
        // A copy leaves the code blank, because repeating the source's could run into the
        // uniqueness error that mensagemErro() words. Without the unit beside it, the field spans
        // both columns.
        m_codigo =
            m_form->campo(QStringLiteral("Código interno"), QStringLiteral("codigoProduto"),
                          m_duplicar ? QString() : coluna(m_r, "codigo_interno"), true, m_linha, 0,
                          mostraUnidade ? 1 : 2, nullptr, QStringLiteral("Deixe vazio para usar o próximo código."));
        m_codigo->setPlaceholderText(QStringLiteral("Gerado automaticamente"));
        m_codigo->addAction(MaterialIcon::icon(QStringLiteral("pin")), QLineEdit::LeadingPosition);
    }
    if (mostraUnidade) {
        m_unidade = new QComboBox(m_form);
        m_unidade->setObjectName(QStringLiteral("unidadeProduto"));
        // The width hint comes from the minimum length set below and not from the longest label,
        // so a long unit name does not widen the form.
        m_unidade->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_unidade->setMinimumContentsLength(12);
        // The code is kept as the item's data, and linha() saves that data rather than the visible
        // text.
        for (const auto& [cod, rotulo] : ProdutoForm::unidades())
            m_unidade->addItem(cod + QStringLiteral(" — ") + rotulo, cod);
        // A code stored before the list existed is kept, last.
        if (m_unidade->findData(m_unidadeAtual) < 0)
            m_unidade->addItem(m_unidadeAtual + QStringLiteral(" — Unidade já cadastrada"), m_unidadeAtual);
        // findData() finds the code here, since the lines above add it when the list lacks it.
        m_unidade->setCurrentIndex(m_unidade->findData(m_unidadeAtual));
        m_form->esperaSalvar(m_unidade);
        m_form->widget(QStringLiteral("Unidade de medida *"), m_unidade, m_linha, mostraCodigo ? 1 : 0,
                       mostraCodigo ? 1 : 2);
    }
    // Both fields share one row, so the cursor moves once, and not at all when neither was placed.
    if (mostraCodigo || mostraUnidade)
        ++m_linha;
}

void ProdutoCampos::montarValores()
{
    const bool mostraCusto = mostra("custo");
    const bool mostraPreco = mostra("precoVenda");
    if (mostraCusto || mostraPreco)
        m_form->grade()->addWidget(m_form->secao(QStringLiteral("payments"), QStringLiteral("Valores e estoque"),
                                                 QStringLiteral("Defina preços e os saldos usados na operação")),
                                   m_linha++, 0, 1, 2);
    if (mostraCusto) {
        m_custo = m_form->campo(QStringLiteral("Custo *"), QStringLiteral("custoProduto"), numeroCampo(m_r, "custo"),
                                true, m_linha, 0, mostraPreco ? 1 : 2, &m_erroCusto);
        m_custo->setPlaceholderText(QStringLiteral("0,00"));
    }
    // Shown beside the cost, the price takes column 1; alone, it moves to column 0 and spans both.
    if (mostraPreco) {
        m_preco = m_form->campo(QStringLiteral("Preço de venda *"), QStringLiteral("precoProduto"),
                                numeroCampo(m_r, "preco_venda"), true, m_linha, mostraCusto ? 1 : 0,
                                mostraCusto ? 1 : 2, &m_erroPreco);
        m_preco->setPlaceholderText(QStringLiteral("0,00"));
    }
    if (mostraCusto || mostraPreco)
        ++m_linha;
}

void ProdutoCampos::montarEstoque()
{
    if (!mostra("estoque"))
        return;
    // A copy opens with a blank balance instead of the source's, while its minimum below is
    // carried over.
    m_estoque =
        m_form->campo(QStringLiteral("Estoque atual *"), QStringLiteral("estoqueProduto"),
                      m_novo ? QString() : numeroCampo(m_r, "estoque_atual"), true, m_linha, 0, 1, &m_erroEstoque,
                      m_novo ? QStringLiteral("Saldo inicial") : QStringLiteral("Alterado por compras, vendas e OS"));
    m_estoque->setPlaceholderText(QStringLiteral("0"));
    // An existing product's balance is for display: validar() does not read it and linha() leaves
    // it out. Making it editable means changing all three places.
    m_estoque->setReadOnly(!m_novo);
    // The cursor moves on this second field of the row, not on the first, which keeps the two side
    // by side.
    m_minimo = m_form->campo(QStringLiteral("Estoque mínimo *"), QStringLiteral("estoqueMinimoProduto"),
                             numeroCampo(m_r, "estoque_minimo"), true, m_linha++, 1, 1, &m_erroMinimo);
    m_minimo->setPlaceholderText(QStringLiteral("0"));
}

void ProdutoCampos::montarCatalogo(QPointer<ProdutosPage> page)
{
    if (!mostra("fotos"))
        return;
    QGridLayout* g = m_form->grade();
    g->addWidget(m_form->secao(QStringLiteral("photo_library"), QStringLiteral("Catálogo e disponibilidade"),
                               QStringLiteral("Adicione fotos e controle se o produto está ativo")),
                 m_linha++, 0, 1, 2);
    QPushButton* galeria = nullptr;
    g->addWidget(cartaoFotos(m_novo, m_form, &galeria), m_linha++, 0, 1, 2);
    // The click comes well after the form is built, so the page is held by QPointer and tested
    // again. The gallery gets the row as it was loaded, not what has been typed since.
    if (!m_novo)
        QObject::connect(galeria, &QPushButton::clicked, m_form, [page, r = m_r] {
            if (page)
                page->abrirFotosProduto(r);
        });
}

void ProdutoCampos::montarAtivo()
{
    if (mostra("ativo"))
        m_ativo = m_form->ativo(m_r.value(QStringLiteral("ativo")).toBool(true), m_linha++);
}

// Goes through all the shown inputs instead of stopping at the first error, so the messages appear
// together. That is why lerCampo() runs before each `ok &&`: placed inside it, the call would be
// skipped once ok is false.
bool ProdutoCampos::validar()
{
    bool ok = true;
    if (m_categoria && m_categoria->currentData().toString().isEmpty()) {
        PageParts::setError(m_erroCategoria, QStringLiteral("Selecione a categoria"));
        ok = false;
    }
    if (m_nome->text().trimmed().isEmpty()) {
        PageParts::setError(m_erroNome, QStringLiteral("Informe o nome do produto"));
        ok = false;
    }
    const QString valorInvalido = QStringLiteral("Valor invalido");
    const QString quantidadeInvalida = QStringLiteral("Quantidade invalida");
    if (m_custo) {
        const auto v =
            lerCampo(m_custo, m_erroCusto, std::nullopt, QStringLiteral("Informe o custo"), valorInvalido, &lerCusto);
        ok = ok && v.has_value();
        // A refused reading is kept as 0, so linha() must not be used after a false result.
        m_custoLido = v.value_or(0);
    }
    if (m_preco) {
        const auto v = lerCampo(m_preco, m_erroPreco, std::nullopt, QStringLiteral("Informe o preço"), valorInvalido,
                                &NumeroBr::lerDinheiro);
        ok = ok && v.has_value();
        m_precoLido = v.value_or(0);
    }
    if (m_estoque && m_novo) {
        const auto v = lerCampo(m_estoque, m_erroEstoque, 0.0, QString(), quantidadeInvalida, &NumeroBr::lerQuantidade);
        ok = ok && v.has_value();
        m_estoqueLido = v.value_or(0);
    }
    if (m_minimo) {
        const auto v = lerCampo(m_minimo, m_erroMinimo, 0.0, QString(), quantidadeInvalida, &NumeroBr::lerQuantidade);
        ok = ok && v.has_value();
        m_minimoLido = v.value_or(0);
    }
    // An empty company id refuses the save too, since linha() would send it as the new product's
    // empresa_id.
    return ok && !m_empresaId.isEmpty();
}

// Takes each column from its field when shown and from the loaded row when hidden. Clearing a
// visible description empties it, while a hidden description keeps its stored text.
QJsonObject ProdutoCampos::linha() const
{
    const QJsonObject& r = m_r;
    QJsonObject o;
    // An edit keeps the product where it is: the company is given only on insert (no update right on it).
    if (m_novo)
        o.insert(QStringLiteral("empresa_id"), m_empresaId);
    o.insert(QStringLiteral("categoria_produto_id"), m_categoria
                                                         ? CatalogoTexto::ouNulo(m_categoria->currentData().toString())
                                                         : comoCarregado(r, "categoria_produto_id"));
    o.insert(QStringLiteral("nome"), m_nome->text().trimmed());
    o.insert(QStringLiteral("descricao"),
             m_descricao ? CatalogoTexto::ouNulo(m_descricao->toPlainText()) : comoCarregado(r, "descricao"));
    // With the field hidden, a copy sends null so that it does not repeat the source's code, and
    // an edit sends back the code it was loaded with.
    o.insert(QStringLiteral("codigo_interno"), m_codigo     ? CatalogoTexto::ouNulo(m_codigo->text())
                                               : m_duplicar ? QJsonValue(QJsonValue::Null)
                                                            : comoCarregado(r, "codigo_interno"));
    o.insert(QStringLiteral("unidade"), m_unidade ? m_unidade->currentData().toString() : m_unidadeAtual);
    o.insert(QStringLiteral("custo"), m_custo ? m_custoLido : NumeroBr::valor(r.value(QStringLiteral("custo"))));
    o.insert(QStringLiteral("preco_venda"),
             m_preco ? m_precoLido : NumeroBr::valor(r.value(QStringLiteral("preco_venda"))));
    // On an edit the key is left out altogether, so the save carries no balance that may have
    // changed while the form was open.
    if (m_novo)
        o.insert(QStringLiteral("estoque_atual"), m_estoqueLido);
    o.insert(QStringLiteral("estoque_minimo"),
             m_minimo ? m_minimoLido : NumeroBr::valor(r.value(QStringLiteral("estoque_minimo"))));
    // A copy points to the row it was made from: copying product 9, itself a copy of 5, stores 9.
    // An edit keeps the link it had.
    o.insert(QStringLiteral("duplicado_de_id"),
             m_duplicar ? QJsonValue(coluna(r, "id")) : comoCarregado(r, "duplicado_de_id"));
    // With the box hidden, a copy of a switched-off product is switched off too; a row without the
    // value counts as active.
    o.insert(QStringLiteral("ativo"), m_ativo ? m_ativo->isChecked() : r.value(QStringLiteral("ativo")).toBool(true));
    return o;
}

} // namespace

namespace ProdutoForm {

// Built once, on first use, and returned by reference, so a caller may hold on to it. The codes
// are what products store: if one is removed here, products that have it show it through the extra
// entry in montarCodigoEUnidade().
const QList<QPair<QString, QString>>& unidades()
{
    static const QList<QPair<QString, QString>> lista{
        {QStringLiteral("UN"), QStringLiteral("Unidade")},
        {QStringLiteral("PC"), QStringLiteral("Peça")},
        {QStringLiteral("PAR"), QStringLiteral("Par")},
        {QStringLiteral("KIT"), QStringLiteral("Kit")},
        {QStringLiteral("JG"), QStringLiteral("Jogo")},
        {QStringLiteral("CX"), QStringLiteral("Caixa")},
        {QStringLiteral("PCT"), QStringLiteral("Pacote")},
        {QStringLiteral("FD"), QStringLiteral("Fardo")},
        {QStringLiteral("DZ"), QStringLiteral("Dúzia")},
        {QStringLiteral("ROLO"), QStringLiteral("Rolo")},
        {QStringLiteral("KG"), QStringLiteral("Quilograma")},
        {QStringLiteral("G"), QStringLiteral("Grama")},
        {QStringLiteral("L"), QStringLiteral("Litro")},
        {QStringLiteral("ML"), QStringLiteral("Mililitro")},
        {QStringLiteral("M"), QStringLiteral("Metro")},
        {QStringLiteral("CM"), QStringLiteral("Centímetro")},
        {QStringLiteral("MM"), QStringLiteral("Milímetro")},
        {QStringLiteral("M²"), QStringLiteral("Metro quadrado")},
        {QStringLiteral("M³"), QStringLiteral("Metro cúbico")},
        {QStringLiteral("BARRA"), QStringLiteral("Barra")},
    };
    return lista;
}

QString mensagemErro(const std::exception& e)
{
    // A pointer cast gives null on a mismatch instead of throwing, so the types can be tested in
    // turn. 23505 is PostgreSQL's unique violation and 42501 its insufficient privilege; a
    // database error with another code falls through to the general text at the end.
    if (const auto* pe = dynamic_cast<const sb::PostgrestException*>(&e)) {
        if (pe->code == QLatin1String("23505"))
            return QStringLiteral("Já existe um produto com os mesmos dados únicos, como o código interno.");
        if (pe->code == QLatin1String("42501"))
            return QStringLiteral("Seu usuário não tem permissão para cadastrar produtos.");
    }
    if (dynamic_cast<const sb::NetworkException*>(&e))
        return QStringLiteral("Sem conexão com a internet. Verifique a rede e tente novamente.");
    return QStringLiteral("Erro ao salvar produto: ") + PageParts::errorText(e);
}

// The arguments are taken by value because the coroutine goes on using them after its waits, when
// the caller's own objects may be gone.
QCoro::Task<std::optional<QString>> abrir(QPointer<ProdutosPage> page, QString empresaId,
                                          std::optional<QJsonObject> produto, bool duplicar)
{
    const QJsonObject config = co_await FormConfigService::load(QStringLiteral("produtos"));
    // The page may have been destroyed while the configuration loaded, and it is needed below as
    // the form's parent and for its categories.
    if (!page)
        co_return std::nullopt;
    const QJsonObject r = produto.value_or(QJsonObject());
    const bool novo = !produto || duplicar;
    auto* form = new CatalogoForm(novo ? QStringLiteral("Novo produto") : QStringLiteral("Editar produto"),
                                  QStringLiteral("produtoForm"), 760, page);
    // Shared because `validar` and `escrever` below each hold a copy: the fields object lives as
    // long as either callback does, without belonging to the form's widget tree.
    const auto campos = std::make_shared<ProdutoCampos>(form, config, r, novo, duplicar, empresaId);
    campos->montar(page);
    // At most the window less 32 px high (never under 280); the fields scroll.
    const QSize janela = page->window()->size();
    // The width is the window's less 32 px, kept between 320 and 720. A 1000 x 700 window gives
    // 720 x 640, a 600 x 400 one gives 568 x 368, and a 300 x 250 one gives 320 x 280.
    form->resize(qMin(720, qMax(320, janela.width() - 32)), qBound(280, janela.height() - 32, 640));

    form->mensagemErro = [](const std::exception& e) { return mensagemErro(e); };
    form->validar = [campos] { return campos->validar(); };
    // A copy has a source row but passes no id, so the save creates a product instead of
    // overwriting the source.
    const std::optional<QString> id = novo ? std::nullopt : std::optional<QString>(coluna(r, "id"));
    // linha() is called when the save runs, not here, so it sees the fields as they stand then and
    // the numbers from the last validar().
    form->escrever = [campos, id] { return CatalogoEscrita::gravar(QStringLiteral("produtos"), campos->linha(), id); };
    if (!co_await CatalogoForm::executar(form))
        co_return std::nullopt;
    co_return novo ? QStringLiteral("Produto cadastrado com sucesso.")
                   : QStringLiteral("Produto atualizado com sucesso.");
}

} // namespace ProdutoForm
