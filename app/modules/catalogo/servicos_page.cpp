/*
 * Sets up the shared CatalogoPage for services and builds the form that creates, edits or copies
 * one. The page's Config carries the row texts, the search test and the actions, and its
 * formulario entry leads to the coroutine in the unnamed namespace. That coroutine loads the field
 * settings, creates just the fields they show, and gives the form two functions, one to validate
 * and one to write. A field that is not shown is a null pointer, and both functions test for it,
 * so the value already stored is written back.
 */
#include "servicos_page.h"

#include "core/form_config_service.h"
#include "core/numero_br.h"
#include "widgets/catalogo_form.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

QList<AppTutorialStep> passosServicos()
{
    return {
        {QStringLiteral("Nome e categoria"),
         QStringLiteral("Nomeie o serviço de forma que a equipe reconheça (ex.: \"Instalação de câmera\") e escolha a "
                        "categoria."),
         QStringLiteral("handyman"), QStringLiteral("Os campos exibidos seguem a Configuração dos Formulários.")},
        {QStringLiteral("Valor padrão"),
         QStringLiteral("Defina o valor cobrado normalmente. Ele já vem preenchido ao adicionar o serviço em uma OS, "
                        "venda ou orçamento — e pode ser ajustado na hora."),
         QStringLiteral("payments"),
         {}},
        {QStringLiteral("Duração estimada"),
         QStringLiteral("Informe quanto tempo o serviço costuma levar. Ajuda a montar a agenda com mais precisão."),
         QStringLiteral("schedule"),
         {}},
        {QStringLiteral("Status e salvar"),
         QStringLiteral("Deixe ativo para o serviço aparecer nas telas de operação e toque em Salvar."),
         QStringLiteral("save"),
         {}},
    };
}

// Returns the message to show after a successful save, or nothing when the page went away or the
// form ended without saving. No row means a new service, a row means an edit, and a row with
// duplicar means a new service that starts from the row's values. The arguments are taken by value
// because they are needed after the waits.
QCoro::Task<std::optional<QString>> formulario(QPointer<ServicosPage> page, QString empresaId,
                                               std::optional<QJsonObject> row, bool duplicar)
{
    const QJsonObject config = co_await FormConfigService::load(QStringLiteral("servicos"));
    if (!page)
        co_return std::nullopt;
    // A setting that is missing or is not a boolean counts as shown.
    const auto mostra = [&](const char* k) { return config.value(QLatin1String(k)).toBool(true); };
    // With no row this is an empty object, so the reads below yield blank texts and their
    // defaults, and need no separate path for a new service.
    const QJsonObject r = row.value_or(QJsonObject());
    const bool novo = !row || duplicar;
    auto* form = new CatalogoForm(novo ? QStringLiteral("Novo serviço") : QStringLiteral("Editar serviço"),
                                  QStringLiteral("servicoForm"), 760, page);
    form->botaoSalvar()->setText(QStringLiteral("Salvar serviço"));
    // The next free line of the form's grid. It advances only for fields that are created, so a
    // hidden field leaves no gap.
    int linha = 0;
    QComboBox* categoria = nullptr;
    QLabel* erroCategoria = nullptr;
    if (mostra("categoria")) {
        categoria = CatalogoCategorias::combo(form, QStringLiteral("categoriaServico"), page->categorias(),
                                              CatalogoTexto::coluna(r, QStringLiteral("categoria_servico_id")));
        erroCategoria = PageParts::label(QString(), 9, QFont::Normal, Theme::error, form);
        erroCategoria->setObjectName(QStringLiteral("categoriaServicoErro"));
        erroCategoria->hide();
        form->widget(QStringLiteral("Categoria *"), categoria, linha++, 0, 2, erroCategoria);
        // Its error goes once a category is chosen, as a typed field's does.
        PageParts::limparErroQuandoValido(categoria, &QComboBox::currentIndexChanged, erroCategoria,
                                          [categoria] { return !categoria->currentData().toString().isEmpty(); });
    }
    // The name has no setting that hides it, so unlike the others this pointer is not tested later
    // on.
    QLabel* erroNome = nullptr;
    // Copying "Limpeza" proposes "COPIA DE Limpeza"; the user can still change it before saving.
    const QString nomeInicial = duplicar ? QStringLiteral("COPIA DE ") + r.value(QStringLiteral("nome")).toString()
                                         : r.value(QStringLiteral("nome")).toString();
    QLineEdit* nome = form->campo(QStringLiteral("Nome *"), QStringLiteral("nomeServico"), nomeInicial, true, linha++,
                                  0, 2, &erroNome);
    QPlainTextEdit* descricao = nullptr;
    if (mostra("descricao"))
        descricao = form->texto(QStringLiteral("Descrição"), QStringLiteral("descricaoServico"),
                                r.value(QStringLiteral("descricao")).toString(), 2, linha++, 0, 2);
    // Value and duration share one grid line, so neither of them advances linha; that happens
    // once, after both. The duration sits in column 1 beside the value, or in column 0 when the
    // value is hidden.
    QLineEdit* valor = nullptr;
    QLabel* erroValor = nullptr;
    if (mostra("valorPadrao")) {
        valor = form->campo(QStringLiteral("Valor padrão *"), QStringLiteral("valorServico"),
                            CatalogoTexto::coluna(r, QStringLiteral("valor_padrao")), true, linha, 0, 1, &erroValor);
        valor->setPlaceholderText(QStringLiteral("0,00"));
    }
    QLineEdit* duracao = nullptr;
    QLabel* erroDuracao = nullptr;
    if (mostra("duracao"))
        duracao = form->campo(QStringLiteral("Duração estimada (min)"), QStringLiteral("duracaoServico"),
                              CatalogoTexto::coluna(r, QStringLiteral("duracao_estimada_min")), true, linha,
                              valor ? 1 : 0, 1, &erroDuracao);
    if (valor || duracao)
        ++linha;
    QCheckBox* ativo = nullptr;
    // A new service starts ticked, since its row has no "ativo"; a copy starts with the state of
    // its source.
    if (mostra("ativo"))
        ativo = form->ativo(r.value(QStringLiteral("ativo")).toBool(true), linha++);
    form->resize(700, 520);
    form->erroSalvar = QStringLiteral("Erro ao salvar serviço: ");
    // Captures the field pointers by value, as the function runs long after this scope's lines
    // have passed. The checks do not stop at the first problem, so one press of the button marks
    // the errors of all the fields.
    form->validar = [=] {
        bool ok = true;
        if (nome->text().trimmed().isEmpty()) {
            PageParts::setError(erroNome, QStringLiteral("Informe o nome do serviço"));
            ok = false;
        }
        if (categoria && categoria->currentData().toString().isEmpty()) {
            PageParts::setError(erroCategoria, QStringLiteral("Selecione a categoria"));
            ok = false;
        }
        if (valor) {
            // Empty and unreadable are told apart so that each gets its own message. Zero is
            // accepted and a negative value refused; the reader's own reason is shown when it
            // gives one.
            const auto v = NumeroBr::lerDinheiro(valor->text());
            if (v.vazio()) {
                PageParts::setError(erroValor, QStringLiteral("Informe o valor"));
                ok = false;
            } else if (v.invalido() || v.valor < 0) {
                PageParts::setError(erroValor, v.motivo.isEmpty() ? QStringLiteral("Valor invalido") : v.motivo);
                ok = false;
            }
        }
        // The duration may be left blank. Otherwise the whole text must be an integer of zero or
        // more: "90" passes, while "1,5", "90 min" and "-5" are refused.
        if (duracao && !duracao->text().trimmed().isEmpty()) {
            bool inteiro = false;
            const int d = duracao->text().trimmed().toInt(&inteiro);
            if (!inteiro || d < 0) {
                PageParts::setError(erroDuracao, QStringLiteral("Informe os minutos em numero inteiro"));
                ok = false;
            }
        }
        // Nothing is written without a company, whatever the fields hold.
        return ok && !empresaId.isEmpty();
    };
    // A copy carries no id, just like a new service, so the id of its source is not passed on as
    // the row to write.
    const std::optional<QString> id =
        novo ? std::nullopt : std::optional<QString>(CatalogoTexto::coluna(r, QStringLiteral("id")));
    // Builds the complete row, hidden fields included, and reads the widgets before its only wait.
    // A column added to the form needs both cases here: the widget's value, and the stored value
    // when the widget is absent.
    form->escrever = [=]() -> QCoro::Task<void> {
        QJsonObject o;
        o.insert(QStringLiteral("empresa_id"), empresaId);
        // Without the combo the stored id is kept if it is text; otherwise the column is set to
        // null, not to an empty string.
        o.insert(QStringLiteral("categoria_servico_id"), categoria ? QJsonValue(categoria->currentData().toString())
                                                         : r.value(QStringLiteral("categoria_servico_id")).isString()
                                                             ? r.value(QStringLiteral("categoria_servico_id"))
                                                             : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("nome"), nome->text().trimmed());
        o.insert(QStringLiteral("descricao"),
                 descricao ? CatalogoTexto::ouNulo(descricao->toPlainText())
                           : (r.contains(QStringLiteral("descricao")) ? r.value(QStringLiteral("descricao"))
                                                                      : QJsonValue(QJsonValue::Null)));
        // validar has already refused an empty value, so the 0 is only the fallback that ou() asks
        // for.
        o.insert(QStringLiteral("valor_padrao"), valor ? NumeroBr::lerDinheiro(valor->text()).ou(0)
                                                       : NumeroBr::valor(r.value(QStringLiteral("valor_padrao"))));
        // Starts from the stored duration, with null for a missing key, and lets a visible field
        // replace it. Clearing the field stores null, which differs from a typed 0.
        QJsonValue dur = r.contains(QStringLiteral("duracao_estimada_min"))
                             ? r.value(QStringLiteral("duracao_estimada_min"))
                             : QJsonValue(QJsonValue::Null);
        if (duracao)
            dur = duracao->text().trimmed().isEmpty() ? QJsonValue(QJsonValue::Null)
                                                      : QJsonValue(duracao->text().trimmed().toInt());
        o.insert(QStringLiteral("duracao_estimada_min"), dur);
        // A copy points at the row it was made from, and a later edit keeps that link. If B was
        // copied from A, a copy of B stores the id of B, not of A.
        o.insert(QStringLiteral("duplicado_de_id"),
                 duplicar ? QJsonValue(CatalogoTexto::coluna(r, QStringLiteral("id")))
                 : r.value(QStringLiteral("duplicado_de_id")).isString() ? r.value(QStringLiteral("duplicado_de_id"))
                                                                         : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("ativo"), ativo ? ativo->isChecked() : r.value(QStringLiteral("ativo")).toBool(true));
        co_await CatalogoEscrita::gravar(QStringLiteral("servicos"), o, id);
    };
    // By the time this ends the form has validated and written through the two functions above, or
    // was given up; in the second case no message goes back to the page.
    if (!co_await CatalogoForm::executar(form))
        co_return std::nullopt;
    co_return novo ? QStringLiteral("Serviço cadastrado com sucesso.")
                   : QStringLiteral("Serviço atualizado com sucesso.");
}

} // namespace

// The lambda runs before m_categorias is constructed, so it takes the list's address and does not
// read it. The functions stored in the Config reach the list through nomeCategoria when they are
// called.
ServicosPage::ServicosPage(QWidget* parent)
    : CatalogoPage(
          [this] {
              Config c;
              c.nome = QStringLiteral("servicos");
              c.tabela = QStringLiteral("servicos");
              c.dicaBusca = QStringLiteral("Buscar por nome, categoria, valor ou duração...");
              c.rotuloNovo = QStringLiteral("Novo serviço");
              c.dicaTutorial = QStringLiteral("Tutorial de serviços");
              c.textoVazio = QStringLiteral("Nenhum serviço encontrado.");
              c.erroCarregar = QStringLiteral("Erro ao carregar serviços: ");
              c.iconeLinha = QStringLiteral("build");
              // A service of 90 minutes ends in "• 90 min". The duration is left out when it is
              // null or missing, but a stored 0 is not skipped.
              c.subtitulo = [this](const QJsonObject& r) {
                  QString s = nomeCategoria(r) + QStringLiteral(" • Valor: ") +
                              NumeroBr::moeda(NumeroBr::valor(r.value(QStringLiteral("valor_padrao"))));
                  const QJsonValue d = r.value(QStringLiteral("duracao_estimada_min"));
                  if (!d.isNull() && !d.isUndefined())
                      s += QStringLiteral(" • ") + CatalogoTexto::coluna(r, QStringLiteral("duracao_estimada_min")) +
                           QStringLiteral(" min");
                  return s;
              };
              // The category's name is not a column of the row and is tested separately. It is
              // lowered here, so busca must already be in lower case to match it.
              c.corresponde = [this](const QJsonObject& r, const QString& busca) {
                  return CatalogoTexto::algumaContem(r,
                                                     {QStringLiteral("nome"), QStringLiteral("descricao"),
                                                      QStringLiteral("valor_padrao"),
                                                      QStringLiteral("duracao_estimada_min")},
                                                     busca) ||
                         nomeCategoria(r).toLower().contains(busca);
              };
              c.acoesEmMenu = true;
              c.acoes = [this](const QJsonObject& r) {
                  Acao duplicar{QStringLiteral("content_copy"), QStringLiteral("Duplicar serviço"),
                                [this](const QJsonObject& row) { abrirFormulario(row, true); }};
                  return QList<Acao>{acaoEditar(), duplicar, acaoAlternar(r)};
              };
              // A tap opens the same form as the edit action, with the row and without the flag
              // that makes it a copy.
              c.aoTocar = [this](const QJsonObject& r) { abrirFormulario(r); };
              CatalogoCategorias::lerAtivas(c, QStringLiteral("categorias_servico"), &m_categorias);
              c.passosTutorial = passosServicos();
              c.tituloTutorial = QStringLiteral("Como cadastrar um serviço");
              c.chaveTutorial = QStringLiteral("cadastro_servicos");
              c.formulario = [this](QWidget*, QString empresaId, std::optional<QJsonObject> row, bool duplicar) {
                  return formulario(QPointer<ServicosPage>(this), empresaId, row, duplicar);
              };
              return c;
          }(),
          parent)
{
}

// A service without a category matches nothing, even if a category came without an id. A category
// that is found but has a blank name also reads "Sem categoria", so the row text does not start
// with a gap.
QString ServicosPage::nomeCategoria(const QJsonObject& servico) const
{
    const QString id = CatalogoTexto::coluna(servico, QStringLiteral("categoria_servico_id"));
    for (const QJsonObject& c : m_categorias)
        if (!id.isEmpty() && CatalogoTexto::coluna(c, QStringLiteral("id")) == id) {
            const QString n = c.value(QStringLiteral("nome")).toString();
            return n.isEmpty() ? QStringLiteral("Sem categoria") : n;
        }
    return QStringLiteral("Sem categoria");
}
