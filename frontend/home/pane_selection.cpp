#include "home/pane_selection.h"

const Provider<PaneSelection> paneSelectionProvider(
    QStringLiteral("paneSelectionProvider"), Lifetime::Application, [] { return new PaneSelection; });
