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

namespace {

using CatalogoTexto::coluna;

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
    botao->setEnabled(!novo);
    Theme::markOutlined(botao);
    v->addWidget(botao, 0, Qt::AlignLeft);
    *abrir = botao;
    return card;
}

// A number field's reading: blank gives `vazio` (nothing when blank is refused); unreadable or negative is refused;
// a price is read as money (to the cent, "1.500" refused as ambiguous).
std::optional<double> lerCampo(QLineEdit* campo, QLabel* erro, std::optional<double> vazio, const QString& seVazio,
                               const QString& seInvalido, bool dinheiro = false)
{
    const auto v = dinheiro ? NumeroBr::lerDinheiro(campo->text()) : NumeroBr::ler(campo->text());
    if (v.vazio()) {
        if (!vazio)
            PageParts::setError(erro, seVazio);
        return vazio;
    }
    if (v.invalido() || v.valor < 0) {
        PageParts::setError(erro, v.motivo.isEmpty() ? seInvalido : v.motivo);
        return std::nullopt;
    }
    return v.valor;
}

} // namespace

namespace ProdutoForm {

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

QCoro::Task<std::optional<QString>> abrir(QPointer<ProdutosPage> page, QString empresaId,
                                          std::optional<QJsonObject> produto, bool duplicar)
{
    const QJsonObject config = co_await FormConfigService::load(QStringLiteral("produtos"));
    if (!page)
        co_return std::nullopt;
    const auto mostra = [&](const char* k) { return config.value(QLatin1String(k)).toBool(true); };
    const QJsonObject r = produto.value_or(QJsonObject());
    const bool novo = !produto || duplicar;
    auto* form = new CatalogoForm(novo ? QStringLiteral("Novo produto") : QStringLiteral("Editar produto"),
                                  QStringLiteral("produtoForm"), 760, page);
    auto* tile = new QLabel(form);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: #E8EEFC; border-radius: %1px;").arg(form->raio(8)));
    tile->setPixmap(
        MaterialIcon::icon(novo ? QStringLiteral("inventory_2") : QStringLiteral("edit"), Theme::primary, 20)
            .pixmap(20, 20));
    form->header()->insertWidget(0, tile);
    form->botaoSalvar()->setText(QStringLiteral("Salvar produto"));
    form->botaoSalvar()->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    QGridLayout* g = form->grade();
    int linha = 0;
    g->addWidget(PageParts::label(novo ? QStringLiteral("Cadastre as informações para começar a utilizar o item")
                                       : QStringLiteral("Atualize os dados comerciais e de estoque"),
                                  9, QFont::Normal, Theme::mutedText, form),
                 linha++, 0, 1, 2);
    g->addWidget(form->secao(QStringLiteral("badge"), QStringLiteral("Identificação"),
                             QStringLiteral("Informe como o produto será encontrado no sistema")),
                 linha++, 0, 1, 2);

    QComboBox* categoria = nullptr;
    QLabel* erroCategoria = nullptr;
    if (mostra("categoria")) {
        categoria = CatalogoCategorias::combo(form, QStringLiteral("categoriaProduto"), page->categorias(),
                                              coluna(r, "categoria_produto_id"));
        erroCategoria = PageParts::label(QString(), 9, QFont::Normal, Theme::error, form);
        erroCategoria->setObjectName(QStringLiteral("categoriaProdutoErro"));
        erroCategoria->hide();
        QObject::connect(categoria, &QComboBox::activated, erroCategoria,
                         [erroCategoria] { PageParts::setError(erroCategoria, QString()); });
        form->widget(QStringLiteral("Categoria *"), categoria, linha++, 0, 2, erroCategoria);
    }
    QLabel* erroNome = nullptr;
    const QString nomeInicial =
        duplicar ? QStringLiteral("COPIA DE ") + r.value(QStringLiteral("nome")).toString() : coluna(r, "nome");
    QLineEdit* nome = form->campo(QStringLiteral("Nome *"), QStringLiteral("nomeProduto"), nomeInicial, true, linha++,
                                  0, 2, &erroNome);
    QPlainTextEdit* descricao = nullptr;
    if (mostra("descricao"))
        descricao = form->texto(QStringLiteral("Descrição"), QStringLiteral("descricaoProduto"), coluna(r, "descricao"),
                                2, linha++, 0, 2);

    QLineEdit* codigo = nullptr;
    QComboBox* unidade = nullptr;
    const bool mostraCodigo = mostra("codigoInterno");
    const bool mostraUnidade = mostra("unidade");
    QString unidadeAtual = coluna(r, "unidade").trimmed().toUpper();
    if (unidadeAtual.isEmpty())
        unidadeAtual = QStringLiteral("UN");
    if (mostraCodigo) {
        codigo = form->campo(QStringLiteral("Código interno"), QStringLiteral("codigoProduto"),
                             duplicar ? QString() : coluna(r, "codigo_interno"), true, linha, 0, mostraUnidade ? 1 : 2,
                             nullptr, QStringLiteral("Deixe vazio para usar o próximo código."));
        codigo->setPlaceholderText(QStringLiteral("Gerado automaticamente"));
        codigo->addAction(MaterialIcon::icon(QStringLiteral("pin")), QLineEdit::LeadingPosition);
    }
    if (mostraUnidade) {
        unidade = new QComboBox(form);
        unidade->setObjectName(QStringLiteral("unidadeProduto"));
        unidade->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        unidade->setMinimumContentsLength(12);
        for (const auto& [cod, rotulo] : unidades())
            unidade->addItem(cod + QStringLiteral(" — ") + rotulo, cod);
        // A code stored before the list existed is kept, last.
        if (unidade->findData(unidadeAtual) < 0)
            unidade->addItem(unidadeAtual + QStringLiteral(" — Unidade já cadastrada"), unidadeAtual);
        unidade->setCurrentIndex(unidade->findData(unidadeAtual));
        form->esperaSalvar(unidade);
        form->widget(QStringLiteral("Unidade de medida *"), unidade, linha, mostraCodigo ? 1 : 0, mostraCodigo ? 1 : 2);
    }
    if (mostraCodigo || mostraUnidade)
        ++linha;

    const bool mostraCusto = mostra("custo");
    const bool mostraPreco = mostra("precoVenda");
    const bool mostraEstoque = mostra("estoque");
    if (mostraCusto || mostraPreco)
        g->addWidget(form->secao(QStringLiteral("payments"), QStringLiteral("Valores e estoque"),
                                 QStringLiteral("Defina preços e os saldos usados na operação")),
                     linha++, 0, 1, 2);
    QLineEdit* custo = nullptr;
    QLineEdit* preco = nullptr;
    QLabel* erroCusto = nullptr;
    QLabel* erroPreco = nullptr;
    if (mostraCusto) {
        custo = form->campo(QStringLiteral("Custo *"), QStringLiteral("custoProduto"), coluna(r, "custo"), true, linha,
                            0, mostraPreco ? 1 : 2, &erroCusto);
        custo->setPlaceholderText(QStringLiteral("0,00"));
    }
    if (mostraPreco) {
        preco =
            form->campo(QStringLiteral("Preço de venda *"), QStringLiteral("precoProduto"), coluna(r, "preco_venda"),
                        true, linha, mostraCusto ? 1 : 0, mostraCusto ? 1 : 2, &erroPreco);
        preco->setPlaceholderText(QStringLiteral("0,00"));
    }
    if (mostraCusto || mostraPreco)
        ++linha;
    QLineEdit* estoque = nullptr;
    QLineEdit* minimo = nullptr;
    QLabel* erroEstoque = nullptr;
    QLabel* erroMinimo = nullptr;
    if (mostraEstoque) {
        estoque =
            form->campo(QStringLiteral("Estoque atual *"), QStringLiteral("estoqueProduto"),
                        novo ? QString() : coluna(r, "estoque_atual"), true, linha, 0, 1, &erroEstoque,
                        novo ? QStringLiteral("Saldo inicial") : QStringLiteral("Alterado por compras, vendas e OS"));
        estoque->setPlaceholderText(QStringLiteral("0"));
        estoque->setReadOnly(!novo);
        minimo = form->campo(QStringLiteral("Estoque mínimo *"), QStringLiteral("estoqueMinimoProduto"),
                             coluna(r, "estoque_minimo"), true, linha++, 1, 1, &erroMinimo);
        minimo->setPlaceholderText(QStringLiteral("0"));
    }
    if (mostra("fotos")) {
        g->addWidget(form->secao(QStringLiteral("photo_library"), QStringLiteral("Catálogo e disponibilidade"),
                                 QStringLiteral("Adicione fotos e controle se o produto está ativo")),
                     linha++, 0, 1, 2);
        QPushButton* galeria = nullptr;
        g->addWidget(cartaoFotos(novo, form, &galeria), linha++, 0, 1, 2);
        if (!novo)
            QObject::connect(galeria, &QPushButton::clicked, form, [page, r] {
                if (page)
                    page->abrirFotosProduto(r);
            });
    }
    QCheckBox* ativo = nullptr;
    if (mostra("ativo"))
        ativo = form->ativo(r.value(QStringLiteral("ativo")).toBool(true), linha++);
    // At most the window less 32 px high (never under 280); the fields scroll.
    const QSize janela = page->window()->size();
    form->resize(qMin(720, qMax(320, janela.width() - 32)), qBound(280, janela.height() - 32, 640));

    form->mensagemErro = [](const std::exception& e) { return mensagemErro(e); };
    // The numbers read at the last check, sent by the save that follows it.
    struct Numeros
    {
        double custo = 0, preco = 0, estoque = 0, minimo = 0;
    };
    auto numeros = std::make_shared<Numeros>();
    form->validar = [=] {
        bool ok = true;
        if (categoria && categoria->currentData().toString().isEmpty()) {
            PageParts::setError(erroCategoria, QStringLiteral("Selecione a categoria"));
            ok = false;
        }
        if (nome->text().trimmed().isEmpty()) {
            PageParts::setError(erroNome, QStringLiteral("Informe o nome do produto"));
            ok = false;
        }
        const QString valorInvalido = QStringLiteral("Valor invalido");
        const QString quantidadeInvalida = QStringLiteral("Quantidade invalida");
        if (custo) {
            const auto v = lerCampo(custo, erroCusto, std::nullopt, QStringLiteral("Informe o custo"), valorInvalido);
            ok = ok && v.has_value();
            numeros->custo = v.value_or(0);
        }
        if (preco) {
            const auto v =
                lerCampo(preco, erroPreco, std::nullopt, QStringLiteral("Informe o preço"), valorInvalido, true);
            ok = ok && v.has_value();
            numeros->preco = v.value_or(0);
        }
        if (estoque && novo) {
            const auto v = lerCampo(estoque, erroEstoque, 0.0, QString(), quantidadeInvalida);
            ok = ok && v.has_value();
            numeros->estoque = v.value_or(0);
        }
        if (minimo) {
            const auto v = lerCampo(minimo, erroMinimo, 0.0, QString(), quantidadeInvalida);
            ok = ok && v.has_value();
            numeros->minimo = v.value_or(0);
        }
        return ok && !empresaId.isEmpty();
    };
    const std::optional<QString> id = novo ? std::nullopt : std::optional<QString>(coluna(r, "id"));
    form->escrever = [=]() -> QCoro::Task<void> {
        QJsonObject o;
        // An edit keeps the product where it is: the company is given only on insert (no update right on it).
        if (novo)
            o.insert(QStringLiteral("empresa_id"), empresaId);
        o.insert(QStringLiteral("categoria_produto_id"),
                 categoria ? CatalogoTexto::ouNulo(categoria->currentData().toString())
                           : comoCarregado(r, "categoria_produto_id"));
        o.insert(QStringLiteral("nome"), nome->text().trimmed());
        o.insert(QStringLiteral("descricao"),
                 descricao ? CatalogoTexto::ouNulo(descricao->toPlainText()) : comoCarregado(r, "descricao"));
        o.insert(QStringLiteral("codigo_interno"), codigo     ? CatalogoTexto::ouNulo(codigo->text())
                                                   : duplicar ? QJsonValue(QJsonValue::Null)
                                                              : comoCarregado(r, "codigo_interno"));
        o.insert(QStringLiteral("unidade"), unidade ? unidade->currentData().toString() : unidadeAtual);
        o.insert(QStringLiteral("custo"), custo ? numeros->custo : NumeroBr::valor(r.value(QStringLiteral("custo"))));
        o.insert(QStringLiteral("preco_venda"),
                 preco ? numeros->preco : NumeroBr::valor(r.value(QStringLiteral("preco_venda"))));
        if (novo)
            o.insert(QStringLiteral("estoque_atual"), numeros->estoque);
        o.insert(QStringLiteral("estoque_minimo"),
                 minimo ? numeros->minimo : NumeroBr::valor(r.value(QStringLiteral("estoque_minimo"))));
        o.insert(QStringLiteral("duplicado_de_id"),
                 duplicar ? QJsonValue(coluna(r, "id")) : comoCarregado(r, "duplicado_de_id"));
        o.insert(QStringLiteral("ativo"), ativo ? ativo->isChecked() : r.value(QStringLiteral("ativo")).toBool(true));
        co_await CatalogoEscrita::gravar(QStringLiteral("produtos"), o, id);
    };
    if (!co_await CatalogoForm::executar(form))
        co_return std::nullopt;
    co_return novo ? QStringLiteral("Produto cadastrado com sucesso.")
                   : QStringLiteral("Produto atualizado com sucesso.");
}

} // namespace ProdutoForm
