// Which page the home page shows: the index of its row in the home page's
// table (0 the workspace, 1 the analysis, 2 the data entry). Any page may
// write it to switch.
#ifndef ORVANE_FRONTEND_HOME_PANE_SELECTION_H
#define ORVANE_FRONTEND_HOME_PANE_SELECTION_H

#include "state/provider.h"
#include "state/state_element.h"

class PaneSelection : public StateElement<int>
{
};

extern const Provider<PaneSelection> paneSelectionProvider;

#endif
