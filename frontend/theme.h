// The application's look: a light theme with an orange accent.
#ifndef ORVANE_FRONTEND_THEME_H
#define ORVANE_FRONTEND_THEME_H

#include <QFont>

class QApplication;

void applyLightTheme(QApplication &app);

// Text styles, sized in pixels so that they match the layout's other
// measures whatever the screen's resolution.
QFont subtitleFont(); // 20, semibold: page and section headings
QFont captionFont();  // 12: dense list rows

#endif
