#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

// What a business module gives the shell: its screen (by the catalogue's module index) and the queued
// offline operations it knows how to send. Everything else about a module (title, icon, key, group) is
// read from the catalogue in modulos.h. Modules register from their own module.cpp, called from the one
// list in app/app_modules.h.

// One queued operation turned into one backend RPC call.
struct OfflineCall
{
    QString rpc;
    QJsonObject params;
};

using PageFactory = std::function<QWidget*(QWidget* parent)>;
using OfflineHandler = std::function<OfflineCall(const QJsonObject& payload)>;
// A module's screen opened by another module with a starting record (the agenda's pre-filled service order).
using InitialPageFactory = std::function<QWidget*(const QJsonObject& initial, QWidget* parent)>;

namespace ModuleRegistry {

// Shell screens that are no module of the menu but that a module embeds (the set-up wizard's steps), registered
// under indexes the catalogue never uses.
inline constexpr int kCamposOrdemServico = 1000;

void registerPage(int index, PageFactory factory);
void registerOfflineHandler(const QString& recurso, const QString& operacao, OfflineHandler handler);

void registerInitialPage(int index, InitialPageFactory factory);

bool hasPage(int index);
// Null when the module gives no screen with a starting record.
QWidget* createPageWith(int index, const QJsonObject& initial, QWidget* parent);
QWidget* createPage(int index, QWidget* parent); // null when no screen is registered for the index
// Null when no handler is registered for the pair.
const OfflineHandler* offlineHandler(const QString& recurso, const QString& operacao);

// Every index with a registered screen, ascending.
QList<int> pageIndexes();
// For tests that plug in a module of their own and take it out again.
void removePage(int index);
void removeOfflineHandler(const QString& recurso, const QString& operacao);

// A payload key as an RPC parameter: a key missing from the payload goes as null.
QJsonValue payloadParam(const QJsonObject& payload, const char* key);

} // namespace ModuleRegistry
