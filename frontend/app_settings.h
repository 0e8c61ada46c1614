// The application's settings: ~/.config/orvane/orvane.conf on Linux, named
// as its data folder is.
#ifndef ORVANE_FRONTEND_APP_SETTINGS_H
#define ORVANE_FRONTEND_APP_SETTINGS_H

#include <QSettings>

class AppSettings : public QSettings
{
public:
    AppSettings() : QSettings(QStringLiteral("orvane"), QStringLiteral("orvane")) {}
};

#endif
