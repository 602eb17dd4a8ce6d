/*
 * Builds small widgets for the finance screens and checks the amounts typed into payment and
 * receipt dialogs. An amount goes through two steps in order: lerValor refuses what cannot be
 * booked and rounds the rest to the cent, then valorAteOSaldo compares that result with the open
 * balance and may ask the user. Either step answers nullopt when the caller has to stop. The
 * account choice and the period buttons are separate helpers that keep no state between calls.
 */
#include "financeiro_ui.h"

#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "platform/clock.h"
#include "platform_ui/dialogs.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/seletor_data.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace FinanceiroUi {

QLineEdit* campoTexto(QWidget* parent, const QString& nome, const QString& valor, bool maiusculas)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setMinimumHeight(36);
    // The controller takes the starting text along with the field, so setText is called only when
    // there is no controller.
    if (maiusculas)
        new UpperCaseTextEditingController(e, valor);
    else
        e->setText(valor);
    return e;
}

QString novaOperacao()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QDate hoje()
{
    return FusoEmpresa::hoje();
}

namespace {

// An empty answer means the amount is accepted. The checks run from unreadable to negative to
// zero, and the zero check looks at the rounded amount because that is what lerValor returns: an
// amount that rounds to 0,00 counts as zero.
QString motivoValor(const QString& texto, bool positivo, const QString& mensagemZero)
{
    const NumeroBr::Leitura l = NumeroBr::lerDinheiro(texto);
    if (l.invalido())
        return l.motivo.isEmpty() ? QStringLiteral("Valor inválido. Use por exemplo 1.234,56.") : l.motivo;
    if (l.valor < 0)
        return QStringLiteral("O valor não pode ser negativo.");
    if (positivo && NumeroBr::arredondadoAoCentavo(l.valor) <= 0)
        return mensagemZero;
    return {};
}

} // namespace

std::optional<double> lerValor(QLineEdit* campo, QLabel* erro, bool positivo, const QString& mensagemZero)
{
    const QString motivo = motivoValor(campo->text(), positivo, mensagemZero);
    PageParts::setError(erro, motivo);
    if (!motivo.isEmpty()) {
        // Refused once: from now on the line goes as soon as the amount reads.
        if (!campo->property("erroRevisto").toBool()) {
            // The property marks the field so that repeated refusals install the watcher only
            // once.
            campo->setProperty("erroRevisto", true);
            // Only the emptiness of the reason matters here, so "x" stands for whatever the zero
            // message would be. With an empty text instead, a zero amount would pass as valid and
            // the error would go too early.
            PageParts::limparErroQuandoValido(campo, erro, [positivo](const QString& t) {
                return motivoValor(t, positivo, QStringLiteral("x")).isEmpty();
            });
        }
        return std::nullopt;
    }
    // motivoValor gives back only the reason, so the accepted text is read again for its number.
    return NumeroBr::arredondadoAoCentavo(NumeroBr::lerDinheiro(campo->text()).valor);
}

// With a value of 150.00 and a balance of 100.00 the test is 15000 against 10000 cents, so the
// user is asked, and agreeing answers 100.00. Cents also absorb binary noise: 0.1 + 0.2 against
// 0.3 gives 30 on both sides and no question.
QCoro::Task<std::optional<double>> valorAteOSaldo(QLineEdit* campo, double valor, double saldo, QString oQue)
{
    // Compared in cents: both are amounts as stored.
    if (std::llround(valor * 100) <= std::llround(saldo * 100))
        co_return valor;
    // The field can be destroyed while the question is open. The guarded pointer then turns null
    // and is tested before the field is touched.
    const QPointer<QLineEdit> vivo(campo);
    const QString aberto = NumeroBr::moeda(saldo);
    const bool quitar = co_await Dialogs::confirm(
        campo->window(), QStringLiteral("Valor maior que o saldo"),
        QStringLiteral("O valor %1 (%2) é maior que o saldo aberto (%3). Lançar %3 e quitar o saldo?")
            .arg(oQue, NumeroBr::moeda(valor), aberto),
        QStringLiteral("Lançar ") + aberto, QStringLiteral("Corrigir valor"));
    if (!vivo)
        co_return std::nullopt;
    if (!quitar) {
        campo->setFocus();
        co_return std::nullopt;
    }
    campo->setText(NumeroBr::decimais(saldo, 2));
    co_return saldo;
}

// A missing or null "conta" reads as an empty object and its name as an empty string, which leads
// to the text without a name.
QString contaInativa(const QJsonObject& row)
{
    const QString nome = row.value(QStringLiteral("conta")).toObject().value(QStringLiteral("nome")).toString();
    return nome.isEmpty() ? QStringLiteral("(conta inativa)") : nome + QStringLiteral(" (conta inativa)");
}

// With three active accounts, indexes 1 to 3 are active and 4 is the inactive one, so 4 > 3 moves
// the choice to 1. With no active account, 1 > 0 moves it to 0, "Nenhuma".
void escolhaContaLancamento(QComboBox* combo, const QJsonArray& contas, const QJsonObject& row)
{
    PageParts::fillChoice(combo, QStringLiteral("Nenhuma"), contas, textoCampo(row, "conta_id"), contaInativa(row));
    // Past "Nenhuma" and the active accounts: the entry kept for the inactive one.
    if (combo->currentIndex() > contas.size())
        combo->setCurrentIndex(contas.isEmpty() ? 0 : 1);
}

QString textoCampo(const QJsonObject& o, const char* campo, FormatoNumero numero)
{
    const QJsonValue v = o.value(QLatin1String(campo));
    if (v.isString())
        return v.toString();
    if (!v.isDouble())
        return {};
    switch (numero) {
    case FormatoNumero::Curto:
        return NumeroBr::curto(v.toDouble());
    case FormatoNumero::Exato:
        // 17 significant digits bring back the same double when read again, at the price of texts
        // such as 0.10000000000000001 for 0.1.
        return QString::number(v.toDouble(), 'g', 17);
    case FormatoNumero::Nenhum:
        break;
    }
    return {};
}

QComboBox* escolha(QWidget* parent, const QString& nome, const QList<std::pair<QString, QString>>& itens,
                   int alturaMinima, int largura)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(nome);
    // The value travels as item data, so callers read it with currentData and not from the visible
    // label.
    for (const auto& [rotulo, valor] : itens)
        c->addItem(rotulo, valor);
    if (largura > 0)
        c->setFixedWidth(largura);
    c->setMinimumHeight(alturaMinima);
    return c;
}

std::pair<QPushButton*, QPushButton*> botoesLimite(QWidget* parent, const QString& nomeDe, const QString& nomeAte)
{
    auto* de = new QPushButton(MaterialIcon::icon(QStringLiteral("calendar_today")), QString(), parent);
    de->setObjectName(nomeDe);
    auto* ate = new QPushButton(MaterialIcon::icon(QStringLiteral("event_available")), QString(), parent);
    ate->setObjectName(nomeAte);
    for (auto* b : {de, ate})
        Theme::markOutlined(b);
    return {de, ate};
}

// The period is taken by value, so it is still valid after the calendar closes, and the parent is
// not touched after the wait.
QCoro::Task<std::optional<FinanceiroRegras::Intervalo>> escolherLimite(QWidget* parent,
                                                                       FinanceiroRegras::Intervalo atual, bool inicio)
{
    QDate dia = atual.fim;
    if (inicio)
        dia = atual.inicio;
    // The leading :: picks the global calendar function. The function of the same name in
    // FinanceiroRegras, called below, works out the new period from the chosen day.
    const std::optional<QDate> escolhido = co_await ::escolherData(parent, dia);
    if (!escolhido)
        co_return std::nullopt;
    co_return FinanceiroRegras::escolherData(atual, inicio, *escolhido);
}

} // namespace FinanceiroUi
