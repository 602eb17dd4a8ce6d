#pragma once

#include <QUrl>

#include <functional>

// Opens links in the system's handler. Tests replace both answers to see what would have been opened.
class UrlLauncher final
{
public:
    static bool canOpen(const QUrl& url); // a handler is registered for the link's scheme
    static bool open(const QUrl& url);    // false when the system did not open it

    static void setForTests(std::function<bool(const QUrl&)> canOpen, std::function<bool(const QUrl&)> open);
};
