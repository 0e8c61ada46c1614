// The application's look: a light theme with an orange accent.
#ifndef ORVANE_FRONTEND_THEME_H
#define ORVANE_FRONTEND_THEME_H

class QApplication;

void applyLightTheme(QApplication &app);

#endif
