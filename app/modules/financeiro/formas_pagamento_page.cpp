/*
 * Sets up a catalogue page for payment methods: its texts, search, row actions and edit form. The
 * constructor fills a Config with callbacks and hands it to CatalogoPage, which calls them later.
 * One form serves both new and existing rows; it checks its fields through `validar` and writes
 * through `escrever`. A fee changes form on the way: numeroParaTexto turns the stored value into
 * field text, lerTaxa checks that text, and `escrever` reads it once more to build the row.
 */
#include "formas_pagamento_page.h"

#include "core/numero_br.h"
#include "core/texto_json.h"
#include "widgets/catalogo_form.h"
#include "widgets/page_parts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QList<AppTutorialStep> passosFormas()
{
    return {
        {QStringLiteral("Nome da forma"),
         QStringLiteral("Cadastre cada meio de recebimento que você usa: Dinheiro, PIX, Cartão de crédito, Cartão de "
                        "débito, Boleto..."),
         QStringLiteral("payments"),
         {}},
        {QStringLiteral("Taxas"),
         QStringLiteral("Informe a taxa percentual e/ou a taxa fixa que a operadora cobra. Ex.: cartão de crédito "
                        "3,5%."),
         QStringLiteral("percent"),
         {}},
        {QStringLiteral("Descontar no financeiro"),
         QStringLiteral("Se ligado, o valor recebido no financeiro já vem líquido da taxa — reflete no resumo, nos "
                        "indicadores e no cálculo de comissão \"líquido de cartão\"."),
         QStringLiteral("tune"),
         {}},
        {QStringLiteral("Salvar"),
         QStringLiteral("Salve e a forma passa a aparecer em Venda Rápida, Ordens de Serviço e Orçamentos."),
         QStringLiteral("save"),
         {}},
    };
}

// A fee as typed: blank is 0; unreadable, negative or above `maximo` is refused under the field. A fixed fee is
// money, read to the cent.
bool lerTaxa(QLineEdit* campo, QLabel* erro, double maximo, const QString& mensagem, bool dinheiro = false)
{
    // Money and percentages have separate readers. `escrever` has to use the same one for each
    // field, or a text accepted here could be stored as another number.
    const NumeroBr::Leitura v =
        dinheiro ? NumeroBr::lerDinheiro(campo->text()) : NumeroBr::lerPercentual(campo->text());
    if (v.invalido() || v.valor < 0 || v.valor > maximo) {
        // The reader's own reason is more exact, so it wins. `mensagem` covers the cases without
        // one, such as a percentage of 120 that reads well but exceeds 100.
        PageParts::setError(erro, v.motivo.isEmpty() ? mensagem : v.motivo);
        return false;
    }
    return true;
}

// The id and the row are taken by value because the coroutine outlives the caller's expression.
// Without a row the form starts as a new method: empty name, fees of "0", both fee and instalment
// switches off and "Ativo" on. The last parameter has no name because this form does not use it.
QCoro::Task<std::optional<QString>> formularioForma(QWidget* parent, QString empresaId, std::optional<QJsonObject> row,
                                                    bool)
{
    const QJsonObject r = row.value_or(QJsonObject());
    auto* form =
        new CatalogoForm(row ? QStringLiteral("Editar Forma de Pagamento") : QStringLiteral("Nova Forma de Pagamento"),
                         QStringLiteral("formaPagamentoForm"), 680, parent);
    // `campo` fills this pointer through its last argument. That has to happen before the closures
    // below are made, since [=] copies the pointer as it is at that moment.
    QLabel* erroNome = nullptr;
    QLineEdit* nome = form->campo(QStringLiteral("Nome *"), QStringLiteral("nomeForma"),
                                  r.value(QStringLiteral("nome")).toString(), true, 0, 0, 2, &erroNome);
    QPlainTextEdit* descricao = form->texto(QStringLiteral("Descrição"), QStringLiteral("descricaoForma"),
                                            r.value(QStringLiteral("descricao")).toString(), 2, 1, 0, 2);
    QLabel* erroPercentual = nullptr;
    QLineEdit* percentual =
        form->campo(QStringLiteral("Taxa cartão (%)"), QStringLiteral("taxaPercentual"),
                    FormasPagamentoPage::numeroParaTexto(r.value(QStringLiteral("taxa_percentual"))), true, 2, 0, 1,
                    &erroPercentual);
    QLabel* erroFixa = nullptr;
    QLineEdit* fixa = form->campo(QStringLiteral("Taxa fixa"), QStringLiteral("taxaFixa"),
                                  FormasPagamentoPage::numeroParaTexto(r.value(QStringLiteral("taxa_fixa"))), true, 2,
                                  1, 1, &erroFixa);
    // The hint only steers on-screen keyboards towards digits. Other text can still arrive, so
    // lerTaxa has to check it.
    for (QLineEdit* e : {percentual, fixa})
        e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QCheckBox* descontar =
        form->interruptor(QStringLiteral("Descontar taxa no financeiro"), QStringLiteral("descontarTaxa"),
                          QStringLiteral("Use para crédito, débito e outras formas com taxa"),
                          r.value(QStringLiteral("descontar_taxa_financeiro")).toBool(false), 3);
    QCheckBox* parcelamento =
        form->interruptor(QStringLiteral("Permite parcelamento"), QStringLiteral("permiteParcelamento"), QString(),
                          r.value(QStringLiteral("permite_parcelamento")).toBool(false), 4);
    QCheckBox* ativo = form->interruptor(QStringLiteral("Ativo"), QStringLiteral("ativoFormulario"), QString(),
                                         r.value(QStringLiteral("ativo")).toBool(true), 5);
    form->resize(640, 560);
    form->erroSalvar = QStringLiteral("Erro ao salvar forma de pagamento: ");
    // Runs over the current texts of the fields and answers whether the form may be written. The
    // widgets are captured as pointers, so it sees what the user typed last.
    form->validar = [=] {
        bool ok =
            CatalogoForm::nomeValido(nome, erroNome, QStringLiteral("Informe o nome da forma de pagamento"), empresaId);
        // The call stands before `&& ok` so that it runs even after an earlier failure. Turned
        // around, the short circuit would skip it and the user would see one error at a time.
        ok = lerTaxa(percentual, erroPercentual, 100, QStringLiteral("Informe uma taxa de 0 a 100")) && ok;
        // An amount above 1e12 is refused like a negative one, and `true` selects the money
        // reader.
        ok = lerTaxa(fixa, erroFixa, 1e12, QStringLiteral("Informe um valor valido, 0 ou maior"), true) && ok;
        return ok;
    };
    // Worked out before the closure so that it is copied in and goes along to gravar with the row.
    const std::optional<QString> id = CatalogoEscrita::idEdicao(row);
    // A coroutine lambda reads its captures from the closure object, not from its own frame.
    // `form->escrever` therefore has to stay in place until the write has finished.
    form->escrever = [=]() -> QCoro::Task<void> {
        QJsonObject o = CatalogoEscrita::linha(empresaId, nome, descricao);
        // The text is read again at writing time, and ou(0) supplies 0 where the reading holds no
        // number, which suits a fee left blank.
        o.insert(QStringLiteral("taxa_percentual"), NumeroBr::lerPercentual(percentual->text()).ou(0));
        // The fixed fee is rounded to the cent because it is money. The percentage above is stored
        // as read, so its further decimals are kept.
        o.insert(QStringLiteral("taxa_fixa"),
                 NumeroBr::arredondadoAoCentavo(NumeroBr::lerDinheiro(fixa->text()).ou(0)));
        o.insert(QStringLiteral("descontar_taxa_financeiro"), descontar->isChecked());
        o.insert(QStringLiteral("permite_parcelamento"), parcelamento->isChecked());
        o.insert(QStringLiteral("ativo"), ativo->isChecked());
        co_await CatalogoEscrita::gravar(QStringLiteral("formas_pagamento"), o, id);
    };
    // A false answer ends the form without a message. Otherwise the text depends on whether a row
    // was passed in: updated with one, registered without.
    if (!co_await CatalogoForm::executar(form))
        co_return std::nullopt;
    co_return row ? QStringLiteral("Forma de pagamento atualizada com sucesso.")
                  : QStringLiteral("Forma de pagamento cadastrada com sucesso.");
}

// Two decimals are always written, so 3.5 becomes "3,50%". Inside formularioForma the local field
// pointer of the same name hides this function.
QString percentual(double v)
{
    return NumeroBr::decimais(v, 2) + QLatin1Char('%');
}

} // namespace

// The lambda runs before the CatalogoPage base is constructed. It may store `this` in callbacks
// that run later, but must not call a member through it while filling the Config; the functions it
// uses directly are static or free.
FormasPagamentoPage::FormasPagamentoPage(QWidget* parent)
    : CatalogoPage(
          [this] {
              Config c;
              c.nome = QStringLiteral("formasPagamento");
              c.tabela = QStringLiteral("formas_pagamento");
              c.dicaBusca = QStringLiteral("Buscar por nome, descrição ou parcelamento...");
              c.rotuloNovo = QStringLiteral("Nova forma");
              c.dicaTutorial = QStringLiteral("Tutorial de formas de pagamento");
              c.textoVazio = QStringLiteral("Nenhuma forma de pagamento encontrada.");
              c.erroCarregar = QStringLiteral("Erro ao carregar formas de pagamento: ");
              c.iconeLinha = QStringLiteral("payments");
              c.subtitulo = &FormasPagamentoPage::linhaSecundaria;
              // Besides name and description, the instalment switch is searched as the word "true"
              // or "false", so "tru" finds the methods that allow instalments. This comparison is
              // case-sensitive and expects the search in lower case. An empty search matches every
              // row.
              c.corresponde = [](const QJsonObject& r, const QString& busca) {
                  const QString parcela = r.value(QStringLiteral("permite_parcelamento")).toBool()
                                              ? QStringLiteral("true")
                                              : QStringLiteral("false");
                  return CatalogoTexto::algumaContem(r, {QStringLiteral("nome"), QStringLiteral("descricao")}, busca) ||
                         parcela.contains(busca);
              };
              c.acoesEmMenu = true;
              // The list is built for each row because the switch action depends on the row it is
              // given.
              c.acoes = [this](const QJsonObject& r) {
                  return QList<Acao>{acaoEditar(), acaoAlternar(r), acaoExcluir()};
              };
              c.aoTocar = [this](const QJsonObject& r) { abrirFormulario(r); };
              c.passosTutorial = passosFormas();
              c.tituloTutorial = QStringLiteral("Como cadastrar uma forma de pagamento");
              c.chaveTutorial = QStringLiteral("cadastro_formas_pagamento");
              c.formulario = formularioForma;
              // The five texts are matched by position: title, start of the question, success,
              // start of the error, and the refusal for a method in use. They are all strings, so
              // swapping two still compiles.
              c.exclusao =
                  Exclusao{QStringLiteral("Excluir forma de pagamento"), QStringLiteral("Deseja realmente excluir "),
                           QStringLiteral("Forma de pagamento excluída com sucesso."),
                           QStringLiteral("Erro ao excluir forma de pagamento: "),
                           QStringLiteral("Forma de pagamento em uso; desative-a.")};
              return c;
          }(),
          parent)
{
}

// The description is the only part that can be left out. A row without one that allows instalments
// and discounts 3.5 and 0.50 gives "Permite parcelamento - Taxa 3,50% + R$ 0,50".
QString FormasPagamentoPage::linhaSecundaria(const QJsonObject& row)
{
    QStringList partes;
    const QString descricao = row.value(QStringLiteral("descricao")).toString();
    if (!descricao.isEmpty())
        partes << descricao;
    partes << (row.value(QStringLiteral("permite_parcelamento")).toBool() ? QStringLiteral("Permite parcelamento")
                                                                          : QStringLiteral("Sem parcelamento"));
    // Fees appear only while the discount is switched on. A method with 3.5 stored and the switch
    // off reads "Sem desconto de taxa".
    if (row.value(QStringLiteral("descontar_taxa_financeiro")).toBool())
        partes << QStringLiteral("Taxa ") + percentual(NumeroBr::valor(row.value(QStringLiteral("taxa_percentual")))) +
                      QStringLiteral(" + ") + NumeroBr::moeda(NumeroBr::valor(row.value(QStringLiteral("taxa_fixa"))));
    else
        partes << QStringLiteral("Sem desconto de taxa");
    return partes.join(QStringLiteral(" - "));
}

// A missing or null fee becomes "0" and a number is written in the field's own format.
QString FormasPagamentoPage::numeroParaTexto(const QJsonValue& valor)
{
    if (valor.isNull() || valor.isUndefined())
        return QStringLiteral("0");
    if (valor.isDouble())
        return NumeroBr::quantidadeCampo(valor.toDouble());
    // A fee can also arrive as text. When it reads as a number it is rewritten like the numeric
    // case, and blank text becomes "0". Text that does not read is returned as it stands, so the
    // user sees it in the field and lerTaxa judges it on saving.
    const QString t = textoDe(valor).trimmed();
    const NumeroBr::Leitura lido = NumeroBr::ler(t);
    return lido.ok() ? NumeroBr::quantidadeCampo(lido.valor) : (t.isEmpty() ? QStringLiteral("0") : t);
}
