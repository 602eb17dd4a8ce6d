#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>

class QDialog;
class QHBoxLayout;
class QLabel;
class QWidget;

// Small view pieces the order screens share.
namespace OrdensUi {

// A tinted square with the icon beside the title in bold and the subtitle in small muted text.
QWidget* secao(const QString& icone, const QString& titulo, const QString& subtitulo, QWidget* parent);
// A dialog's title row: the title at the left, a close button at the right (returned in `fechar`).
QWidget* barraTitulo(const QString& titulo, QDialog* dialog, QWidget** fechar);
// Shows a message in the window's message bar only while `vivo` is still around.
void mensagem(const QString& texto);
// The caption under a field that refuses its value; hidden while empty.
QLabel* rotuloErro(QWidget* parent, const QString& nome);
void setErro(QLabel* rotulo, const QString& texto);
// The row's field as the screens show it (see textoDe).
QString campo(const QJsonObject& o, const char* k);
// Failure text as the order screens show it after their prefix.
QString textoFalha(const std::exception& e);

} // namespace OrdensUi
