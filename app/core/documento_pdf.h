#pragma once

#include "platform/pdf_layout.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// What the printed receipts share: the company's header lines and the blocks they are drawn with.
namespace DocumentoPdf {

// The trimmed text of a value, "-" when there is none.
QString textoPdf(const QJsonValue& v);
// A quantity: whole numbers as they are, otherwise two decimals with a comma.
QString numeroPdf(const QJsonValue& v);
// A setting's switch: on only when it is the boolean true.
bool ligado(const QJsonValue& v);

// The trade name, else the legal name, else "Empresa".
QString nomeEmpresa(const QJsonObject& empresa);
// The first phone-like column that is filled, "-" when none is.
QString telefoneEmpresa(const QJsonObject& empresa);
// Street, number, district, city and state that are filled, joined by `separador`; "-" when none is.
QString endereco(const QJsonObject& o, const QString& separador);
// "CPF/CNPJ: ", "Telefone: ", "E-mail: ", "Endereco: " lines of what is filled.
QStringList dadosEmpresa(const QJsonObject& empresa, const QString& separadorEndereco);
// Values as text, trimmed, nulls as empty; empty ones dropped; the rest joined.
QString juntar(const QList<QJsonValue>& valores, const QString& separador = QStringLiteral(", "));
// Street, number, district, "city - state" and postcode that are filled, joined by commas; empty when none is.
QString enderecoCompleto(const QJsonObject& o);
// Phone and e-mail that are filled, joined by "  |  ".
QString contato(const QJsonObject& o);
// The closing line: the company's street, number, city and state, its phone and its e-mail, each when the
// document settings switch it on and it is filled; empty when nothing shows.
QString rodape(const QJsonObject& empresa, const QJsonObject& configuracao);

// The top of a document: the logo (or name) box of `largura` x `altura` at the left, `espaco` points of gap,
// the company's lines, and, when given, a last block of `larguraCanto` at the right (the sale's date).
pdf::BlockPtr cabecalho(const pdf::BlockPtr& marca, double largura, double altura, Qt::Alignment alinhamento,
                        double espaco, const QList<pdf::BlockPtr>& linhas, const pdf::BlockPtr& canto = nullptr,
                        double larguraCanto = 0);

// A section title on a grey band.
pdf::BlockPtr tituloFaixa(const QString& titulo);
// "Rotulo: valor" with the label in bold; "-" for an empty value.
pdf::BlockPtr linhaSimples(const QString& rotulo, const QJsonValue& valor);
// A totals line: the label at the left, the amount at the right.
pdf::BlockPtr totalLinha(const QString& rotulo, const QString& valor, bool destaque = false);

} // namespace DocumentoPdf
