/*
 * Builds the small form pieces out of plain Qt widgets. campoMoeda() puts the other two together:
 * comRotulo() wraps the input with its caption, and a label from rotuloErro() goes below in the
 * same layout. Parents own what is made here, so callers just borrow the pointers.
 */
#include "bancada_ui.h"

#include "bancada/core/bancada_valores.h"
#include "widgets/page_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace BancadaUi {

QLabel* rotuloErro(QWidget* parent, const QString& nome)
{
    auto* l = new QLabel(parent);
    l->setObjectName(nome);
    l->setStyleSheet(QStringLiteral("color: #DC2626; font-size: 9pt;"));
    l->setWordWrap(true);
    l->hide();
    return l;
}

QWidget* comRotulo(QWidget* parent, const QString& rotulo, QWidget* campo)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    auto* r = new QLabel(rotulo, w);
    r->setStyleSheet(QStringLiteral("color: #475569; font-size: 9pt;"));
    l->addWidget(r);
    // The wrapper takes ownership of the field, which may arrive without a parent.
    campo->setParent(w);
    l->addWidget(campo);
    return w;
}

// Both out pointers are written without a check, so neither may be null.
QWidget* campoMoeda(QWidget* parent, const QString& rotulo, const QString& nome, QLineEdit** edit, QLabel** erro)
{
    auto* e = new QLineEdit;
    e->setObjectName(nome);
    e->setMinimumHeight(38);
    // A hint for on-screen keyboards; it does not stop other text, which parseValor() has to
    // judge.
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* prefixo = new QLabel(QStringLiteral("R$ "), e);
    prefixo->setStyleSheet(QStringLiteral("color: #64748B; background: transparent;"));
    prefixo->adjustSize();
    prefixo->move(10, 0);
    prefixo->setFixedHeight(38);
    prefixo->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // Keeps the typed text clear of the prefix, which is a label lying over the input and not part
    // of its text.
    e->setTextMargins(prefixo->sizeHint().width() + 8, 0, 0, 0);
    QWidget* w = comRotulo(parent, rotulo, e);
    // Named after the input: "valorEtapa" gives "valorEtapaErro".
    auto* r = rotuloErro(w, nome + QStringLiteral("Erro"));
    w->layout()->addWidget(r);
    // The error goes as soon as the amount reads, not at the next press.
    PageParts::limparErroQuandoValido(e, r, [](const QString& t) { return !BancadaValores::parseValor(t).invalido(); });
    *edit = e;
    *erro = r;
    return w;
}

} // namespace BancadaUi
