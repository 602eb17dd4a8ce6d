#pragma once

class QAbstractButton;
class QWidget;

namespace Sessao {

// The user's own sign-out: a last synchronisation, a question when unsent work would be deleted, then the login
// screen. The button stays disabled while it runs and comes back when the user stays.
void sairDaConta(QWidget* page, QAbstractButton* button);

} // namespace Sessao
