/*
 * Builds a date field from a line edit, a calendar button and an error label, and turns its text
 * into an optional day. Typed text reaches `data` through ler(); a picked day is written as text
 * first and then read the same way.
 */
#include "campo_data_financeiro.h"

#include "core/data_br.h"
#include "financeiro_ui.h"
#include "widgets/campo_data.h"
#include "widgets/page_parts.h"
#include "widgets/seletor_data.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

CampoDataFinanceiro* CampoDataFinanceiro::criar(QWidget* parent, const QString& nome, std::optional<QDate> inicial)
{
    auto* c = new CampoDataFinanceiro;
    c->data = inicial;
    c->erro = PageParts::errorLabel(parent, nome + QStringLiteral("Erro"));
    c->widget = new QWidget(parent);
    auto* h = new QHBoxLayout(c->widget);
    h->setContentsMargins(0, 0, 0, 0);
    c->edit = new QLineEdit(DataBr::texto(inicial), c->widget);
    c->edit->setObjectName(nome);
    prepararCampoData(c->edit, c->erro);
    c->edit->setMinimumHeight(36);
    h->addWidget(c->edit, 1);
    auto* b = PageParts::iconButton(QStringLiteral("calendar_today"), QStringLiteral("Selecionar data"),
                                    nome + QStringLiteral("Calendario"), c->widget);
    h->addWidget(b);
    QObject::connect(b, &QToolButton::clicked, c->widget, [c, w = c->widget]() -> QCoro::Task<void> {
        QPointer<QWidget> vivo(w);
        const auto dia = co_await ::escolherData(w, DataBr::ler(c->edit->text()).value_or(QDate()));
        // A cancelled picker leaves text and `data` as they were; once the widget is gone c has
        // been deleted with it, so nothing of it is touched.
        if (!vivo || !dia)
            co_return;
        c->edit->setText(DataBr::texto(*dia));
        c->ler();
    });
    QObject::connect(c->widget, &QObject::destroyed, [c] { delete c; });
    return c;
}

// An empty field gives true with no day; "abc" also clears `data` but gives false. The message is
// set again at each read, empty when the text is accepted.
bool CampoDataFinanceiro::ler()
{
    const QString t = edit->text().trimmed();
    data = DataBr::ler(t);
    const bool ok = t.isEmpty() || data;
    PageParts::setError(erro, ok ? QString() : QStringLiteral("Data inválida"));
    return ok;
}
