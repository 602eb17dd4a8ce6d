/*
 * Reads a typed time and builds the time field and the time dialog on that one parser. A form
 * field prepared here is rewritten as HH:mm when editing ends. In the dialog the line edit's text
 * is the one state: a click on an hour or minute button rewrites it, the button marks are worked
 * out again from it, OK checks it, and the result is parsed from it once the dialog closes.
 */
#include "seletor_hora.h"

#include "core/fuso_empresa.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/page_parts.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QVBoxLayout>

// Takes one or two hour digits with a separator and optional two-digit minutes, or up to four bare
// digits: "9h" gives 09:00, "930" gives 09:30 and "14" gives 14:00. "9:5" matches neither pattern
// and gives nothing.
std::optional<QTime> lerHoraDigitada(const QString& texto)
{
    static const QRegularExpression comSeparador(QStringLiteral("^(\\d{1,2})\\s*[:hH.]\\s*(\\d{2})?$"));
    static const QRegularExpression soDigitos(QStringLiteral("^\\d{1,4}$"));
    const QString t = texto.trimmed();
    int hora = -1, minuto = 0;
    if (const auto m = comSeparador.match(t); m.hasMatch()) {
        hora = m.captured(1).toInt();
        minuto = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    } else if (soDigitos.match(t).hasMatch()) {
        // Up to two digits are the hour; three or four end with the minutes.
        hora = t.size() <= 2 ? t.toInt() : t.left(t.size() - 2).toInt();
        minuto = t.size() <= 2 ? 0 : t.right(2).toInt();
    } else {
        return std::nullopt;
    }
    // QTime does the range check: "2599" splits into 25 and 99, which is no valid time.
    const QTime lida(hora, minuto);
    if (hora < 0 || !lida.isValid())
        return std::nullopt;
    return lida;
}

namespace {

// Hours and minutes typed in full ("09:30", "9h30", "0930"). The first keys of a wrong time already read as one
// ("2" of "2599" is 02:00): they must not take its error away while the rest is typed.
bool horaInteira(const QString& texto)
{
    // Three bare digits do not count as whole: "123" reads as 01:23 but may be the start of
    // "1234".
    static const QRegularExpression inteira(QStringLiteral("^(\\d{1,2}\\s*[:hH.]\\s*\\d{2}|\\d{4})$"));
    return inteira.match(texto.trimmed()).hasMatch() && lerHoraDigitada(texto).has_value();
}

} // namespace

// `erro` may be null, and then no error line is followed. An empty field clears its error only
// when the time is not mandatory.
void prepararCampoHora(QLineEdit* campo, QLabel* erro, bool obrigatoria)
{
    if (erro)
        PageParts::limparErroQuandoValido(campo, erro, [obrigatoria](const QString& t) {
            return t.trimmed().isEmpty() ? !obrigatoria : horaInteira(t);
        });
    campo->setReadOnly(false);
    campo->setPlaceholderText(QStringLiteral("HH:MM"));
    campo->setMaxLength(6);
    // Text that cannot be read stays as typed, while "9h30" becomes "09:30".
    QObject::connect(campo, &QLineEdit::editingFinished, campo, [campo] {
        if (const auto t = lerHoraDigitada(campo->text()))
            campo->setText(t->toString(QStringLiteral("HH:mm")));
    });
}

namespace {

QPushButton* opcao(const QString& prefixo, const QString& texto, int valor, QWidget* parent)
{
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(prefixo + texto);
    b->setProperty("timeOption", true);
    b->setProperty("valor", valor);
    b->setCheckable(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and one of these could then
    // take Enter from OK.
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus); // typing stays in the field
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

QCoro::Task<std::optional<QTime>> escolherHora(QWidget* parent, QTime inicial, QString titulo, QString nome)
{
    QPointer<ThemedDialog> dialog = new ThemedDialog(titulo, parent);
    dialog->setObjectName(nome);
    // Runs on every way out of the coroutine; the QPointer is null if the dialog was destroyed
    // during the wait.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    if (!inicial.isValid()) {
        const QTime agora = FusoEmpresa::agora().time();
        inicial = QTime(agora.hour(), agora.minute());
    }
    auto* campo = new QLineEdit(inicial.toString(QStringLiteral("HH:mm")), dialog);
    campo->setObjectName(QStringLiteral("hora"));
    campo->setPlaceholderText(QStringLiteral("HH:MM"));
    campo->setMaxLength(5);
    campo->setAlignment(Qt::AlignCenter);
    QFont grande = campo->font();
    grande.setPointSizeF(grande.pointSizeF() * 1.6);
    grande.setBold(true);
    campo->setFont(grande);
    dialog->body()->addWidget(campo);
    auto* erro = new QLabel(QStringLiteral("Informe o horário como HH:MM (por exemplo 14:30)."), dialog);
    erro->setObjectName(QStringLiteral("erroHora"));
    erro->setProperty("fieldError", true);
    erro->hide();
    dialog->body()->addWidget(erro);

    auto* horas = new QButtonGroup(dialog);
    auto* minutos = new QButtonGroup(dialog);
    const auto grade = [&](const QString& rotulo, const QString& prefixo, QButtonGroup* grupo, int total, int passo) {
        dialog->body()->addWidget(new QLabel(rotulo, dialog));
        auto* g = new QGridLayout;
        g->setSpacing(6);
        // Six buttons a row: with step 5, i = 7 is the button "35" in row 1, column 1, and the
        // loop ends after 55.
        for (int i = 0; i * passo < total; ++i) {
            QPushButton* b =
                opcao(prefixo, QStringLiteral("%1").arg(i * passo, 2, 10, QLatin1Char('0')), i * passo, dialog);
            grupo->addButton(b);
            g->addWidget(b, i / 6, i % 6);
        }
        dialog->body()->addLayout(g);
    };
    grade(QStringLiteral("Horas"), QStringLiteral("hora"), horas, 24, 1);
    grade(QStringLiteral("Minutos"), QStringLiteral("minuto"), minutos, 60, 5);

    // The buttons follow what the field holds; a minute off the 5-minute steps marks none.
    const auto marcar = [campo, horas, minutos] {
        const std::optional<QTime> t = lerHoraDigitada(campo->text());
        for (QButtonGroup* grupo : {horas, minutos}) {
            // An exclusive group will not let its checked button be unchecked, so the rule is
            // lifted while marking; otherwise "09:32" would keep an earlier minute marked.
            grupo->setExclusive(false);
            for (QAbstractButton* b : grupo->buttons()) {
                const int valor = b->property("valor").toInt();
                b->setChecked(t && valor == (grupo == horas ? t->hour() : t->minute()));
            }
            grupo->setExclusive(true);
        }
    };
    const auto trocar = [campo, erro, marcar](bool hora, int valor) {
        // The half not clicked is kept: minute 45 on "09:32" gives "09:45". Unreadable text counts
        // as 00:00, so hour 14 then gives "14:00".
        const QTime atual = lerHoraDigitada(campo->text()).value_or(QTime(0, 0));
        const QTime nova = hora ? QTime(valor, atual.minute()) : QTime(atual.hour(), valor);
        campo->setText(nova.toString(QStringLiteral("HH:mm")));
        erro->hide();
        marcar();
        campo->setFocus();
        campo->selectAll();
    };
    QObject::connect(horas, &QButtonGroup::buttonClicked, dialog,
                     [trocar](QAbstractButton* b) { trocar(true, b->property("valor").toInt()); });
    QObject::connect(minutos, &QButtonGroup::buttonClicked, dialog,
                     [trocar](QAbstractButton* b) { trocar(false, b->property("valor").toInt()); });
    // textEdited comes from the user's typing and not from setText, which is why trocar hides the
    // error and marks the buttons itself.
    QObject::connect(campo, &QLineEdit::textEdited, dialog, [erro, marcar] {
        erro->hide();
        marcar();
    });
    marcar();

    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    QPushButton* ok = dialog->addButton(QStringLiteral("OK"), ThemedDialog::Role::Primary, false);
    // Enter in the field presses OK, the dialog's default button.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, campo, erro] {
        const std::optional<QTime> t = lerHoraDigitada(campo->text());
        // Unreadable text keeps the dialog open, selected so that the next key replaces it.
        if (!t) {
            erro->show();
            campo->setFocus();
            campo->selectAll();
            return;
        }
        campo->setText(t->toString(QStringLiteral("HH:mm")));
        dialog->accept();
    });

    // Opened at the field's time, with its text selected: what is typed replaces it.
    campo->setFocus();
    campo->selectAll();
    dialog->open();
    const int r = co_await DialogWait::finished(dialog.data());
    // The field belongs to the dialog, so the dialog must be known to exist before the text is
    // read.
    if (!dialog || r != QDialog::Accepted)
        co_return std::nullopt;
    co_return lerHoraDigitada(campo->text());
}
