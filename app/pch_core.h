// Precompiled for the libraries without Widgets. Only the Qt headers most of them include: every header
// here is loaded into each compilation, so a whole module header (<QtCore>, <QtNetwork>) cost each file
// more than it saved. A file includes what it uses; this only makes the common part cheap.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QVector>

#include <QCoro/QCoroTask>
