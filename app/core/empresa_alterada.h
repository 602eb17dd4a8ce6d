#pragma once

#include <QObject>

// Raised after the company's record was saved (its service mode decides which modules the menu offers): the
// main screen reads the identity again and rebuilds its menu and home panel. Lives here so the company's module
// can raise it without linking the shell.
class EmpresaAlterada final : public QObject
{
    Q_OBJECT
public:
    static EmpresaAlterada& instance();

    void avisar() { emit alterada(); }

signals:
    void alterada();
};
