#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

// One key the administrator can grant, with the label and group the employees screen shows it under.
struct AppPermissionItem
{
    QString key;
    QString label;
    QString group;
};

// An employee's granted module keys (`empresa_usuario_permissoes`). Only the company's administrator or a
// platform operator may change them, never their own; the backend enforces both.
class PermissionService final
{
public:
    static const QList<AppPermissionItem>& catalogo(); // 29 entries in their fixed order
    static QStringList grupos(); // "Geral", "Operacao", "Financeiro", "Cadastros", "Administrativo"

    QCoro::Task<QSet<QString>> permissoesDoFuncionario(QString empresaUsuarioId);
    // Replaces the whole set in one backend transaction; answers the keys now stored.
    QCoro::Task<QSet<QString>> salvarPermissoes(QString empresaUsuarioId, QSet<QString> chaves);
};
